#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::audio
{

// Our own declarations of a callback-driven, low-latency driver: the operations, codes and callbacks that the
// low-latency output device drives. The values of the codes are the ones that device logs and switches on.

// Results of driver operations.
enum DriverError : int32_t
{
    kDriverOk = 0,
    kDriverNotPresent = -1000,      // no driver, no server, or the operation has nothing to act on
    kDriverHardwareFault = -999,    // the sound system refused
    kDriverInvalidParameter = -998, // a bad argument (unknown channel, empty channel list)
    kDriverInvalidMode = -997,      // not possible in the current state (or with this buffer size)
    kDriverNotAdvancing = -996,
    kDriverNoClock = -995, // the sample rate is not available
    kDriverNoMemory = -994,
};

// The memory layout of one sample of a channel's buffer.
enum DriverSampleType : int32_t
{
    kSampleInt16MSB = 0,
    kSampleInt24MSB = 1,
    kSampleInt32MSB = 2,
    kSampleFloat32MSB = 3,
    kSampleFloat64MSB = 4,
    kSampleInt32MSB16 = 8,
    kSampleInt32MSB18 = 9,
    kSampleInt32MSB20 = 10,
    kSampleInt32MSB24 = 11,
    kSampleInt16LSB = 16,
    kSampleInt24LSB = 17,
    kSampleInt32LSB = 18,
    kSampleFloat32LSB = 19, // what a JACK port carries on this platform
    kSampleFloat64LSB = 20,
    kSampleInt32LSB16 = 24,
    kSampleInt32LSB18 = 25,
    kSampleInt32LSB20 = 26,
    kSampleInt32LSB24 = 27,
};

// Bytes one sample of `type` occupies in a channel buffer: 2 for 16-bit, 3 for packed 24-bit, 8 for 64-bit float,
// 4 for every other type.
[[nodiscard]] constexpr int driverSampleBytes(int32_t type) noexcept
{
    switch (type) {
    case kSampleInt16MSB:
    case kSampleInt16LSB:
        return 2;
    case kSampleInt24MSB:
    case kSampleInt24LSB:
        return 3;
    case kSampleFloat64MSB:
    case kSampleFloat64LSB:
        return 8;
    default:
        return 4;
    }
}

// Selectors of driverMessage (driver -> host).
enum DriverMessageSelector : int32_t
{
    kDriverSelectorSupported = 1, // value: a selector; answer 1 when the host understands it
    kDriverEngineVersion = 2,
    kDriverResetRequest = 3, // the driver needs stop, disposeBuffers, release, and a fresh load, open and start
    kDriverBufferSizeChange = 4,
    kDriverResyncRequest = 5,
    kDriverLatenciesChanged = 6,
    kDriverSupportsTimeInfo = 7, // answer 1 to receive bufferSwitchTimeInfo instead of bufferSwitch
    kDriverOverload = 15,        // value: periods the sound system found late since the last message (xruns)
};

// What the driver knows about the period being switched to.
struct DriverTime
{
    enum Flags : uint32_t
    {
        kSystemTimeValid = 1,
        kSamplePositionValid = 2,
        kSampleRateValid = 4,
    };
    int64_t samplePosition = 0; // frames handed to the sound system since start
    int64_t systemTime = 0;     // nanoseconds of the monotonic clock at the start of the period
    double sampleRate = 0.0;
    uint32_t flags = 0;
};

// One channel asked for in createBuffers. The driver fills `buffers` with two halves of `bufferSize` samples of
// the channel's sample type; they stay valid until disposeBuffers.
struct DriverBufferInfo
{
    bool isInput = false;
    int32_t channelNum = 0;
    void* buffers[2] = {nullptr, nullptr};
};

// In: channel, isInput. Out: the rest.
struct DriverChannelInfo
{
    int32_t channel = 0;
    bool isInput = false;
    bool isActive = false; // a buffer was created for the channel
    int32_t channelGroup = 0;
    int32_t type = kSampleFloat32LSB;
    std::string name;
};

// The host's side, handed to createBuffers and kept until disposeBuffers.
//
// bufferSwitch / bufferSwitchTimeInfo run on the driver's audio thread (the JACK process thread, or a virtual
// driver's clock thread) once per period: the host fills half `index` of every output channel before it returns;
// the driver plays that half right after. Before each switch the driver clears the half it hands over, so a channel
// the host leaves alone plays silence, never an earlier period. They must not allocate, block, or call back into
// the driver. A host that answers 1 to driverMessage(kDriverSupportsTimeInfo) (asked in createBuffers) receives
// bufferSwitchTimeInfo, otherwise bufferSwitch.
//
// sampleRateDidChange and driverMessage run on a thread of the driver's own (never the audio thread, never a thread of
// the sound system's library), or on the caller's thread inside createBuffers (the kDriverSupportsTimeInfo question),
// so they may take locks and post semaphores; they must not dispose the buffers or destroy the driver from inside
// the call. A driver sends at most one kDriverResetRequest per set of buffers: the
// request stands until the host disposes them.
struct DriverCallbacks
{
    std::function<void(int32_t index, bool directProcess)> bufferSwitch;
    std::function<void(double sampleRate)> sampleRateDidChange;
    std::function<int32_t(int32_t selector, int32_t value)> driverMessage;
    std::function<void(const DriverTime& time, int32_t index, bool directProcess)> bufferSwitchTimeInfo;
};

// What others attached to a driver's output channels (a patchbay's connections): {channel, the peer's name}.
struct DriverRoute
{
    int32_t channel = 0;
    std::string peer;
    bool operator==(const DriverRoute&) const = default;
};
using DriverRouting = std::vector<DriverRoute>;

// A loaded driver. Destroying it is the release: it stops, disposes the buffers and lets go of the sound system in
// any state, including started and never called back, without waiting on a broken server.
//
// Threads: not thread-safe; the host serialises every call (the device's command thread and device lock). Only the
// callbacks run concurrently, on the threads stated above.
class LowLatencyDriverIf
{
  public:
    virtual ~LowLatencyDriverIf() = default;

    // Connects to the sound system; false with getErrorMessage() set when it cannot. `systemHandle` is unused here.
    [[nodiscard]] virtual bool init(void* systemHandle) = 0;
    // Why the last failing operation failed (empty when nothing failed).
    [[nodiscard]] virtual std::string getErrorMessage() const = 0;
    // Starts the buffer switches (after createBuffers). kDriverInvalidMode without buffers.
    virtual int32_t start() = 0;
    // Stops the buffer switches; when it returns no switch is running or will run.
    virtual int32_t stop() = 0;
    virtual int32_t getChannels(int32_t& inputs, int32_t& outputs) = 0;
    // Frames from a buffer switch to the sound leaving (output) or arriving (input), buffer included.
    virtual int32_t getLatencies(int32_t& inputLatency, int32_t& outputLatency) = 0;
    // Sizes createBuffers accepts. granularity 0: only `preferred`; -1: powers of two from min to max; n: steps of n.
    virtual int32_t getBufferSize(int32_t& minSize, int32_t& maxSize, int32_t& preferredSize, int32_t& granularity) = 0;
    // kDriverOk when the rate can be set, kDriverNoClock when not.
    virtual int32_t canSampleRate(double sampleRate) = 0;
    virtual int32_t getSampleRate(double& sampleRate) = 0;
    // kDriverNoClock (rate unchanged) for a rate the driver cannot run at.
    virtual int32_t setSampleRate(double sampleRate) = 0;
    virtual int32_t getChannelInfo(DriverChannelInfo& info) = 0;
    // Creates two halves of `bufferSize` samples for each described channel and keeps `callbacks`. Disposes earlier
    // buffers first; kDriverInvalidMode while started or for a size getBufferSize does not offer.
    virtual int32_t createBuffers(DriverBufferInfo* infos, int32_t count, int32_t bufferSize,
                                  const DriverCallbacks& callbacks) = 0;
    // Stops if started, then frees the buffers and forgets the callbacks. kDriverOk also when there were none.
    virtual int32_t disposeBuffers() = 0;
    // Opens the driver's own settings dialog and returns when it closes; kDriverNotPresent when there is none.
    virtual int32_t controlPanel() = 0;

    // The connections of the output channels: the live ones while started, else those the last stop() found. A host
    // that replaces the driver (a reset) reads them from the old one and hands them to the new one with
    // restoreRouting() before it starts it; start() makes them again where the peers still exist. Empty where the sound
    // system has no such thing.
    [[nodiscard]] virtual DriverRouting routing() const { return {}; }
    virtual void restoreRouting(const DriverRouting&) {}
};

// One driver the system offers.
struct DriverEntry
{
    int32_t index = 0;       // position in the list
    std::string id;          // what the backend connects to (a JACK server name, a virtual driver's name)
    std::string description; // shown to the user after the device kind ("JACK: ")
};

// A source of drivers: the JACK servers, or the virtual drivers tests drive.
class DriverBackendIf
{
  public:
    virtual ~DriverBackendIf() = default;
    // The usable drivers, in list order; read once by the device list.
    [[nodiscard]] virtual std::vector<DriverEntry> drivers() = 0;
    // Loads a driver (not yet initialised); null when the entry is unknown.
    [[nodiscard]] virtual std::unique_ptr<LowLatencyDriverIf> create(const DriverEntry& entry) = 0;
};

} // namespace platform::audio
