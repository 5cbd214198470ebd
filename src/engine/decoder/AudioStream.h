#pragma once

#include "engine/SampleFormat.h"
#include "engine/decoder/ChannelBufferSet.h"

#include <cstdint>
#include <memory>

namespace engine
{

class StreamNotification;

// The stream a decoder publishes: its facts and the reader that fills a caller's channel buffers through the
// decoder's stream callback.
//
// The decoder sets the facts when it opens (and the length and duration again when it learns better). Sample rate
// starts at 44,100, format at PCM_FLOAT, channels, length and duration at 0.
//
// Threads: one reader at a time (the owner of the decoder serialises reads). read() keeps its decode buffer and its
// own channel set from read to read: it allocates on the first read and again only when a read asks for more frames
// than any read before, so steady block reads allocate nothing.
class AudioStream
{
  public:
    AudioStream();
    ~AudioStream();
    AudioStream(const AudioStream&) = delete;
    AudioStream& operator=(const AudioStream&) = delete;

    // Reads from frame `startFrame` as many frames as `target`'s first channel buffer holds, converting into the
    // target's format (its channel count should equal the stream's; see ChannelBufferSet::copyTo otherwise).
    // Returns the frames the decoder delivered; the target's frames past them are silence. A target without channel
    // buffers, a stream without callback, channels or a known sample size gives 0 and leaves the target untouched.
    [[nodiscard]] int32_t read(ChannelBufferSet& target, int64_t startFrame);

    [[nodiscard]] int32_t sampleRate() const noexcept { return sampleRate_; }
    void setSampleRate(int32_t rate) noexcept { sampleRate_ = rate; }
    // First frame of the current (or last) read.
    [[nodiscard]] int64_t readStart() const noexcept { return readStart_; }
    void setReadStart(int64_t frame) noexcept { readStart_ = frame; }
    [[nodiscard]] const SampleFormat& sampleFormat() const noexcept { return format_; }
    void setSampleFormat(const SampleFormat& format) noexcept { format_ = format; }
    [[nodiscard]] int32_t channels() const noexcept { return channels_; }
    void setChannels(int32_t channels) noexcept { channels_ = channels; }
    // Frames the decoder can deliver.
    [[nodiscard]] int64_t length() const noexcept { return length_; }
    void setLength(int64_t frames) noexcept { length_ = frames; }
    // The track's duration in frames.
    [[nodiscard]] int64_t duration() const noexcept { return duration_; }
    void setDuration(int64_t frames) noexcept { duration_ = frames; }
    // The decode callback (borrowed: the decoder itself).
    [[nodiscard]] StreamNotification* streamCallback() const noexcept { return callback_; }
    void setStreamCallback(StreamNotification* callback) noexcept { callback_ = callback; }
    // Bytes of the decode buffer in use by the last read.
    [[nodiscard]] int32_t decodeBufferSize() const noexcept { return decodeBufferSize_; }

  private:
    ChannelBufferSet ownSet_; // over the decode buffer, in the stream's format and channel count
    int32_t sampleRate_ = 44100;
    int64_t readStart_ = 0;
    SampleFormat format_{PCM_FLOAT};
    int32_t channels_ = 0;
    int64_t length_ = 0;
    int64_t duration_ = 0;
    std::unique_ptr<uint8_t[]> decodeBuffer_;
    int32_t decodeBufferSize_ = 0;
    int32_t decodeBufferCapacity_ = 0;
    StreamNotification* callback_ = nullptr;
};

} // namespace engine
