#pragma once

#include "os/file/FileIf.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Little-endian byte helpers of the track-data file, shared by its block classes. Blocks are built in memory and
// written with one call, and leaf blocks are read whole into memory and decoded from there, so every count a block
// holds is checked against bytes that really exist before anything is allocated from it.
namespace engine::tools::bytes
{

inline void putBytes(std::vector<uint8_t>& out, const void* data, size_t count)
{
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + count);
}

inline void putUnsigned(std::vector<uint8_t>& out, uint64_t value, int byteCount)
{
    for (int i = 0; i < byteCount; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

inline void putU8(std::vector<uint8_t>& out, uint8_t value)
{
    out.push_back(value);
}
inline void putU16(std::vector<uint8_t>& out, uint16_t value)
{
    putUnsigned(out, value, 2);
}
inline void putI32(std::vector<uint8_t>& out, int32_t value)
{
    putUnsigned(out, static_cast<uint32_t>(value), 4);
}
inline void putI64(std::vector<uint8_t>& out, int64_t value)
{
    putUnsigned(out, static_cast<uint64_t>(value), 8);
}

// Overwrites four bytes at `offset` (a size field written before its value was known).
inline void patchI32(std::vector<uint8_t>& out, size_t offset, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

inline uint64_t getUnsigned(const uint8_t* p, int byteCount)
{
    uint64_t value = 0;
    for (int i = 0; i < byteCount; ++i)
        value |= static_cast<uint64_t>(p[i]) << (8 * i);
    return value;
}

inline uint16_t getU16(const uint8_t* p)
{
    return static_cast<uint16_t>(getUnsigned(p, 2));
}
inline int32_t getI32(const uint8_t* p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(getUnsigned(p, 4)));
}
inline int64_t getI64(const uint8_t* p)
{
    return static_cast<int64_t>(getUnsigned(p, 8));
}

// A read position inside bytes held in memory. take() never reaches past the end.
class ByteCursor
{
  public:
    ByteCursor(const uint8_t* data, size_t size)
        : data_(data)
        , size_(size)
    {}

    [[nodiscard]] size_t remaining() const { return size_ - position_; }
    // Points `bytes` at the next `count` bytes and consumes them; false (nothing consumed) when fewer remain.
    bool take(size_t count, const uint8_t*& bytes)
    {
        if (count > remaining())
            return false;
        bytes = data_ + position_;
        position_ += count;
        return true;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Bytes left in `file` after its position (0 when the position is unknown).
inline int64_t remainingIn(os::file::FileIf& file)
{
    const int64_t position = file.tell();
    const int64_t size = file.size();
    return position < 0 || position > size ? 0 : size - position;
}

// Reads exactly `count` bytes; false when fewer were read.
inline bool readExactly(os::file::FileIf& file, void* buffer, uint64_t count)
{
    return count == 0 || file.read(buffer, count) == static_cast<int64_t>(count);
}

// Reads and drops `count` bytes in pieces; false when the file ends first.
inline bool skipBytes(os::file::FileIf& file, int64_t count)
{
    uint8_t piece[4096];
    while (count > 0) {
        const int64_t n = count < static_cast<int64_t>(sizeof(piece)) ? count : static_cast<int64_t>(sizeof(piece));
        if (file.read(piece, static_cast<uint64_t>(n)) != n)
            return false;
        count -= n;
    }
    return true;
}

} // namespace engine::tools::bytes
