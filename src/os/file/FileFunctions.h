#pragma once

#include "base/primitives/String.h"

#include <vector>

// Path and folder functions. Paths are Strings; the text functions accept '/' and '\' as separators, and the
// functions that touch the disk use the String's UTF-8 text as the system path ('/' separators). Any thread.
namespace os::file
{

// The text after the last '.' of the file name; the whole path when the file name has no '.'. A '.' in a folder
// name is never taken: "a.b/README" has no extension. The empty path gives the empty string.
[[nodiscard]] String getExtension(String path);
// The text after the last '/'; when there is no '/', after the last '\'; the whole path when it has neither.
[[nodiscard]] String getFileName(String path);
// The path itself when it ends with '/' or '\'; else the text up to and including the last '/' (or, when there is
// no '/', the last '\'); the whole path when it has neither.
[[nodiscard]] String getDirectory(String path);

// True when the path can be opened for binary reading and is not a folder.
[[nodiscard]] bool fileExists(String path);
// True when the path exists and is a folder.
[[nodiscard]] bool directoryExists(String path);
// Creates the folder (trailing separators ignored). With parents, the folder before the last '/' is created first
// (recursively) when it is not an existing folder. True when the last creation succeeded, so false for a folder
// that already exists.
bool createDirectory(String path, bool withParents);
// Deletes the file; true when it was deleted.
bool deleteFile(String path);
// Renames `from` to `to`, replacing an existing file at `to` in one step (a reader sees the old file or the new one,
// never a mix). Both must lie on the same file system (siblings always do). True when renamed.
bool renameFile(String from, String to);
// A sibling of `path` that no other writer uses, for writing a file that replaces `path` once it is complete:
// "<path>.<8 hex digits>.tmp", and with keepExtension the path's extension once more after it (for writers that
// choose the format by the extension).
[[nodiscard]] String temporarySibling(String path, bool keepExtension = false);
// Read-only clears every write bit of the file; not read-only gives the owner write access back. Hidden does
// nothing on this system (a name starting with '.' hides a file). True when the mode could be set.
bool setFileAttributes(String path, bool readOnly, bool hidden);
// Appends to `names` the bare names of the files found, in the order the system lists them. A folder ending with
// '/' is listed whole; otherwise the text after its last '/' is a pattern ('*', '?') matched against the
// names in the folder before it. Folders and names without '.' are skipped; when `extensions` is not empty, the
// text after a name's last '.' must equal one of them exactly (case matters). Names that are not valid UTF-8 are
// skipped.
void listFiles(String folder, std::vector<String>& names, const std::vector<String>& extensions);

} // namespace os::file
