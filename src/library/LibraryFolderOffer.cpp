#include "library/LibraryFolderOffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace
{

// The XDG_MUSIC_DIR value of a user-dirs.dirs file, "$HOME" expanded; empty when the file has none.
QString userDirsMusicFolder(const QString& file, const QString& home)
{
    QFile dirs(file);
    if (!dirs.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    static const QRegularExpression line(QStringLiteral(R"re(^\s*XDG_MUSIC_DIR\s*=\s*"([^"]*)"\s*$)re"));
    QTextStream in(&dirs);
    QString found;
    while (!in.atEnd()) {
        const QRegularExpressionMatch match = line.match(in.readLine());
        if (match.hasMatch())
            found = match.captured(1); // the last line wins, as the desktop reads the file
    }
    if (found.startsWith(QLatin1String("$HOME")))
        found = home + found.mid(5);
    // Only an absolute path or one under $HOME is valid in the file.
    return QDir::isAbsolutePath(found) ? found : QString();
}

// The folder when it exists and is not the home folder; empty otherwise.
QString usable(const QString& folder, const QString& home)
{
    if (folder.isEmpty())
        return {};
    const QFileInfo info(folder);
    if (!info.isDir())
        return {};
    const QString path = QDir::cleanPath(info.absoluteFilePath());
    return path == QDir::cleanPath(QFileInfo(home).absoluteFilePath()) ? QString() : path;
}

} // namespace

QString proposedLibraryFolder(const LibraryFolderSources& sources)
{
    const QString& home = sources.home;
    const QString configHome = sources.configHome.isEmpty() ? home + QStringLiteral("/.config") : sources.configHome;
    const QString candidates[] = {
        sources.musicDir,
        userDirsMusicFolder(configHome + QStringLiteral("/user-dirs.dirs"), home),
        home.isEmpty() ? QString() : home + QStringLiteral("/Music"),
    };
    for (const QString& candidate : candidates) {
        const QString folder = usable(candidate, home);
        if (!folder.isEmpty())
            return folder;
    }
    return {};
}

QString proposedLibraryFolder()
{
    return proposedLibraryFolder(
        {QDir::homePath(), qEnvironmentVariable("XDG_MUSIC_DIR"), qEnvironmentVariable("XDG_CONFIG_HOME")});
}
