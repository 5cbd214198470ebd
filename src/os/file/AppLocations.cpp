#include "os/file/AppLocations.h"

#include "base/primitives/String.h"
#include "os/file/ApplicationPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace os::file
{

namespace
{

QString fromString(const String& text)
{
    return QString::fromUtf8(text.c_str());
}

} // namespace

QString dataLocation()
{
    return dataLocationOf(*ApplicationPaths::instance());
}

QString dataLocationOf(ApplicationPaths& paths)
{
    const QString vendor = fromString(paths.getVendorDataFolder());
    return vendor.isEmpty() ? QString() : vendor + QStringLiteral("/Kestro");
}

QString resourceFolder()
{
    return resourceFolderFor(fromString(ApplicationPaths::instance()->getExecutablePath()));
}

QString resourceFolderFor(const QString& executablePath)
{
    const QString programFolder = QFileInfo(executablePath).absolutePath();
    const QString beside = programFolder + QStringLiteral("/data/");
    if (QFileInfo(beside).isDir())
        return beside;
    const QString installed =
        QDir::cleanPath(programFolder + QStringLiteral("/../share/kestro/data")) + QLatin1Char('/');
    if (QFileInfo(installed).isDir())
        return installed;
    return beside;
}

QString musicFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    return folder.isEmpty() ? QDir::homePath() + QStringLiteral("/Music") : folder;
}

void configureSettingsStore()
{
    // A fresh object: the environment (a test's temporary home) may have changed since the singleton was filled.
    ApplicationPaths paths;
    const QString dataHome = fromString(paths.getLocalAppDataFolder());
    QCoreApplication::setOrganizationName(QStringLiteral("Quintar"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestro"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    // The store is os::file::Settings, always INI; the native format's folder is set too, so that nothing the
    // toolkit writes on its own lands outside the data home.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dataHome);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dataHome);
}

} // namespace os::file
