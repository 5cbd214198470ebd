#include "os/file/File.h"

#include "base/primitives/Utf8.h"

#include "os/file/FileFunctions.h"
#include "os/file/LogFile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace os::file
{

namespace
{

constexpr uint64_t kLoadPiece = 65536;

struct ByteOrderMark
{
    uint8_t bytes[4];
    int length; // bytes that must match
    int encoding;
    int skipped; // bytes placed before the text
};

// Looked up in this order; the UTF-7 mark matches its fourth byte against a set (below).
constexpr ByteOrderMark kMarks[] = {
    {{0xEF, 0xBB, 0xBF, 0}, 3, kEncodingUtf8, 3},           {{0xFE, 0xFF, 0, 0}, 2, kEncodingUtf16BigEndian, 2},
    {{0xFF, 0xFE, 0, 0}, 2, kEncodingUtf16LittleEndian, 2}, {{0x00, 0x00, 0xFE, 0xFF}, 4, kEncodingUtf32BigEndian, 4},
    {{0xF7, 0x64, 0x4C, 0}, 3, kEncodingUtf1, 3},           {{0xDD, 0x73, 0x66, 0x73}, 4, kEncodingUtfEbcdic, 4},
    {{0x0E, 0xFE, 0xFF, 0}, 3, kEncodingScsu, 3},           {{0xFB, 0xEE, 0x28, 0}, 3, kEncodingBocu1, 3},
    {{0x84, 0x31, 0x95, 0x33}, 4, kEncodingGb18030, 4},
};

bool isUtf7Mark(const uint8_t* b)
{
    return b[0] == 0x2B && b[1] == 0x2F && b[2] == 0x76 &&
           (b[3] == 0x38 || b[3] == 0x39 || b[3] == 0x2B || b[3] == 0x2F);
}

} // namespace

File::File(bool inMemory)
    : inMemory_(inMemory)
{
}

File::~File()
{
    close();
}

std::FILE* File::openStream(const char* path, const char* mode)
{
    return std::fopen(path, mode);
}

bool File::open(const String& path, bool binary, bool create, bool write)
{
    close();
    path_ = path;
    binary_ = binary;
    encoding_ = kEncodingNone;
    // The in-memory copy is never written back, so it serves reading only.
    if (inMemory_ && write)
        return false;
    // "e": the descriptor is not inherited by child processes. Write + create empties the file and has no fallback:
    // reporting success on an old file that could not be emptied would let the caller's new contents mix with it.
    const char* mode = write ? (create ? "wbe" : "r+be") : "rbe";
    stream_ = openStream(path.c_str(), mode);
    if (stream_ == nullptr)
        return false;
    struct stat info
    {
    };
    if (fstat(fileno(stream_), &info) != 0 || S_ISDIR(info.st_mode)) {
        std::fclose(stream_);
        stream_ = nullptr;
        return false;
    }
    last_ = LastOperation::None;
    size_ = 0;
    if (fseeko(stream_, 0, SEEK_END) == 0) {
        const off_t end = ftello(stream_);
        size_ = end > 0 ? end : 0;
    }
    fseeko(stream_, 0, SEEK_SET);

    if (inMemory_) {
        buffer_ = std::make_unique<uint8_t[]>(static_cast<size_t>(size_) + 1);
        uint64_t loaded = 0;
        while (loaded < static_cast<uint64_t>(size_)) {
            const uint64_t piece = std::min<uint64_t>(kLoadPiece, static_cast<uint64_t>(size_) - loaded);
            const size_t got = std::fread(buffer_.get() + loaded, 1, piece, stream_);
            loaded += got;
            if (got < piece)
                break;
        }
        size_ = static_cast<int64_t>(loaded);
        position_ = 0;
        loaded_ = true;
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!binary_ && size_ > 4)
        detectEncoding();
    return isOpen();
}

void File::detectEncoding()
{
    uint8_t head[4] = {};
    if (inMemory_) {
        std::memcpy(head, buffer_.get(), 4);
    } else {
        if (std::fread(head, 1, 4, stream_) != 4)
            return;
        fseeko(stream_, 0, SEEK_SET);
    }
    int skipped = 0;
    if (isUtf7Mark(head)) {
        encoding_ = kEncodingUtf7;
        skipped = 4;
    } else {
        for (const ByteOrderMark& mark : kMarks) {
            if (std::memcmp(head, mark.bytes, static_cast<size_t>(mark.length)) == 0) {
                encoding_ = mark.encoding;
                skipped = mark.skipped;
                break;
            }
        }
    }
    if (encoding_ == kEncodingNone)
        return;
    debugMessage("", "we have non ansi text file");
    if (inMemory_)
        position_ = skipped;
    else
        fseeko(stream_, skipped, SEEK_SET);
}

void File::close()
{
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    buffer_.reset();
    loaded_ = false;
    position_ = 0;
    size_ = 0;
    last_ = LastOperation::None;
}

bool File::isOpen()
{
    return inMemory_ ? loaded_ : stream_ != nullptr;
}

void File::prepare(LastOperation next)
{
    if (last_ != LastOperation::None && last_ != next)
        fseeko(stream_, 0, SEEK_CUR);
    last_ = next;
}

int64_t File::read(void* buffer, uint64_t count)
{
    if (!isOpen() || buffer == nullptr || count == 0)
        return 0;
    if (inMemory_) {
        if (position_ >= size_)
            return 0;
        const uint64_t n = std::min<uint64_t>(count, static_cast<uint64_t>(size_ - position_));
        std::memcpy(buffer, buffer_.get() + position_, n);
        position_ += static_cast<int64_t>(n);
        return static_cast<int64_t>(n);
    }
    prepare(LastOperation::Read);
    return static_cast<int64_t>(std::fread(buffer, 1, count, stream_));
}

uint64_t File::write(const void* buffer, uint64_t count)
{
    if (inMemory_ || stream_ == nullptr || buffer == nullptr || count == 0)
        return 0;
    prepare(LastOperation::Write);
    return std::fwrite(buffer, 1, count, stream_);
}

void File::flush()
{
    if (stream_ != nullptr)
        std::fflush(stream_);
}

bool File::sync()
{
    if (stream_ == nullptr)
        return false;
    if (std::fflush(stream_) != 0 || std::ferror(stream_) != 0)
        return false;
    return fsync(fileno(stream_)) == 0;
}

void File::writeString(const String& text)
{
    const char* bytes = text.c_str();
    write(bytes, std::strlen(bytes));
}

int64_t File::tell()
{
    if (inMemory_)
        return position_;
    if (stream_ == nullptr)
        return -1;
    return ftello(stream_);
}

bool File::atEnd()
{
    if (inMemory_)
        return position_ >= size_;
    return stream_ == nullptr || std::feof(stream_) != 0;
}

int64_t File::size()
{
    return size_;
}

bool File::seek(int64_t offset, int origin)
{
    if (!isOpen())
        return false;
    if (inMemory_) {
        int64_t target = 0;
        if (origin == 0)
            target = offset;
        else if (origin == 1)
            target = position_ + offset;
        else if (origin == 2)
            target = size_ - offset;
        else
            return true;
        if (target < 0 || target >= size_)
            return false;
        position_ = target;
        return true;
    }
    if (origin < 0 || origin > 2)
        return true;
    std::clearerr(stream_);
    static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    const bool moved = fseeko(stream_, static_cast<off_t>(offset), kWhence[origin]) == 0;
    last_ = LastOperation::None;
    return moved && std::ferror(stream_) == 0;
}

int File::readByte()
{
    if (inMemory_)
        return position_ < size_ ? buffer_[position_++] : -1;
    const int c = std::getc(stream_);
    return c == EOF ? -1 : c;
}

bool File::readUnit(int width, bool bigEndian, uint32_t& unit)
{
    unit = 0;
    for (int i = 0; i < width; ++i) {
        const int b = readByte();
        if (b < 0)
            return false;
        if (bigEndian)
            unit = (unit << 8) | static_cast<uint32_t>(b);
        else
            unit |= static_cast<uint32_t>(b) << (8 * i);
    }
    return true;
}

String File::readLine()
{
    String line("");
    if (!isOpen())
        return line;
    if (!inMemory_)
        prepare(LastOperation::Read);
    int width = 1;
    bool bigEndian = false;
    switch (encoding_) {
    case kEncodingUtf16BigEndian:
        width = 2;
        bigEndian = true;
        break;
    case kEncodingUtf16LittleEndian:
        width = 2;
        break;
    case kEncodingUtf32BigEndian:
        width = 4;
        bigEndian = true;
        break;
    default:
        break;
    }
    // Code units, not bytes: a line feed is recognised only as a whole unit, so a UTF-16 character whose low byte
    // is 0x0A does not end the line.
    std::vector<uint32_t> units;
    uint32_t unit = 0;
    while (readUnit(width, bigEndian, unit) && unit != '\n')
        units.push_back(unit);
    if (!binary_ && !units.empty() && units.back() == '\r')
        units.pop_back();
    if (units.empty())
        return line;

    if (width == 1) {
        std::string bytes(units.size(), '\0');
        for (size_t i = 0; i < units.size(); ++i)
            bytes[i] = static_cast<char>(units[i]);
        // Text without a mark is UTF-8 on this system (ASCII is a part of it). A byte that begins no well-formed
        // sequence (Latin-1 text, a sequence cut by the line end) reads as U+FFFD and the rest of the line is kept.
        // A NUL ends the line's text, as it always did.
        const size_t length = encoding_ == kEncodingNone ? std::strlen(bytes.c_str()) : bytes.size();
        std::vector<uint32_t> points = base::decodeUtf8(bytes.data(), length, true);
        points.push_back(0); // the terminator appendCodePoints expects
        line.appendCodePoints(points.data(), points.size());
    } else if (width == 2) {
        std::vector<char16_t> wide(units.begin(), units.end());
        line.appendUtf16(wide.data(), wide.size());
    } else {
        units.push_back(0); // the terminator appendCodePoints expects
        line.appendCodePoints(units.data(), units.size());
    }
    return line;
}

void File::readAllLines(std::vector<String>& lines)
{
    if (!isOpen()) {
        debugMessage("", "Could not read file. The file is closed. %s", path_.c_str());
        return;
    }
    while (!atEnd()) {
        const int64_t before = tell();
        String line = readLine();
        // A read that found nothing but the end (after a final line feed) is no line.
        if (atEnd() && line.isEmpty() && tell() == before)
            break;
        lines.push_back(std::move(line));
    }
}

String File::extension()
{
    if (path_.isEmpty())
        return String("");
    return getExtension(path_);
}

String File::fileName()
{
    return getFileName(path_);
}

String File::directory()
{
    return getDirectory(path_);
}

} // namespace os::file
