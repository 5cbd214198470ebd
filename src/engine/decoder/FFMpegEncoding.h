#pragma once

// Internal to FFMpeg (included by its .cpp files only): the state of an open encoder.

#include "engine/SampleFormat.h"
#include "engine/decoder/ChannelBufferSet.h"
#include "engine/decoder/FFMpeg.h"

#include <cstdint>
#include <vector>

namespace engine::decoder
{

struct FFMpeg::Encoding
{
    AVFormatContext* output = nullptr;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    SampleFormat sampleFormat{PCM_S16}; // the encoder's samples, as a engine code
    int32_t bytesPerSample = 2;
    bool planar = false;
    int32_t sampleRate = 0; // 0 until a codec is open
    int32_t frameSize = 0;
    int32_t framesFilled = 0;
    int64_t nextPts = 0;
    std::vector<uint8_t> frameBuffer;  // interleaved, in the encoder's format
    std::vector<uint8_t> planarBuffer; // the frame buffer as one plane per channel
    std::vector<float> clipped;        // the caller's samples, clipped to [-1, 1]
    ChannelBufferSet source;
    ChannelBufferSet target;
    bool open = false;
    bool fileOpen = false;
    bool headerWritten = false;
    bool failed = false;
};

} // namespace engine::decoder
