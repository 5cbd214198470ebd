/*
 * Builds the list of VST 2 folders and collects the plug-in files below them. vstFolders() feeds
 * the environment to vstFoldersFor(); findVstPluginFiles() takes such a list and runs one Walk
 * over it. The Walk's two sets are shared by the whole search, so overlapping folders give a file
 * once.
 */
#include "platform/vst/VstPluginFolders.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace platform::vst
{

namespace fs = std::filesystem;

namespace
{

// An empty HOME counts as unset. An empty result makes vstFoldersFor() leave out the home entry.
std::string homeFolder()
{
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return {};
}

// Needs at least one character before the ending: "a.so" passes, ".so" and "a.so.1" do not.
bool isPluginName(const fs::path& path)
{
    const std::string name = path.filename().string();
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0;
}

struct Walk
{
    int maxDepth;
    std::set<std::string> visitedFolders;
    std::set<std::string> files;

    void folder(const fs::path& path, int depth)
    {
        std::error_code error;
        const fs::path canonical = fs::canonical(path, error);
        // The insert comes last, so only existing folders are recorded.
        if (error || !fs::is_directory(canonical, error) || !visitedFolders.insert(canonical.string()).second)
            return;
        fs::directory_iterator entries(canonical, fs::directory_options::skip_permission_denied, error);
        if (error)
            return;
        for (const fs::directory_entry& entry : entries) {
            std::error_code entryError;
            const fs::file_status status = entry.status(entryError); // follows links
            if (entryError)
                continue;
            if (fs::is_directory(status)) {
                // With a limit of 4, files in root/a/b/c/d are found, but a folder inside d is not
                // entered.
                if (depth < maxDepth)
                    folder(entry.path(), depth + 1);
            } else if (fs::is_regular_file(status) && isPluginName(entry.path())) {
                // The name test looked at the entry, not its target: a link x.so to x.so.1 is
                // listed as x.so.1.
                const fs::path file = fs::canonical(entry.path(), entryError);
                if (!entryError)
                    files.insert(file.string());
            }
        }
    }
};

} // namespace

std::vector<std::string> vstFoldersFor(const char* vstPath, const std::string& home)
{
    std::vector<std::string> folders;
    if (vstPath != nullptr) {
        const std::string list(vstPath);
        size_t start = 0;
        // "/a::/b" gives "/a" (0 to 2), skips the empty part at 3, gives "/b" (4 to 6) and stops
        // at 7.
        while (start <= list.size()) {
            const size_t end = std::min(list.find(':', start), list.size());
            if (end > start)
                folders.push_back(list.substr(start, end - start));
            start = end + 1;
        }
        if (!folders.empty())
            return folders;
    }
    if (!home.empty())
        folders.push_back(home + "/.vst");
    for (const char* folder : {"/usr/lib/vst", "/usr/local/lib/vst", "/usr/lib/lxvst"})
        folders.emplace_back(folder);
    return folders;
}

std::vector<std::string> vstFolders()
{
    return vstFoldersFor(std::getenv("VST_PATH"), homeFolder());
}

std::vector<std::string> findVstPluginFiles(const std::vector<std::string>& folders, int maxDepth)
{
    Walk walk{maxDepth, {}, {}};
    for (const std::string& folder : folders)
        walk.folder(folder, 0);
    return {walk.files.begin(), walk.files.end()};
}

} // namespace platform::vst
