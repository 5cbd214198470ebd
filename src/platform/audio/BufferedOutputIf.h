#pragma once

#include "platform/audio/PcmEncoding.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::audio
{

// A buffered output stream: a ring of `bufferFrames` frames that the sound system plays in order, filled by one
// thread of ours (the device's buffer thread) a period at a time.
//
// Threads: open/close/start/stop/clear run on a configuration thread while the filling thread is parked (the device
// serialises them); queuedFrames/write/playedFrames run on the filling thread. None of them blocks: write accepts
// what fits and returns at once. No call allocates after open.
class BufferedOutputIf
{
public:
    virtual ~BufferedOutputIf() = default;

    // The largest channel count the sound system accepts with this encoding and rate (at most 32); 0 when it
    // refuses the combination. Opens nothing that stays open.
    [[nodiscard]] virtual int maxChannels(PcmEncoding encoding, int sampleRate) = 0;
    // Acquires the stream; nothing plays until start(). False with nothing held on failure.
    [[nodiscard]] virtual bool open(const OutputConfig& config) = 0;
    virtual void close() = 0;
    [[nodiscard]] virtual bool isOpen() const = 0;
    // Starts playing (silence until frames are written). False when the sound system refuses.
    [[nodiscard]] virtual bool start() = 0;
    // Stops playing and drops whatever was queued.
    virtual void stop() = 0;
    // Drops whatever was queued; the stream keeps its state.
    virtual void clear() = 0;

    // Frames written and not yet played. False when the position cannot be read (not playing, device gone).
    [[nodiscard]] virtual bool queuedFrames(int64_t& frames) = 0;
    // Frames the sound system has played since start (the play cursor, not wrapped).
    [[nodiscard]] virtual int64_t playedFrames() = 0;
    // Writes up to `frames` interleaved frames in the open encoding; returns the frames accepted (0 when full or
    // not playing). An underrun found here is counted and recovered: the stale ring is dropped, not replayed.
    [[nodiscard]] virtual int64_t write(const void* data, int64_t frames) = 0;
    // Underruns since the stream was created.
    [[nodiscard]] virtual uint64_t underrunCount() const = 0;
    [[nodiscard]] virtual const OutputConfig& config() const = 0;
};

// One output the system offers.
struct OutputDeviceInfo
{
    std::string id;          // what the backend opens (an ALSA PCM name, a virtual device's name)
    std::string description; // shown to the user
};

// A source of outputs: the real sound system, or the virtual devices tests drive.
class OutputBackendIf
{
public:
    virtual ~OutputBackendIf() = default;
    [[nodiscard]] virtual std::vector<OutputDeviceInfo> devices() = 0;
    [[nodiscard]] virtual std::unique_ptr<BufferedOutputIf> create(const OutputDeviceInfo& device) = 0;
};

} // namespace platform::audio
