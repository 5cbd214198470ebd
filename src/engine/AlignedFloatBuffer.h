#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace engine
{

// A 16-byte aligned float buffer that only grows: ensure() reallocates (contents discarded) when asked for more than
// it holds and otherwise keeps what it has, so a steady period size allocates nothing after the first period.
// Owned by one thread at a time (the caller serialises).
class AlignedFloatBuffer
{
  public:
    static constexpr std::size_t kAlignment = 16;

    AlignedFloatBuffer() = default;
    ~AlignedFloatBuffer() { release(); }
    AlignedFloatBuffer(const AlignedFloatBuffer&) = delete;
    AlignedFloatBuffer& operator=(const AlignedFloatBuffer&) = delete;

    // Makes room for `bytes` bytes. False (and an empty buffer) when the memory cannot be had.
    [[nodiscard]] bool ensure(int64_t bytes) noexcept
    {
        if (bytes <= bytes_)
            return true;
        release();
        const auto rounded = static_cast<std::size_t>((bytes + 3) / 4 * 4);
        data_ = static_cast<float*>(::operator new[](rounded, std::align_val_t(kAlignment), std::nothrow));
        if (data_ == nullptr)
            return false;
        bytes_ = bytes;
        return true;
    }
    void release() noexcept
    {
        if (data_ != nullptr)
            ::operator delete[](data_, std::align_val_t(kAlignment));
        data_ = nullptr;
        bytes_ = 0;
    }
    [[nodiscard]] float* data() const noexcept { return data_; }
    [[nodiscard]] int64_t bytes() const noexcept { return bytes_; }

  private:
    float* data_ = nullptr;
    int64_t bytes_ = 0;
};

} // namespace engine
