/*
 * Expands folders among the given URLs into their audio files, depth first. The name filters, the
 * path test and the walk share one extension list taken from the decoders, so they agree.
 */
#include "library/AudioFileUrls.h"

#include "base/primitives/String.h"
#include "engine/decoder/DecoderFactory.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <vector>

namespace
{

const QStringList& extensions()
{
    // Filled on the first call, which C++ makes thread-safe, and only read afterwards.
    static const QStringList list = [] {
        std::vector<String> found;
        engine::decoder::supportedAudioExtensions(found);
        QStringList result;
        for (const String& extension : found)
            result.append(QString::fromUtf8(extension.c_str()));
        return result;
    }();
    return list;
}

void walk(const QString& folder, QSet<QString>& visited, QList<QUrl>& out)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    // Empty when the folder no longer exists; the visited check ends link cycles, which would
    // otherwise recurse without end.
    if (canonical.isEmpty() || visited.contains(canonical))
        return;
    visited.insert(canonical);
    const QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QFileInfo& file : files) {
        if (isAudioFilePath(file.fileName()))
            out.append(QUrl::fromLocalFile(file.absoluteFilePath()));
    }
    // Without NoDotAndDotDot the ".." entry would lead the walk up out of the folder.
    const QFileInfoList folders = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    for (const QFileInfo& sub : folders)
        walk(sub.absoluteFilePath(), visited, out);
}

} // namespace

QStringList audioFileNameFilters(bool withWildcard)
{
    QStringList filters;
    for (const QString& extension : extensions())
        filters.append(withWildcard ? QStringLiteral("*.") + extension : extension);
    return filters;
}

bool isAudioFilePath(const QString& path)
{
    // Only the part after the last dot counts: "set.01.MP3" gives "mp3".
    return extensions().contains(QFileInfo(path).suffix().toLower());
}

QList<QUrl> collectAudioFileUrls(const QList<QUrl>& urls)
{
    QList<QUrl> result;
    for (const QUrl& url : urls) {
        const QString local = url.toLocalFile();
        if (local.isEmpty() || !QFileInfo(local).isDir()) {
            result.append(url);
            continue;
        }
        // Fresh for each URL, so a folder listed twice yields its files twice.
        QSet<QString> visited;
        walk(local, visited, result);
    }
    return result;
}
