#pragma once

#include <cstdint>

namespace engine::decoder
{

// The video face of a decoder. No decoder selects a video stream, so both sizes are 0 wherever it is implemented.
class VideoDecoderIf
{
  public:
    virtual ~VideoDecoderIf() = default;

    [[nodiscard]] virtual int32_t width() = 0;
    [[nodiscard]] virtual int32_t height() = 0;
};

} // namespace engine::decoder
