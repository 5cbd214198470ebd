#pragma once

#include "base/primitives/String.h"

#include <cstdint>
#include <vector>

namespace os::file
{

// A file opened by path for binary or text reading or writing. Implemented by os::file::File.
//
// Not thread-safe: one thread uses a file object at a time.
class FileIf
{
public:
    virtual ~FileIf() = default;

    // Reads up to `count` bytes; the number read (0 on a closed file or at the end).
    virtual int64_t read(void* buffer, uint64_t count) { return 0; }
    // Writes `count` bytes; the number written.
    virtual uint64_t write(const void* buffer, uint64_t count) { return 0; }
    // The next line of a text file, decoded by its byte-order mark, without its line end; empty at the end.
    virtual String readLine() = 0;
    // Appends every remaining line to `lines`.
    virtual void readAllLines(std::vector<String>& lines) = 0;
    virtual void flush() = 0;
    // Writes the UTF-8 text of `text` without a terminator.
    virtual void writeString(const String& text) = 0;
    virtual int64_t tell() = 0;
    virtual bool atEnd() = 0;
    // Bytes in the file, measured at open.
    virtual int64_t size() = 0;
    // Opens `path`. write + create: created or emptied for writing; write alone: an existing file for reading and
    // writing; otherwise an existing file for reading. A text file (binary false) is examined for a byte-order mark.
    virtual bool open(const String& path, bool binary, bool create, bool write) = 0;
    virtual void close() {}
    virtual bool isOpen() { return false; }
    // The path functions of FileFunctions.h applied to the path given to open().
    virtual String extension() = 0;
    virtual String fileName() = 0;
    virtual String directory() = 0;
};

} // namespace os::file
