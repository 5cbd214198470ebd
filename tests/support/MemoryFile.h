/*
 * Implements the FileIf interface over one byte vector and one read position. read() moves the
 * position, while write() only grows the vector's end, so bytes written become readable after
 * those already there without disturbing the reader. The text calls are stubs that return empty
 * strings or do nothing, and open() accepts whatever it is given and leaves contents and position
 * as they were.
 */
#pragma once

#include "os/file/FileIf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestro::test
{

// A binary file held in memory, for parsers under test and fuzzing: reads serve the bytes from the start, writes
// append to them. No gtest dependency (the fuzz targets use it too).
class MemoryFile : public os::file::FileIf
{
  public:
    MemoryFile() = default;
    explicit MemoryFile(std::vector<uint8_t> bytes)
        : bytes_(std::move(bytes))
    {}
    MemoryFile(const uint8_t* data, size_t size)
        : bytes_(data, data + size)
    {}

    int64_t read(void* buffer, uint64_t count) override
    {
        // The position never passes the size, so the subtraction cannot wrap. With 10 bytes and
        // the position at 8, a read of 4 copies 2 and returns 2; the next returns 0.
        const uint64_t n = std::min<uint64_t>(count, bytes_.size() - position_);
        if (n > 0)
            std::memcpy(buffer, bytes_.data() + position_, n);
        position_ += n;
        return static_cast<int64_t>(n);
    }
    uint64_t write(const void* buffer, uint64_t count) override
    {
        const auto* p = static_cast<const uint8_t*>(buffer);
        bytes_.insert(bytes_.end(), p, p + count);
        return count;
    }
    String readLine() override { return String(""); }
    void readAllLines(std::vector<String>&) override {}
    void flush() override {}
    void writeString(const String&) override {}
    int64_t tell() override { return static_cast<int64_t>(position_); }
    bool atEnd() override { return position_ >= bytes_.size(); }
    int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
    bool open(const String&, bool, bool, bool) override { return true; }
    bool isOpen() override { return true; }
    String extension() override { return String(""); }
    String fileName() override { return String("memory"); }
    String directory() override { return String(""); }

    [[nodiscard]] const std::vector<uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    uint64_t position_ = 0;
};

} // namespace kestro::test
