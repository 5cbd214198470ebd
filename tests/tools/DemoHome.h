#pragma once

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdio>

namespace kestro::test
{

// The application's names, and its settings and data folder (layouts) in the temporary folder `home`, never in the
// user's own: the window manager reads and writes both. False, after saying so on stderr, when `home` could not be
// made. Call after the application object exists.
inline bool prepareDemoHome(const QTemporaryDir& home, const char* tool)
{
    QApplication::setOrganizationName(QStringLiteral("Quintar"));
    QApplication::setApplicationName(QStringLiteral("Kestro"));
    if (!home.isValid()) {
        std::fprintf(stderr, "%s: cannot make a temporary folder\n", tool);
        return false;
    }
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, home.path());
    QSettings::setDefaultFormat(QSettings::IniFormat);
    return true;
}

} // namespace kestro::test
