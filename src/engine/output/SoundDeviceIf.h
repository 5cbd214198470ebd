#pragma once

#include "base/primitives/String.h"
#include "engine/SampleFormat.h"

#include <cstdint>
#include <vector>

namespace engine::output
{

// One {format, rate} pair a device accepts.
struct SupportedFormat
{
    int32_t format = PCM_FLOAT; // a engine::SampleFormatType code
    int32_t sampleRate = 44100;

    bool operator==(const SupportedFormat& other) const noexcept = default;
};

// Told at every buffer switch of a device that has them (the low-latency device). Runs on that device's audio
// thread: allocates nothing, blocks on nothing.
class BufferSwitchListener
{
  public:
    virtual ~BufferSwitchListener() = default;
    virtual void bufferSwitch() noexcept = 0;
};

// A sound output device as the settings screens, the routing code and the main routine see it. Every device is also
// a pull node of the audio graph (its second base, engine::DataReadAbs): connecting a node to it opens and starts it,
// removing its last input stops and closes it. While it plays, its audio thread pulls the node once per period,
// converts the float mix to the device's rate and sample format and hands it to the sound system.
//
// Threads: configuration (set*, open, start, stop, close, clearBuffer) comes from the GUI thread or the thread that
// changes the graph; each device serialises it against its audio thread. The write operations and periodFrames() run
// on the device's audio thread. The remaining queries may be called from any thread.
//
// Rates, sizes and counts are int32; "frames" are device frames.
class SoundDeviceIf
{
  public:
    virtual ~SoundDeviceIf() = default;

    [[nodiscard]] virtual String name() const = 0;
    virtual void setName(const String& name) = 0;
    // Output channel count of the device.
    [[nodiscard]] virtual int32_t channels() const = 0;
    [[nodiscard]] virtual int32_t sampleRate() const = 0;
    // Playing: stop, close, reopen at the new rate, start. Open: close and reopen. Closed: see the device.
    virtual void setSampleRate(int32_t rate) = 0;
    [[nodiscard]] virtual std::vector<SupportedFormat> supportedFormats() const = 0;
    [[nodiscard]] virtual SampleFormat sampleFormat() const = 0;
    // As setSampleRate, with the format.
    virtual void setSampleFormat(const SampleFormat& format) = 0;
    [[nodiscard]] virtual int32_t bufferSize() const = 0;
    // Stores the size; reopens as setSampleRate does.
    virtual void setBufferSize(int32_t frames) = 0;
    // The range and step of buffer sizes offered to the user.
    [[nodiscard]] virtual int32_t minBufferSize() const = 0;
    [[nodiscard]] virtual int32_t maxBufferSize() const = 0;
    [[nodiscard]] virtual int32_t granularity() const = 0;

    // open(rate, PCM_FLOAT).
    [[nodiscard]] virtual bool openDefault(int32_t rate) = 0;
    // Acquires the sound system's resources (state 1); true also when already open.
    [[nodiscard]] virtual bool open(int32_t rate, const SampleFormat& format) = 0;
    // State 1 -> 2; the device's clock becomes master when no other live master exists.
    virtual void start() = 0;
    // State 2 -> 1; gives up the master flag.
    virtual void stop() = 0;
    // Stops if playing, then 1 -> 0, releasing everything.
    virtual void close() = 0;
    // 0 closed, 1 open, 2 playing.
    [[nodiscard]] virtual int32_t state() const = 0;

    // Frames written and not yet played; false when the position cannot be read.
    [[nodiscard]] virtual bool queuedFrames(int64_t& frames) = 0;
    // Play cursor in the device buffer (0 when it cannot be read).
    [[nodiscard]] virtual int64_t playPosition() = 0;
    // Where the device writes next.
    [[nodiscard]] virtual int64_t writePosition() = 0;
    // The sound system's own write cursor.
    [[nodiscard]] virtual int64_t deviceWritePosition() = 0;
    // playPosition() and writePosition() together.
    virtual void positions(int64_t& play, int64_t& write) = 0;

    // Audio thread: writes one period of interleaved device-format samples of (highest used channel + 1) channels;
    // source channel k goes to device channel k for every k in `usedChannels`, other device channels are silent.
    virtual void writeConverted(const void* data, int32_t bytes, const std::vector<int>& usedChannels) noexcept = 0;
    // Audio thread: writes samples as they are, without mapping or conversion.
    virtual void writeRaw(const void* data, int32_t bytes) noexcept = 0;
    // Valid bits of the current format.
    [[nodiscard]] virtual int32_t bitsPerSample() const = 0;
    // Frames produced per period (also stored in `frames`).
    virtual int32_t periodFrames(int32_t& frames) const noexcept = 0;
    // Reopens the device when its driver asked for a reset (low-latency device).
    virtual void resetIfRequested() = 0;
    [[nodiscard]] virtual bool hasControlPanel() const = 0;
    virtual int32_t openControlPanel() = 0;
    // Fills the device buffers with silence.
    virtual void clearBuffer() = 0;
    // A borrowed listener run at every buffer switch (low-latency device); null removes it.
    virtual void setBufferSwitchListener(BufferSwitchListener* listener) = 0;
    // 1 buffered output device ("ALSA: "), 2 low-latency device ("JACK: ").
    [[nodiscard]] virtual int32_t deviceType() const = 0;

    // Underruns since the device was created: the sound system ran dry and played silence. Any thread.
    [[nodiscard]] virtual uint64_t underrunCount() const = 0;
};

} // namespace engine::output
