/*
 * Splits paths as text and runs small disk operations on them through POSIX calls. The text
 * functions build on lastIndexOf and tail, which allow for String::size() being one more than the
 * number of characters, so a path's last character sits at size() - 2. The disk functions answer
 * false on failure without giving the cause, and listFiles then leaves its output vector as it
 * was. No state is kept between calls.
 */
#include "os/file/FileFunctions.h"

#include "os/file/LogFile.h"
#include "os/tools/Uuid.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace os::file
{

namespace
{

int64_t lastIndexOf(const String& path, uint32_t character)
{
    // An empty path is answered with -1 here, which callers treat like a character that was not
    // found.
    return path.isEmpty() ? -1 : path.findLastOf(character, static_cast<int64_t>(path.size()) - 1);
}

// The text from `index` to the end.
String tail(const String& path, int64_t index)
{
    const int64_t length = static_cast<int64_t>(path.size()) - 1;
    // An index just past the last character, as after the '.' in "name.", gives the empty string.
    // For "a.b", size() is 4 and length is 3, so index 2 takes the one character "b".
    if (index >= length)
        return String("");
    return path.substr(static_cast<uint64_t>(index), static_cast<uint64_t>(length - index));
}

// The path's UTF-8 text without trailing '/' (a lone "/" stays).
std::string systemPath(const String& path)
{
    std::string text = path.c_str();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool isDirectory(const std::string& path)
{
    struct stat info
    {
    };
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Works from the deepest folder upwards by recursion, then creates on the way back: for "x/y/z"
// with only "x" present it calls itself for "x/y", then makes "z". A parent's result is ignored
// because a missing parent makes the mkdir below fail anyway.
bool createOne(const std::string& path, bool withParents)
{
    if (path.empty())
        return false;
    if (withParents) {
        const size_t slash = path.find_last_of('/');
        // A slash at position 0 is the root, which needs no creating.
        if (slash != std::string::npos && slash > 0) {
            const std::string parent = path.substr(0, slash);
            if (!isDirectory(parent))
                createOne(parent, true);
        }
    }
    return mkdir(path.c_str(), 0777) == 0;
}

// True when the bytes are valid UTF-8 (what a String can carry back to the same system name).
bool isUtf8(const char* name)
{
    // Decoding and encoding again must give back the same bytes; a name altered on the way could
    // not be used to open the file later.
    const String decoded = String::fromUtf8(name, std::strlen(name));
    return std::strcmp(decoded.c_str(), name) == 0;
}

} // namespace

String getExtension(String path)
{
    if (path.isEmpty())
        return String("");
    const int64_t dot = lastIndexOf(path, '.');
    const int64_t separator = std::max(lastIndexOf(path, '/'), lastIndexOf(path, '\\'));
    // The last '.' lies before the last separator, so it belongs to a folder. In "a.b/README" the
    // dot is at 1 and the separator at 3.
    if (dot < 0 || dot < separator)
        return path;
    return tail(path, dot + 1);
}

String getFileName(String path)
{
    int64_t separator = lastIndexOf(path, '/');
    if (separator < 0)
        separator = lastIndexOf(path, '\\');
    if (separator < 0)
        return path;
    return tail(path, separator + 1);
}

String getDirectory(String path)
{
    if (path.isEmpty())
        return path;
    // Index size() - 2 is the last character, so the empty path has to be returned before this
    // line.
    const uint32_t last = path.at(path.size() - 2);
    if (last == '/' || last == '\\')
        return path;
    int64_t separator = lastIndexOf(path, '/');
    if (separator < 0)
        separator = lastIndexOf(path, '\\');
    if (separator < 0)
        return path;
    return path.substr(0, static_cast<uint64_t>(separator) + 1);
}

bool fileExists(String path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    // Opening a folder for reading succeeds too, so the descriptor's type decides.
    const bool isFile = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    return isFile;
}

bool directoryExists(String path)
{
    return !path.isEmpty() && isDirectory(path.c_str());
}

bool createDirectory(String path, bool withParents)
{
    return createOne(systemPath(path), withParents);
}

bool deleteFile(String path)
{
    return !path.isEmpty() && unlink(path.c_str()) == 0;
}

bool renameFile(String from, String to)
{
    return !from.isEmpty() && !to.isEmpty() && std::rename(from.c_str(), to.c_str()) == 0;
}

String temporarySibling(String path, bool keepExtension)
{
    String unique = os::tools::Uuid().text();
    if (unique.size() > 9)
        unique = unique.substr(0, 8);
    else
        unique = String("pending");
    String sibling = path + "." + unique + ".tmp";
    const String name = getFileName(path);
    // getExtension returns the whole name when it has no '.', so without this test "take" would
    // end in ".tmp.take". "take.wav" ends in ".tmp.wav".
    if (keepExtension && lastIndexOf(name, '.') >= 0)
        sibling += String(".") + getExtension(name);
    return sibling;
}

bool setFileAttributes(String path, bool readOnly, bool hidden)
{
    (void)hidden; // no hidden attribute on this system
    const std::string name = path.c_str();
    struct stat info
    {
    };
    if (stat(name.c_str(), &info) != 0)
        return false;
    // Keeps the permission bits and drops the file type. Read-only turns 0664 into 0444; switching
    // back gives 0644, since only the owner's write bit is restored.
    mode_t mode = info.st_mode & 07777;
    if (readOnly)
        mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    else
        mode |= S_IWUSR;
    return chmod(name.c_str(), mode) == 0;
}

void listFiles(String folder, std::vector<String>& names, const std::vector<String>& extensions)
{
    std::string text = folder.c_str();
    std::string directory = text;
    std::string pattern;
    if (text.empty())
        return;
    if (text.back() != '/') {
        const size_t slash = text.find_last_of('/');
        directory = slash == std::string::npos ? std::string(".") : text.substr(0, slash + 1);
        pattern = slash == std::string::npos ? text : text.substr(slash + 1);
    }
    DIR* listing = opendir(directory.c_str());
    if (listing == nullptr)
        return;
    if (directory.back() != '/')
        directory += '/';
    while (const dirent* entry = readdir(listing)) {
        const char* name = entry->d_name;
        if (!pattern.empty() && fnmatch(pattern.c_str(), name, 0) != 0)
            continue;
        // The entries "." and ".." pass this test and are dropped as folders further down.
        const char* dot = std::strrchr(name, '.');
        if (dot == nullptr)
            continue;
        bool folderEntry = entry->d_type == DT_DIR;
        // Some file systems give no type, and a link has to be followed to learn whether it leads
        // to a folder; stat settles both.
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK)
            folderEntry = isDirectory(directory + name);
        if (folderEntry)
            continue;
        if (!isUtf8(name)) {
            debugMessage("", "Skipped a file name that is not UTF-8 in %s", directory.c_str());
            continue;
        }
        if (!extensions.empty()) {
            const String extension = String::fromUtf8(dot + 1, std::strlen(dot + 1));
            bool wanted = false;
            for (const String& candidate : extensions)
                wanted = wanted || candidate == extension;
            if (!wanted)
                continue;
        }
        names.push_back(String::fromUtf8(name, std::strlen(name)));
    }
    closedir(listing);
}

} // namespace os::file
