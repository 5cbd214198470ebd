/*
 * Drives a BufferedDevice against in-memory outputs and checks the states, formats and samples
 * that come out. Tests obtain a device from the fixture, connect a source through the manager,
 * which opens and starts the device, and then pull frames from the virtual output as sound
 * hardware would. The step source gives a frame's sample a value that identifies the frame, so a
 * recording shows which source frames were heard and in what order. The device fills its output
 * from a thread of its own, so checks on progress poll with a time limit, while checks on state
 * and configuration read directly after the call that changed them.
 */
#include "DeviceTestSupport.h"
#include "engine/DeviceClock.h"
#include "os/thread/AudioThreadScope.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace engine::output::test
{
namespace
{

using platform::audio::PcmEncoding;
using platform::audio::VirtualOutput;

// A virtual output that accepts only some {encoding, rate} pairs.
class RestrictedOutput : public VirtualOutput
{
  public:
    RestrictedOutput(std::vector<std::pair<PcmEncoding, int>> accepted, int channels)
        : VirtualOutput(channels)
        , accepted_(std::move(accepted))
    {}
    // Answers 0 channels for a pair outside the list, which is how an output says that it cannot
    // take that encoding at that rate; a listed pair gets the base class's answer.
    int maxChannels(PcmEncoding encoding, int sampleRate) override
    {
        // Encoding and rate must match together: with {S16, 48000} listed, S16 at 44100 is still
        // refused.
        for (const auto& [e, r] : accepted_) {
            if (e == encoding && r == sampleRate)
                return VirtualOutput::maxChannels(encoding, sampleRate);
        }
        return 0;
    }

  private:
    std::vector<std::pair<PcmEncoding, int>> accepted_;
};

// Channel 0 of every recorded frame as the staircase frame it came from.
std::vector<int64_t> recordedSteps(const VirtualOutput& output, int channels, int channel = 0)
{
    // Decodes as float whatever the device is set to, so it fits recordings made at the default
    // format.
    const std::vector<double> samples = decode(output.recording(), PCM_FLOAT);
    std::vector<int64_t> frames;
    // Samples are interleaved, so with 2 channels and channel 0 this takes samples 0, 2, 4 and so
    // on, and entry n of the result belongs to device frame n. The channel must be below the
    // channel count, or entries come from a neighbouring frame.
    for (size_t i = channel; i < samples.size(); i += channels)
        frames.push_back(StepSource::frameOf(static_cast<float>(samples[i])));
    return frames;
}

// Waits until `condition` holds (the buffer thread works on its own); false after 5 s.
template <class Condition> bool eventually(Condition condition)
{
    // The steady clock keeps the limit at 5 s even if the system time is set meanwhile.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the deadline, so one that already holds returns at once. It
    // can run many times and must tolerate that.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

using BufferedDeviceTest = DeviceFixture;

TEST_F(BufferedDeviceTest, ProbeListsWhatTheOutputTakesAndSetsTheDefaults)
{
    BufferedDevice& device = makeDevice(4);
    const std::vector<SupportedFormat> formats = device.supportedFormats();
    ASSERT_EQ(formats.size(), 28u) << "four formats at seven rates";
    EXPECT_EQ(formats.front(), (SupportedFormat{PCM_S16, 8000}));
    // Entry 7 is where the second format begins: formats form the outer order, with the seven
    // rates ascending inside each, so S16 fills entries 0 to 6.
    EXPECT_EQ(formats[7], (SupportedFormat{PCM_S24, 8000}));
    EXPECT_EQ(formats.back(), (SupportedFormat{PCM_FLOAT, 96000}));
    EXPECT_EQ(device.sampleFormat(), SampleFormat(PCM_FLOAT));
    EXPECT_EQ(device.sampleRate(), 44100);
    EXPECT_EQ(device.channels(), 4) << "the most channels the output takes";
    EXPECT_EQ(device.bufferSize(), 4096);
    EXPECT_EQ(device.bitsPerSample(), 32);
    EXPECT_EQ(device.state(), 0);
    EXPECT_EQ(device.deviceType(), 1);
    int32_t period = 0;
    // The period comes back both as the return value and through the reference, and the two must
    // agree.
    EXPECT_EQ(device.periodFrames(period), 512);
    EXPECT_EQ(period, 512);

    // The node is registered as an output device under the display name.
    std::vector<ConnectionItem> items;
    manager.listDevices(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, String("ALSA: Virtual output"));
    EXPECT_EQ(items[0].typeFlags, 48);
    EXPECT_EQ(items[0].inputChannels, 4);
    EXPECT_EQ(items[0].outputChannels, 2);
    EXPECT_TRUE(items[0].hasInput);
    EXPECT_FALSE(items[0].hasOutput);
}

TEST_F(BufferedDeviceTest, AnOutputWithoutFloatAt44100OpensAtWhatItTakes)
{
    // The usual default of float at 44100 is refused here, so the device has to settle on the one
    // pair the probe found, and a plain connection must then open it.
    BufferedDevice& device = makeDevice(
        std::make_unique<RestrictedOutput>(std::vector<std::pair<PcmEncoding, int>>{{PcmEncoding::S16, 48000}}, 2),
        "ALSA: 48k only");
    EXPECT_EQ(device.supportedFormats(), (std::vector<SupportedFormat>{{PCM_S16, 48000}}));
    EXPECT_EQ(device.sampleFormat(), SampleFormat(PCM_S16));
    EXPECT_EQ(device.sampleRate(), 48000);
    StepSource& step = source<StepSource>();
    ASSERT_TRUE(manager.connect(&step, &device));
    EXPECT_EQ(device.state(), 2);
}

TEST_F(BufferedDeviceTest, AnOutputThatTakesNothingIsListedAsFloatAt44100AndNeverOpens)
{
    // With a maximum of 0 channels the probe finds no format, yet the list holds one fallback
    // entry rather than being empty. That entry is no promise: opening at exactly this format
    // fails.
    BufferedDevice& device = makeDevice(0);
    EXPECT_EQ(device.supportedFormats(), (std::vector<SupportedFormat>{{PCM_FLOAT, 44100}}));
    EXPECT_FALSE(device.open(44100, SampleFormat(PCM_FLOAT)));
    StepSource& step = source<StepSource>();
    ASSERT_TRUE(manager.connect(&step, &device)) << "the connection stands; the device stays closed";
    EXPECT_EQ(device.state(), 0);
    EXPECT_TRUE(device.hasInput());
}

TEST_F(BufferedDeviceTest, StatesAndTheMasterClockFollowOpenStartStopClose)
{
    // The states seen here are 0 for closed, 1 for open but not playing and 2 for playing. Calls
    // that do not suit the present state leave it as it is.
    BufferedDevice& device = makeDevice();
    device.start();
    EXPECT_EQ(device.state(), 0) << "start on a closed device does nothing";
    ASSERT_TRUE(device.openDefault(48000));
    EXPECT_EQ(device.state(), 1);
    EXPECT_EQ(output(device).config().sampleRate, 48000);
    EXPECT_EQ(output(device).config().encoding, PcmEncoding::Float32);
    // The second open asks for another rate and format and still returns true, so a caller cannot
    // take true to mean that its own settings are in force.
    EXPECT_TRUE(device.open(44100, SampleFormat(PCM_S16))) << "true when already open, nothing changes";
    EXPECT_EQ(device.sampleRate(), 48000);
    device.stop();
    EXPECT_EQ(device.state(), 1) << "stop on a device that is not playing does nothing";
    int64_t queued = -1;
    EXPECT_FALSE(device.queuedFrames(queued));

    device.start();
    EXPECT_EQ(device.state(), 2);
    EXPECT_EQ(device.clock().isMaster(), 1) << "no other live master";
    // The count is read only after the call reports success, and it rises above 0 once the buffer
    // thread has written its first frames, hence the wait.
    EXPECT_TRUE(eventually([&] { return device.queuedFrames(queued) && queued > 0; }));

    device.stop();
    EXPECT_EQ(device.state(), 1);
    EXPECT_EQ(device.clock().isMaster(), 0);
    EXPECT_FALSE(output(device).queuedFrames(queued)) << "the output stopped";

    device.start();
    // Closing without a stop first must end playback as well as close the output.
    device.close();
    EXPECT_EQ(device.state(), 0) << "close from playing";
    EXPECT_FALSE(output(device).isOpen());
    // The device is closed at this point, so the refusal comes from the format itself and not from
    // an earlier open.
    EXPECT_FALSE(device.open(44100, SampleFormat(PCM_S24_P32))) << "the conversion writes no 24-in-32 samples";
    EXPECT_FALSE(device.open(44100, SampleFormat(PCM_U16)));
    EXPECT_EQ(device.state(), 0);
}

// A connection opens and starts the device at what was set while it was closed; the last removed connection stops
// and closes it.
TEST_F(BufferedDeviceTest, ConnectionsOpenAtTheSetFormatAndTheLastRemovalCloses)
{
    BufferedDevice& device = makeDevice();
    device.setSampleRate(96000);
    device.setSampleFormat(SampleFormat(PCM_S24));
    device.setBufferSize(2048);
    EXPECT_EQ(device.state(), 0) << "settings made while closed only store";
    StepSource& first = source<StepSource>();
    StepSource& second = source<StepSource>();

    ASSERT_TRUE(manager.connect(&first, &device));
    EXPECT_EQ(device.state(), 2);
    EXPECT_TRUE(device.hasInput());
    const platform::audio::OutputConfig& config = output(device).config();
    EXPECT_EQ(config.sampleRate, 96000);
    EXPECT_EQ(config.encoding, PcmEncoding::S24Packed);
    EXPECT_EQ(config.bufferFrames, 2048);
    EXPECT_EQ(config.channels, 2);

    ASSERT_TRUE(manager.connect(&second, &device));
    // The source that caused the device to open is removed first, which shows that the device
    // stays up for the remaining input, whichever source opened it.
    ASSERT_TRUE(manager.disconnect(&first, &device));
    EXPECT_EQ(device.state(), 2) << "one input remains";
    ASSERT_TRUE(manager.disconnect(&second, &device));
    EXPECT_EQ(device.state(), 0);
    EXPECT_FALSE(device.hasInput());
    EXPECT_FALSE(output(device).isOpen());
}

// Settings changed while open or playing reopen the device in place and keep its state.
TEST_F(BufferedDeviceTest, SettingsReopenInPlace)
{
    BufferedDevice& device = makeDevice();
    StepSource& step = source<StepSource>();
    ASSERT_TRUE(manager.connect(&step, &device));
    // The output's configuration is read straight after the setter without waiting, so the
    // reopening must be complete when the setter returns.
    device.setSampleRate(48000);
    EXPECT_EQ(device.state(), 2);
    EXPECT_EQ(output(device).config().sampleRate, 48000);
    device.setBufferSize(960);
    EXPECT_EQ(device.state(), 2);
    EXPECT_EQ(output(device).config().bufferFrames, 960);
    // The source stays connected, so the next change meets a device that is open but stopped; the
    // reopening must return it to state 1 and not start it.
    device.stop();
    device.setSampleFormat(SampleFormat(PCM_S16));
    EXPECT_EQ(device.state(), 1);
    EXPECT_EQ(output(device).config().encoding, PcmEncoding::S16);
    EXPECT_EQ(device.bitsPerSample(), 16);
}

// Source channels reach the device channels they were connected to; the other device channels stay silent.
TEST_F(BufferedDeviceTest, UsedChannelsMapOntoTheDeviceChannels)
{
    struct Case
    {
        int deviceChannels;
        std::vector<int> from;
        std::vector<int> to;
        // In the last case source channel 1 goes to device channel 0 and source channel 0 to
        // device channel 3, which gives {1, -1, -1, 0}.
        std::vector<int> expected; // per device channel: the source channel heard there, -1 for silence
    };
    const Case cases[] = {
        {2, {0, 1}, {0, 1}, {0, 1}},
        {2, {0}, {1}, {-1, 0}},
        {4, {0, 1}, {2, 3}, {-1, -1, 0, 1}},
        {4, {1, 0}, {0, 3}, {1, -1, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.to));
        BufferedDevice& device = makeDevice(c.deviceChannels);
        StepSource& step = source<StepSource>();
        ASSERT_TRUE(manager.connectChannels(&step, &device, c.from, c.to));
        ASSERT_TRUE(playFrames(output(device), 2048));
        const std::vector<double> samples = decode(output(device).recording(), PCM_FLOAT);
        for (int64_t f = 0; f < 2048; ++f) {
            for (int ch = 0; ch < c.deviceChannels; ++ch) {
                const double got = samples[f * c.deviceChannels + ch];
                // The source's channel 1 carries the steps of channel 0 with the sign turned, so
                // swapped channels are told apart. In the last case frame 0 must hold -value(16)
                // on channel 0, 0.0 on channels 1 and 2, and value(16) on channel 3.
                const int heard = c.expected[ch];
                // The interpolator's delay: device frame f carries source frame f + 16.
                const double want = heard < 0 ? 0.0 : (heard == 0 ? 1.0 : -1.0) * StepSource::value(f + 16);
                ASSERT_EQ(got, want) << "frame " << f << " channel " << ch;
            }
        }
    }
}

// Rings of a period or less still play: each pass writes what fits and the rest of the period follows.
TEST_F(BufferedDeviceTest, SmallBuffersPlayWithoutGaps)
{
    // A period is 512 frames, so these rings hold exactly one, slightly less than one, and less
    // than half of one. At 200 frames a period needs at least three writes, such as 200, 200 and
    // 112.
    for (int32_t frames : {512, 480, 200}) {
        SCOPED_TRACE(frames);
        BufferedDevice& device = makeDevice();
        // Set before the connection, so the device opens with this ring size straight away.
        device.setBufferSize(frames);
        StepSource& step = source<StepSource>();
        ASSERT_TRUE(manager.connect(&step, &device));
        ASSERT_EQ(output(device).config().bufferFrames, frames);
        ASSERT_TRUE(playFrames(output(device), 6000));
        const std::vector<int64_t> got = recordedSteps(output(device), 2);
        // Comparing with the exact frame number catches both faults: a lost or repeated frame at a
        // write boundary would shift what follows.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], static_cast<int64_t>(i) + 16) << i;
        EXPECT_EQ(device.underrunCount(), 0u);
    }
}

// The fill pass keeps at least (ring - 512) frames queued and never more than the ring.
TEST_F(BufferedDeviceTest, FillPassesKeepTheRingFull)
{
    BufferedDevice& device = makeDevice();
    StepSource& step = source<StepSource>();
    ASSERT_TRUE(manager.connect(&step, &device));
    VirtualOutput& out = output(device);
    int64_t queued = 0;
    // The default ring is 4096 frames and a period 512, so the wait ends at 3584 queued frames or
    // more.
    ASSERT_TRUE(eventually([&] { return device.queuedFrames(queued) && queued >= 4096 - 512; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20)); // more passes change nothing
    // Nothing has been consumed yet, so what was written and what is queued must be the same
    // number.
    EXPECT_EQ(out.writtenFrames(), queued);
    EXPECT_LE(out.writtenFrames(), 4096);
    // Positions are offsets within the ring: 3584 frames written give 3584, while a full 4096 wrap
    // to 0.
    EXPECT_EQ(device.writePosition(), out.writtenFrames() % 4096);
    EXPECT_EQ(device.playPosition(), 0);

    ASSERT_EQ(out.consume(1000), 1000);
    // With 1000 frames consumed, at least 4584 must have been written in total for 3584 to be
    // queued again.
    ASSERT_TRUE(eventually([&] { return out.writtenFrames() >= 1000 + 4096 - 512; }));
    int64_t play = -1;
    int64_t write = -1;
    // The position is polled because the device may report the consumed frames a little later than
    // the output does.
    ASSERT_TRUE(eventually([&] {
        device.positions(play, write);
        return play == 1000;
    }));
    EXPECT_EQ(write, out.writtenFrames() % 4096);
}

// An underrun drops what the output held; playing goes on with new periods, and no frame is played twice.
TEST_F(BufferedDeviceTest, AnUnderrunIsCountedAndNothingStaleIsReplayed)
{
    BufferedDevice& device = makeDevice();
    StepSource& step = source<StepSource>();
    ASSERT_TRUE(manager.connect(&step, &device));
    VirtualOutput& out = output(device);
    ASSERT_TRUE(playFrames(out, 3000));
    out.simulateUnderrun();
    ASSERT_TRUE(playFrames(out, 9000));
    EXPECT_EQ(device.underrunCount(), 1u);
    EXPECT_EQ(device.state(), 2);

    const std::vector<int64_t> got = recordedSteps(out, 2);
    int jumps = 0;
    for (size_t i = 1; i < got.size(); ++i) {
        // Frame numbers must strictly rise, so a dropped stretch passes but a replayed one fails.
        ASSERT_GT(got[i], got[i - 1]) << "frame " << i << " repeats or goes back";
        // Counts the places where a frame is not followed by its direct successor. If 3015 were
        // followed by 6600 and then 6601, that would be one jump however many frames were lost.
        jumps += got[i] != got[i - 1] + 1 ? 1 : 0;
    }
    EXPECT_EQ(jumps, 1) << "one gap where the dropped frames were";
}

// What the buffer thread is: named, an audio thread, flush-to-zero on, at the highest priority the system grants.
TEST_F(BufferedDeviceTest, TheBufferThreadIsARealTimeAudioThread)
{
    // Results passed from the buffer thread to the test. The plain fields are written before done
    // is set and read after it is seen set, and that order is what makes sharing them correct.
    struct Seen
    {
        std::atomic<bool> done{false};
        char name[16] = {};
        bool audioThread = false;
        bool flushToZero = false;
        // The starting values of policy and nice are ones a real thread cannot have, so a
        // measurement that was not taken fails the checks below.
        int policy = -1;
        int nice = 99;
    };
    // A silent source that inspects the thread calling it. The device pulls its data on the buffer
    // thread, so process() sees that thread's own properties, which could not be read from the
    // test's thread.
    class Probe : public DataReadAbs
    {
      public:
        explicit Probe(std::shared_ptr<Seen> seen)
            : seen_(std::move(seen))
        {
            setSourceChannels(2);
        }
        int process(float* buffer, int bytes) noexcept override
        {
            std::memset(buffer, 0, static_cast<size_t>(bytes));
            // Measures on the first call alone; later calls leave the fields untouched, so the
            // test can read them while playback goes on.
            if (!seen_->done.load()) {
                pthread_getname_np(pthread_self(), seen_->name, sizeof(seen_->name));
                seen_->audioThread = os::thread::isAudioThread();
#if defined(__SSE__)
                // Both bits must be set in the SSE control register: 0x8000 flushes denormal
                // results to zero and 0x0040 treats denormal inputs as zero.
                seen_->flushToZero = (_mm_getcsr() & 0x8040) == 0x8040;
#else
                // Without SSE this register does not exist, so the check is made to pass.
                seen_->flushToZero = true;
#endif
                sched_param param{};
                pthread_getschedparam(pthread_self(), &seen_->policy, &param);
                // Linux keeps the nice value per thread, so the thread's id is passed rather than
                // that of the process.
                seen_->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(os::thread::currentThreadId()));
                seen_->done.store(true);
            }
            return bytes;
        }

      private:
        std::shared_ptr<Seen> seen_; // the device keeps reading the probe after the test's body has returned
    };

    // What this system grants a thread of this process at the priority time-critical threads ask for.
    bool fifoGranted = false;
    // Tried on a short-lived thread so that the test's own scheduling stays unchanged; the join
    // makes the result readable afterwards.
    std::thread([&] {
        sched_param param{};
        param.sched_priority = 80;
        fifoGranted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    }).join();

    const auto shared = std::make_shared<Seen>();
    Seen& seen = *shared;
    BufferedDevice& device = makeDevice();
    Probe& probe = source<Probe>(shared);
    ASSERT_TRUE(manager.connect(&probe, &device));
    ASSERT_TRUE(eventually([&] { return seen.done.load(); }));
    // The buffer thread's name, as top -H shows it.
    EXPECT_STREQ(seen.name, "ALSA Buffer");
    EXPECT_TRUE(seen.audioThread);
    EXPECT_TRUE(seen.flushToZero);
    // Where the system refuses real-time scheduling, for instance to an ordinary user, the device
    // cannot have it either, so the demand drops to a nice value of 0 or below.
    if (fifoGranted)
        EXPECT_EQ(seen.policy, SCHED_FIFO);
    else
        EXPECT_LE(seen.nice, 0) << "never below normal priority";
}

// Configuration from two threads while the device plays: the handshake serves both, nothing deadlocks.
// A rate asked on one thread while a connection on another opens the closed device: whichever comes first, the device
// ends open at the rate asked (the connection asks none), never at the rate it read before the change.
TEST_F(BufferedDeviceTest, ARateAskedWhileAConnectionOpensTheDeviceIsTheRateItEndsAt)
{
    BufferedDevice& device = makeDevice();
    StepSource& step = source<StepSource>();
    // Many rounds give both orders of the two calls a chance to occur; the loop ends at the first
    // failure.
    for (int round = 0; round < 300 && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        // The device is closed at the start of a round, so this merely stores the old rate that a
        // late reader could wrongly open at.
        device.setSampleRate(44100);
        std::atomic<int> ready{0};
        // A start line for two threads: each adds itself and spins until the count is 2, so that
        // the rate change and the connection begin as close together as possible.
        const auto together = [&ready] {
            ready.fetch_add(1);
            while (ready.load() < 2)
                std::this_thread::yield();
        };
        std::thread asker([&] {
            together();
            device.setSampleRate(48000);
        });
        together();
        ASSERT_TRUE(manager.connect(&step, &device));
        // The checks wait for the rate change to return. If it came first, the connection opens at
        // 48000; if it came second, it reopens the device from 44100 to 48000.
        asker.join();
        EXPECT_EQ(device.state(), 2);
        EXPECT_EQ(device.sampleRate(), 48000);
        EXPECT_EQ(output(device).config().sampleRate, 48000);
        // Removing the sole connection closes the device, which the next round relies on.
        ASSERT_TRUE(manager.disconnect(&step, &device));
    }
}

TEST_F(BufferedDeviceTest, ConfigurationFromTwoThreadsWhilePlaying)
{
    BufferedDevice& device = makeDevice();
    StepSource& step = source<StepSource>();
    ASSERT_TRUE(manager.connect(&step, &device));
    std::thread settings([&] {
        for (int i = 0; i < 20; ++i) {
            // The last pass has i = 19, which is odd, so the sequence ends at 44100, the rate
            // checked at the end.
            device.setSampleRate(i % 2 == 0 ? 48000 : 44100);
            device.clearBuffer();
            (void)device.name();
        }
    });
    for (int i = 0; i < 20; ++i) {
        // Connections change on this thread alone, so both calls must succeed whatever the other
        // thread is doing; the loop ends connected, hence the final state of 2.
        ASSERT_TRUE(manager.disconnect(&step, &device));
        ASSERT_TRUE(manager.connect(&step, &device));
        int64_t play = 0;
        int64_t write = 0;
        // The values are not checked, since the rate changes move them; the call is there to run
        // alongside the reopening.
        device.positions(play, write);
    }
    settings.join();
    EXPECT_EQ(device.state(), 2);
    EXPECT_EQ(device.sampleRate(), 44100);
}

} // namespace
} // namespace engine::output::test
