#pragma once

#include <cstdint>

namespace engine
{

// A pull node read at an explicit frame position: process() writes `bytes` bytes of the audio that starts at frame
// `position` (44,100 Hz frames). Same thread rules as DataReadIf::process().
class DataReadSeekableIf
{
  public:
    virtual ~DataReadSeekableIf() = default;
    virtual int process(float* buffer, int bytes, int64_t position) noexcept = 0;
};

} // namespace engine
