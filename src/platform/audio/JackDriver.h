#pragma once

#include "os/thread/Semaphore.h"
#include "os/thread/Thread.h"
#include "platform/audio/LowLatencyDriverIf.h"

#include <atomic>
#include <functional>
#include <memory>
#include <semaphore.h>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace platform::audio
{

// The low-latency driver over a JACK server: one JACK client ("Kestro", exactly: a server that already has a client of
// that name refuses it, and init() says so) with an output port "out_<n>" per created output channel. Each load after
// a server restart opens it under the same name. It never starts a server.
//
// The JACK process callback is the buffer switch. Each cycle the driver clears half `index` of every channel, asks
// the host to fill that half (bufferSwitch / bufferSwitchTimeInfo), copies it into the ports in the same cycle and
// flips `index` for the next cycle: the two halves alternate, and what the host writes leaves in the same cycle,
// with no buffering of the driver's own. Output samples are 32-bit float (kSampleFloat32LSB), the JACK port format.
//
// Rate and buffer size are the server's: canSampleRate / setSampleRate accept only the server's rate, and
// getBufferSize offers only the server's period (granularity 0). When the server changes its period or rate, or shuts
// down, the host receives one kDriverResetRequest; cycles whose size differs from the buffers' are played as silence
// without calling the host. A late cycle (an xrun) is not a reason to reset: the driver counts it (xruns()) and tells
// the host with kDriverOverload, and playing goes on in the same client. There are no input channels and no control
// panel.
//
// start() connects "out_<n>" to the n-th physical playback port where the server has one, and makes again the
// connections of routing(): JACK drops the connections of a stopped client, so stop() reads them first.
//
// Threads: the host's calls are serialised by the host. The process callback runs on the JACK process thread and
// reads only what start() published before it activated the client; JACK's notifications (period change, xrun,
// shutdown, rate change) only set a flag and post a POSIX semaphore, and the driver's "JACK Notifier" thread turns
// them into driverMessage / sampleRateDidChange calls, so the host never runs on a thread of libjack's.
//
// libjack ends its threads by cancelling them (asynchronously, at any instruction), and a cancellation that unwinds
// through the host's code would end the process. So every callback blocks cancellation while it is inside the
// driver, and stop() switches the process callback off and waits until no cycle is inside before it deactivates the
// client; the destructor does the same before it closes it.
//
// A server that stops answering (frozen, not gone) would block every libjack call. stop() - and so disposeBuffers
// and the destructor - first waits up to 1.5 s for two cycles; when they do not come, the driver abandons the client:
// it makes no libjack call on it again and leaves it, with the small block its callbacks enter through, to the server,
// whose later cycles find valid memory and play silence. Cycles seen are no proof that the next request is answered
// (the server may freeze just after them, or they were already on their way when it froze), so stop() asks for the
// deactivation on a thread of its own and abandons the client the same way when no answer comes within 1.5 s; that
// thread is left to the server too. Other calls on a frozen server still block (libjack has no time-out for them).
class JackDriver : public LowLatencyDriverIf
{
  public:
    // The most output channels offered (the physical playback ports, at least 2).
    static constexpr int32_t kMaxOutputs = 32;

    explicit JackDriver(std::string serverName, std::string clientName = "Kestro");
    ~JackDriver() override;
    JackDriver(const JackDriver&) = delete;
    JackDriver& operator=(const JackDriver&) = delete;

    bool init(void* systemHandle) override;
    std::string getErrorMessage() const override { return error_; }
    int32_t start() override;
    int32_t stop() override;
    int32_t getChannels(int32_t& inputs, int32_t& outputs) override;
    int32_t getLatencies(int32_t& inputLatency, int32_t& outputLatency) override;
    int32_t getBufferSize(int32_t& minSize, int32_t& maxSize, int32_t& preferredSize, int32_t& granularity) override;
    int32_t canSampleRate(double sampleRate) override;
    int32_t getSampleRate(double& sampleRate) override;
    int32_t setSampleRate(double sampleRate) override;
    int32_t getChannelInfo(DriverChannelInfo& info) override;
    int32_t createBuffers(DriverBufferInfo* infos, int32_t count, int32_t bufferSize,
                          const DriverCallbacks& callbacks) override;
    int32_t disposeBuffers() override;
    // JACK has no settings dialog of its own: kDriverNotPresent, nothing opens.
    int32_t controlPanel() override { return kDriverNotPresent; }

    [[nodiscard]] const std::string& serverName() const { return server_; }
    // The name JACK gave the client (it may append a number when the name is taken); empty before init.
    [[nodiscard]] std::string clientName() const;
    // "client:out_<channel + 1>" of a created output, empty for a channel without a buffer.
    [[nodiscard]] std::string portName(int32_t channel) const;

    DriverRouting routing() const override;
    void restoreRouting(const DriverRouting& routing) override { routing_ = routing; }

    // Late cycles the server reported since init. Any thread.
    [[nodiscard]] uint64_t xruns() const { return xruns_.load(std::memory_order_relaxed); }
    // For tests: the next cycle that calls the host first sleeps `periods` periods, so that the server finds it late
    // (an xrun made on purpose). Any thread.
    void stallNextCycle(int periods) { stallPeriods_.store(periods, std::memory_order_release); }
    // For tests: stop() runs `hook` on its own thread after it has seen the server's cycles and just before it asks
    // the server to deactivate the client (to freeze the server in between).
    void beforeDeactivating(std::function<void()> hook) { beforeDeactivating_ = std::move(hook); }

  private:
    enum Notice : uint32_t
    {
        kNoticeReset = 1,
        kNoticeRate = 2,
        kNoticeXrun = 4,
    };

    // What libjack's threads hold on to: every callback enters through it. It outlives the driver when the driver
    // abandons a stalled server's client, so that a server that wakes up later finds valid memory, and silence in
    // the abandoned ports instead of their last period played again and again.
    struct Link
    {
        std::atomic<JackDriver*> driver{nullptr}; // null once abandoned
        std::atomic<int> inside{0};               // callbacks between their entry and their exit
        std::atomic<int> portCount{0};
        jack_port_t* ports[kMaxOutputs] = {};
    };

    struct Output
    {
        int32_t channel;
        jack_port_t* port;
        float* halves[2];
    };

    // libjack's callbacks; `link` is the driver's Link.
    static int processEntry(uint32_t frames, void* link);
    static int bufferSizeEntry(uint32_t frames, void* link);
    static int sampleRateEntry(uint32_t rate, void* link);
    static int xrunEntry(void* link);
    static void shutdownEntry(void* link); // async-signal-safe
    // Runs `action` on the driver unless it has abandoned the link. Not noexcept: libjack's cancellation of the
    // thread may unwind out of it once the action is done.
    template <class Action> static void enter(void* link, Action action);

    // JACK process thread. False when the host was not asked (processing off): the caller plays silence.
    bool process(uint32_t frames) noexcept;
    void stall(uint32_t frames) noexcept;
    // Any thread, async-signal-safe: records a notice and wakes the notifier.
    void notify(uint32_t notice) noexcept;
    void notifierLoop();
    void startNotifier();
    void stopNotifier();
    // Clears enabled_ and waits until no callback is inside the driver.
    void disableProcess();
    // True when two cycles ran (or the server is gone) within the stall time.
    bool serverAnswers();
    enum class Deactivation
    {
        kDone,
        kRefused,
        kNoAnswer, // within the stall time
    };
    // jack_deactivate on a thread of its own, waited for up to the stall time.
    Deactivation deactivate();
    void abandon();
    void connectToPlayback();
    // The live connections of the created outputs.
    [[nodiscard]] DriverRouting readRouting() const;
    int32_t fail(int32_t code, std::string message);
    int32_t absent();

    std::string server_;
    std::string clientName_;
    jack_client_t* client_ = nullptr;
    Link* link_ = nullptr; // with the client
    bool abandoned_ = false;
    int32_t outputChannels_ = 0;
    std::string error_;
    bool started_ = false;

    // Written by the host's thread while the process callback is disabled; published by enabled_.
    std::vector<float> storage_;
    std::vector<Output> outputs_;
    DriverCallbacks callbacks_;
    bool timeInfo_ = false;
    int32_t frames_ = 0;
    // Process thread only (reset by start() before it publishes).
    int32_t half_ = 0;
    int64_t position_ = 0;
    bool mismatchSeen_ = false;

    std::atomic<bool> enabled_{false};     // the process callback may call the host
    std::atomic<uint64_t> cycles_{0};      // process callbacks so far
    std::atomic<int32_t> bufferFrames_{0}; // period of the created buffers, 0 without buffers
    std::atomic<uint32_t> serverRate_{0};
    std::atomic<bool> serverGone_{false};
    std::atomic<uint32_t> pending_{0};         // Notice bits not yet delivered
    std::atomic<uint64_t> xruns_{0};           // late cycles the server reported
    std::atomic<int> stallPeriods_{0};         // stallNextCycle()
    bool resetSent_ = false;                   // notifier thread only; cleared with the buffers
    uint64_t xrunsTold_ = 0;                   // notifier thread only: late cycles reported to the host
    DriverRouting routing_;                    // host's thread: what the last stop() read, or what the host restored
    std::function<void()> beforeDeactivating_; // host's thread

    sem_t wake_{};
    std::unique_ptr<os::thread::Thread> notifier_;
    std::atomic<bool> notifierRunning_{false};
    os::thread::Semaphore notifierExited_;
};

} // namespace platform::audio
