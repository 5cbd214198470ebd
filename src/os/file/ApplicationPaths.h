#pragma once

#include "base/primitives/String.h"
#include "os/patterns/Singleton.h"
#include "os/thread/CriticalSection.h"

// The well-known folders of the program, each computed at its first request and kept for the process (a text that
// could not be computed stays empty and is computed again at the next request).
//
// On this system: the local application-data folder is $XDG_DATA_HOME (when it is an absolute path), else
// $HOME/.local/share (HOME from the user database when the variable is unset); the executable path comes from
// /proc/self/exe. Paths use '/' and carry no trailing separator, except the application folder, which ends with '/'.
//
// Any thread; the cache is guarded by the object's own lock.
class ApplicationPaths : public os::patterns::Singleton<ApplicationPaths>
{
public:
    // The process-wide object is ApplicationPaths::instance(). Tests build their own to see a fresh environment.
    ApplicationPaths();

    // The local application-data folder, created when missing; empty when the system names none.
    [[nodiscard]] String getLocalAppDataFolder();
    // The full path of the program's executable file.
    [[nodiscard]] String getExecutablePath();
    // The install folder, ending with '/': the executable's folder, or inside a development tree the folder the
    // rules of applicationFolderOf() name. Callers pass the project folder "kavel".
    [[nodiscard]] String getApplicationFolder(const String& projectFolder);
    // The maker's data folder: the local application-data folder + "/Quintar" (not created here); empty when the
    // local folder is unknown. The per-user data folder of the product is its sub-folder "Kestro".
    [[nodiscard]] String getVendorDataFolder();
    // Replaces the maker's data folder (the start routine sets it to the parent of the per-user data folder); an
    // empty text lets the next request compute it again.
    void setVendorDataFolder(const String& folder);

    // The install folder for an executable path: the text before its last '/'; when that contains
    // "ide/visualstudio", the text before it + the project folder + "/"; else when it contains "bin/x64/" (or else
    // "bin/x86/"), the text before it; else the folder + "/".
    [[nodiscard]] static String applicationFolderOf(const String& executablePath, const String& projectFolder);

private:
  os::thread::CriticalSection lock_;
  String vendorDataFolder_{""};
  String applicationFolder_{""};
  String executablePath_{""};
  String localAppDataFolder_{""};
};
