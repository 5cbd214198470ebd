#pragma once

#include <QString>

class ApplicationPaths;

// Where the program finds its own files and keeps the user's. GUI thread (the settings store) or any thread (the
// path functions, which only read the environment and the executable's path).
namespace os::file
{

// The per-user data folder without a trailing '/': the maker's data folder of `paths` + "/Kestro", i.e.
// $XDG_DATA_HOME/Quintar/Kestro or ~/.local/share/Quintar/Kestro. Empty when the system names no data home. The
// configuration package, the database, the log and the layout, mapping and device folders live here.
[[nodiscard]] QString dataLocation();
[[nodiscard]] QString dataLocationOf(ApplicationPaths& paths);

// The folder of the program's resource files (the UI and configuration packages, demo songs), ending with '/':
// "<program folder>/data/" when it exists (the build tree), else "<program folder>/../share/kestro/data/" (an
// installed program). The first form is given when neither exists.
[[nodiscard]] QString resourceFolder();
[[nodiscard]] QString resourceFolderFor(const QString& executablePath);

// The user's music folder (XDG music directory, else ~/Music).
[[nodiscard]] QString musicFolder();

// Points the settings store (os::file::Settings) at its INI file beside the per-user data folder,
// "<data home>/Quintar/Kestro.ini", and names the organisation "Quintar" and the application "Kestro". Call it before
// any settings object exists (the application, test fixtures); it may be called again after the environment changed.
void configureSettingsStore();

} // namespace os::file
