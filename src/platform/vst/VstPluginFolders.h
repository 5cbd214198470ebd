#pragma once

#include <string>
#include <vector>

namespace platform::vst
{

// Where VST 2 plug-ins are installed on this system, and the plug-in files found there.
//
// The folders: the colon-separated list in VST_PATH when it is set and names at least one folder; otherwise the
// user's "~/.vst", then "/usr/lib/vst", "/usr/local/lib/vst" and "/usr/lib/lxvst". Folders that do not exist are
// kept in the list (a scan finds nothing there).
//
// The files: regular files whose name ends with ".so", in the folders and their subfolders down to kMaxDepth levels
// (as "/usr/lib/vst/lsp-plugins/x.so"), each by its canonical path and listed once, however many links lead to it. A
// folder reached again through a link is not walked again, so a link loop ends. Unreadable folders are skipped.
//
// Any thread; the functions only read the file system.

// How many levels of subfolders below a plug-in folder are searched.
inline constexpr int kMaxVstFolderDepth = 4;

// The folders for a VST_PATH value (null when unset) and a home folder.
[[nodiscard]] std::vector<std::string> vstFoldersFor(const char* vstPath, const std::string& home);
// The folders for this process's environment (VST_PATH, HOME).
[[nodiscard]] std::vector<std::string> vstFolders();
// The plug-in files in `folders`, by canonical path, sorted.
[[nodiscard]] std::vector<std::string> findVstPluginFiles(const std::vector<std::string>& folders,
                                                          int maxDepth = kMaxVstFolderDepth);

} // namespace platform::vst
