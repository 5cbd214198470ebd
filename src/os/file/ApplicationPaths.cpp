/*
 * Derives the program's folders from the environment, the user database and /proc/self/exe, and
 * caches them in members behind one lock. Requests build on each other: the vendor folder extends
 * the local data folder, and the application folder is cut from the executable path. An empty
 * member means "not known yet", so a failed lookup is repeated at the next request.
 */
#include "os/file/ApplicationPaths.h"

#include "os/file/FileFunctions.h"

#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace
{

String fromSystem(const char* text)
{
    return String::fromUtf8(text, std::strlen(text));
}

// $HOME, else the home folder of the user database; empty when neither is known.
String homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return fromSystem(home);
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    // The entry's strings lie in `buffer`, so pw_dir has to be turned into a String before this
    // function returns.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return fromSystem(found->pw_dir);
    return String("");
}

} // namespace

ApplicationPaths::ApplicationPaths() = default;

String ApplicationPaths::getLocalAppDataFolder()
{
    os::thread::ScopedCriticalSection guard(lock_);
    if (localAppDataFolder_.isEmpty()) {
        String folder("");
        // A relative or empty value is invalid and ignored, as the base-directory convention asks.
        const char* dataHome = std::getenv("XDG_DATA_HOME");
        if (dataHome != nullptr && dataHome[0] == '/') {
            folder = fromSystem(dataHome);
        } else {
            const String home = homeFolder();
            if (!home.isEmpty())
                folder = home + "/.local/share";
        }
        if (!folder.isEmpty()) {
            if (!os::file::directoryExists(folder))
                os::file::createDirectory(folder, true);
            localAppDataFolder_ = folder;
        }
    }
    return localAppDataFolder_;
}

String ApplicationPaths::getExecutablePath()
{
    os::thread::ScopedCriticalSection guard(lock_);
    if (executablePath_.isEmpty()) {
        // The link's length is unknown in advance: grow the buffer while the name fills it.
        std::vector<char> buffer(260);
        for (;;) {
            const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
            if (n < 0)
                break;
            // readlink cuts a long name without an error and adds no terminator. A completely
            // filled buffer may therefore hold a cut path and is retried at 520, 1040 and so on;
            // only a shorter result is taken, by its length.
            if (static_cast<size_t>(n) < buffer.size()) {
                executablePath_ = String::fromUtf8(buffer.data(), static_cast<uint64_t>(n));
                break;
            }
            buffer.resize(buffer.size() * 2);
        }
    }
    return executablePath_;
}

String ApplicationPaths::getApplicationFolder(const String& projectFolder)
{
    // Fetched before the guard, because getExecutablePath() takes the same lock itself.
    const String executable = getExecutablePath();
    os::thread::ScopedCriticalSection guard(lock_);
    // The first non-empty result is kept, so a different `projectFolder` in a later call has no
    // effect.
    if (applicationFolder_.isEmpty() && !executable.isEmpty())
        applicationFolder_ = applicationFolderOf(executable, projectFolder);
    return applicationFolder_;
}

String ApplicationPaths::getVendorDataFolder()
{
    const String local = getLocalAppDataFolder();
    os::thread::ScopedCriticalSection guard(lock_);
    // Without a local folder there is no maker's folder: "/Quintar" at the root is never meant.
    if (vendorDataFolder_.isEmpty() && !local.isEmpty())
        vendorDataFolder_ = local + "/Quintar";
    return vendorDataFolder_;
}

void ApplicationPaths::setVendorDataFolder(const String& folder)
{
    os::thread::ScopedCriticalSection guard(lock_);
    vendorDataFolder_ = folder;
}

String ApplicationPaths::applicationFolderOf(const String& executablePath, const String& projectFolder)
{
    const int64_t slash =
        executablePath.isEmpty() ? -1 : executablePath.findLastOf('/', static_cast<int64_t>(executablePath.size()) - 1);
    const String folder = slash < 0 ? String("") : executablePath.substr(0, static_cast<uint64_t>(slash));
    // With "kavel", "/w/ide/visualstudio/out/app" gives "/w/kavel/". This test comes first, so it
    // also wins when the path contains "bin/x64/".
    const int64_t tree = folder.find("ide/visualstudio");
    if (tree >= 0)
        return folder.substr(0, static_cast<uint64_t>(tree)) + projectFolder + "/";
    // The pattern's last '/' demands a folder below x64: "/w/bin/x64/Release/app" gives "/w/",
    // while "/w/bin/x64/app" has the folder "/w/bin/x64", does not match and gives "/w/bin/x64/".
    int64_t bin = folder.find("bin/x64/");
    if (bin < 0)
        bin = folder.find("bin/x86/");
    if (bin >= 0)
        return folder.substr(0, static_cast<uint64_t>(bin));
    return folder + "/";
}
