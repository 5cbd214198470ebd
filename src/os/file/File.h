#pragma once

#include "os/file/FileIf.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace os::file
{

// Text encodings recognised by the byte-order mark at the start of a text file (code 5 is never assigned).
enum TextEncoding : int
{
    kEncodingNone = 0, // no mark: the text is taken as UTF-8
    kEncodingUtf8 = 1,
    kEncodingUtf16BigEndian = 2,
    kEncodingUtf16LittleEndian = 3, // FF FE, which also starts UTF-32 little-endian
    kEncodingUtf32BigEndian = 4,
    kEncodingUtf7 = 6,
    kEncodingUtf1 = 7,
    kEncodingUtfEbcdic = 8,
    kEncodingScsu = 9,
    kEncodingBocu1 = 10,
    kEncodingGb18030 = 11,
};

// A file on disk, built on a stdio stream (paths are the String's UTF-8 text).
//
// Stream mode reads and writes the open stream. In-memory mode loads the whole file at open and serves reads from
// memory; it opens files for reading only.
//
// Text mode (binary false) differs from binary mode only in reading lines: the byte-order mark is recognised at open
// and skipped, and a carriage return before the line feed is not part of the line. Nothing is translated on write.
//
// Not thread-safe: one thread uses a file object at a time. Never used on an audio thread.
class File : public FileIf
{
public:
    explicit File(bool inMemory = false);
    ~File() override;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    int64_t read(void* buffer, uint64_t count) override;
    // Stream mode: the number of bytes the stream took. In-memory mode writes nothing and returns 0.
    uint64_t write(const void* buffer, uint64_t count) override;
    // Reads up to the next line feed (consumed, not returned) and decodes the line by the file's encoding: none,
    // UTF-8 and the other single-byte marks as UTF-8 (each byte that begins no well-formed sequence becomes U+FFFD),
    // UTF-16 and UTF-32 big-endian by their code units. Lines have no length limit. At the end of the file the result
    // is empty.
    String readLine() override;
    // Appends the lines up to the end of the file; a last line without line feed counts, nothing after the last line
    // feed does. A closed file appends nothing.
    void readAllLines(std::vector<String>& lines) override;
    void flush() override;
    // Hands the stream's buffered bytes to the system and waits until the system has them on disk (fflush, then
    // fsync). False when either step fails (a full disk, an I/O error) or when no stream is open: a caller that
    // replaces a file takes false as "the new contents may be incomplete".
    [[nodiscard]] bool sync();
    void writeString(const String& text) override;
    int64_t tell() override;
    bool atEnd() override;
    int64_t size() override;
    // write + create never falls back to an existing file that it could not empty: it then returns false. A folder
    // is not a file and does not open. An open file is closed first.
    bool open(const String& path, bool binary, bool create, bool write) override;
    void close() override;
    bool isOpen() override;
    String extension() override;
    String fileName() override;
    String directory() override;

    // Moves the position. origin 0: from the start, 1: from the current position, 2: from the end. In-memory mode:
    // the new position must lie in [0, size) (origin 2 counts a positive offset back from the end); any other origin
    // changes nothing and answers true. False when the move is refused; the position is then unchanged.
    bool seek(int64_t offset, int origin);

    // The encoding found at open (TextEncoding), 0 for none or for binary files.
    [[nodiscard]] int encoding() const { return encoding_; }

protected:
    // Opens the stdio stream; a seam for tests that need an open to fail.
    virtual std::FILE* openStream(const char* path, const char* mode);

private:
    enum class LastOperation
    {
        None,
        Read,
        Write,
    };
    // Places the stream between a read and a write, as stdio requires when the direction changes.
    void prepare(LastOperation next);
    // The next byte, or -1 at the end.
    int readByte();
    // The next code unit of `width` bytes, or false at the end (a partial unit at the end is dropped).
    bool readUnit(int width, bool bigEndian, uint32_t& unit);
    void detectEncoding();

    std::FILE* stream_ = nullptr;
    int64_t size_ = 0;
    String path_;
    bool inMemory_;
    std::unique_ptr<uint8_t[]> buffer_;
    bool loaded_ = false;
    int64_t position_ = 0;
    int encoding_ = kEncodingNone;
    bool binary_ = true;
    LastOperation last_ = LastOperation::None;
};

} // namespace os::file
