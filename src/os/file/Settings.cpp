/*
 * Fixes the format, scope and names handed to QSettings.
 */
#include "os/file/Settings.h"

namespace os::file
{

Settings::Settings()
    : QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Quintar"), QStringLiteral("Kestro"))
{}

} // namespace os::file
