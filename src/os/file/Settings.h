#pragma once

#include <QSettings>

namespace os::file
{

// The program's settings store: the INI file "Kestro.ini" of the organisation "Quintar" in the folder that
// configureSettingsStore() names (AppLocations.h). Every settings object of the program is one of these, so that all
// of them read and write that one file, whatever the toolkit's default format or the application's names are (a
// QSettings("Quintar", "Kestro") would use the native format, "Kestro.conf"). The same threads as QSettings.
class Settings : public QSettings
{
  public:
    Settings();
};

} // namespace os::file
