// The low-latency device on a JACK server of the test's own (jackd with the dummy backend): the JACK process callback
// drives the period procedure, the output ports carry the mix, a period change is survived through the reset path,
// and the default device list shows the server.
#include "LowLatencyDeviceTestSupport.h"
#include "controllers/devices/JackPeer.h"
#include "engine/output/SoundDeviceManager.h"
#include "platform/audio/JackDriverBackend.h"
#include "platform/controllers/MidiPorts.h"
#include "support/JackRecorder.h"
#include "support/JackServer.h"
#include "support/WatchedJackBackend.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace engine::output::test
{
namespace
{

using kestro::test::JackRecorder;
using kestro::test::JackServer;
using kestro::test::WatchedJackBackend;
using ::testing::HasSubstr;

constexpr int64_t kRecorderCapacity = 44100 * 12;

// Sets an environment variable for a scope and puts back what it was.
class ScopedVariable
{
  public:
    ScopedVariable(const char* name, const std::string& value)
        : name_(name)
    {
        const char* saved = std::getenv(name);
        hadValue_ = saved != nullptr;
        previous_ = hadValue_ ? saved : "";
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (hadValue_)
            ::setenv(name_, previous_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    const char* name_;
    std::string previous_;
    bool hadValue_ = false;
};

// Holds the server so that it outlives the fixture's devices.
struct ServerHolder
{
    JackServer server{44100, 256};
};

class LowLatencyDeviceJackTest : public ServerHolder, public LowLatencyDeviceFixture
{
  protected:
    void SetUp() override
    {
        std::string why;
        if (!server.start(why))
            GTEST_SKIP() << "no JACK server could start here, so the JACK tests do not run: " << why;
    }

    // The device of the test's server, as the device list makes it.
    LowLatencyDevice& jackDevice()
    {
        auto jack = std::make_shared<platform::audio::JackDriverBackend>(std::vector<std::string>{server.name()});
        for (const platform::audio::DriverEntry& entry : jack->drivers()) {
            if (entry.id == server.name())
                return makeDevice(jack, entry);
        }
        throw std::logic_error("the test's server is not listed");
    }

    // The device of the test's server on a backend that counts its drivers, playing `sine`.
    LowLatencyDevice& playingDevice(SineStepSource*& sine)
    {
        auto jack = std::make_shared<WatchedJackBackend>(server.name());
        LowLatencyDevice& device = makeDevice(jack, jack->drivers().at(0));
        sine = &source<SineStepSource>();
        EXPECT_TRUE(manager.connect(sine, &device));
        return device;
    }
};

// What the recorder heard since its frame `from`: frames whose second channel carries the staircase (silence is
// skipped), each checked against the sine of its own frame on the first, and a run of staircase frames must ascend
// one by one. A late cycle (a loaded machine, a server without real-time priority) may repeat or drop a period for
// the recorder and makes the driver ask for a reset, and in the cycle in which JACK adds a connection the recorder
// may hear one port's period without the other's: such breaks are expected now and then, never in every period.
// The device's own faults show as wrong frames throughout, or as no long run of right ones.
struct Heard
{
    int64_t frames = 0;
    int64_t wrong = 0;      // frames that were wrong or out of order
    int64_t longestRun = 0; // the most consecutive right frames
    int64_t lastFrame = -1;
};

Heard listen(const JackRecorder& recorder, int64_t from)
{
    Heard heard;
    const int64_t n = recorder.recordedFrames();
    const float* sine = recorder.samples(0);
    const float* stair = recorder.samples(1);
    int64_t previous = -1;
    int64_t run = 0;
    for (int64_t i = from; i < n; ++i) {
        if (stair[i] <= 0.0f) {
            previous = -1;
            continue;
        }
        const int64_t frame = StepSource::frameOf(stair[i]);
        ++heard.frames;
        const bool wrong =
            std::fabs(sine[i] - SineStepSource::sineAt(frame)) > 1e-6f || (previous >= 0 && frame != previous + 1);
        heard.wrong += wrong ? 1 : 0;
        run = wrong ? 0 : run + 1;
        heard.longestRun = std::max(heard.longestRun, run);
        previous = frame;
        heard.lastFrame = frame;
    }
    return heard;
}

// Clean playing: a run of right frames of at least an eighth of a second, and nine in ten frames right.
void expectCleanPlaying(const Heard& heard)
{
    EXPECT_GE(heard.longestRun, 44100 / 8);
    EXPECT_LE(heard.wrong * 10, heard.frames) << heard.wrong << " of " << heard.frames << " frames were wrong";
}

// The device's output port `port` (from 0): "Kestro:out_<port + 1>", the name its client has on every server.
std::string deviceOutput(int port)
{
    return "Kestro:out_" + std::to_string(port + 1);
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text;
}

// Keeps the recorder connected to the device's ports (a reset makes a new client, whose ports JACK has not
// connected) until it has heard `frames` staircase frames since `from`. Counts the reconnections.
bool hear(JackRecorder& recorder, int64_t from, int64_t frames, int& reconnections)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (listen(recorder, from).frames < frames) {
        for (int port = 0; port < 2; ++port) {
            const std::string source = deviceOutput(port);
            if (!recorder.connected(source, "Kestro recorder:in_" + std::to_string(port + 1)) &&
                recorder.connect(source, port))
                ++reconnections;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(LowLatencyDeviceJackTest, TheProcessCallbackPlaysTheGraphIntoTheOutputPorts)
{
    LowLatencyDevice& device = jackDevice();
    EXPECT_EQ(device.name(), String("JACK: ") + String(server.name().c_str()));
    EXPECT_EQ(device.channels(), 2);
    EXPECT_EQ(device.bufferSize(), 256);
    EXPECT_EQ(device.sampleRate(), 44100);
    EXPECT_EQ(device.supportedFormats(), (std::vector<SupportedFormat>{{PCM_FLOAT, 44100}}));

    JackRecorder recorder(server.name(), 2, kRecorderCapacity);
    ASSERT_TRUE(recorder.ok());
    SineStepSource& sine = source<SineStepSource>();
    ASSERT_TRUE(manager.connect(&sine, &device));
    ASSERT_EQ(device.state(), 2);
    int reconnections = 0;
    ASSERT_TRUE(hear(recorder, 0, 44100 / 2, reconnections)) << "clock: " << device.clock().position();
    const Heard heard = listen(recorder, 0);
    expectCleanPlaying(heard);
    EXPECT_GT(device.clock().position(), heard.lastFrame) << "the clock counts what the periods pulled";

    ASSERT_TRUE(manager.disconnect(&sine, &device));
    EXPECT_EQ(device.state(), 0);
    EXPECT_FALSE(device.driverLoaded());
}

// The server changes its period (as a user with a patchbay would): the driver asks for a reset, the reset thread
// reopens with the new period, and the sine plays on.
TEST_F(LowLatencyDeviceJackTest, APeriodChangeIsSurvivedThroughTheResetPath)
{
    LowLatencyDevice& device = jackDevice();
    JackRecorder recorder(server.name(), 2, kRecorderCapacity);
    ASSERT_TRUE(recorder.ok());
    SineStepSource& sine = source<SineStepSource>();
    ASSERT_TRUE(manager.connect(&sine, &device));
    int reconnections = 0;
    ASSERT_TRUE(hear(recorder, 0, 44100 / 8, reconnections));
    const int64_t before = listen(recorder, 0).lastFrame;

    ASSERT_TRUE(recorder.setServerBufferSize(512));
    ASSERT_TRUE(eventually([&] { return device.bufferSize() == 512 && device.state() == 2; }, 10000))
        << "buffer size " << device.bufferSize() << ", state " << device.state();
    int32_t period = 0;
    EXPECT_EQ(device.periodFrames(period), 512);
    const int connected = reconnections;
    EXPECT_TRUE(eventually([&] { return recorder.connected("Kestro:out_1", "Kestro recorder:in_1"); }))
        << "the reset made the recorder's connections again";
    EXPECT_TRUE(eventually([&] { return recorder.connected("Kestro:out_2", "Kestro recorder:in_2"); }));

    const int64_t from = recorder.recordedFrames();
    ASSERT_TRUE(hear(recorder, from, 44100 / 4, reconnections)) << "playing resumes after the reset";
    const Heard heard = listen(recorder, from);
    EXPECT_GT(heard.lastFrame, before);
    expectCleanPlaying(heard);
    EXPECT_EQ(reconnections, connected);
}

// Late periods made on purpose (the process callback stalls for three periods, 50 times): the process lives, the
// device counts them, the client is never reopened, the connection another client made stays, and the output after
// each stall goes on with the stream instead of starting again after a silence.
TEST_F(LowLatencyDeviceJackTest, LatePeriodsAreCountedAndTheStreamGoesOnInTheSameClient)
{
    auto jack = std::make_shared<WatchedJackBackend>(server.name());
    LowLatencyDevice& device = makeDevice(jack, jack->drivers().at(0));
    JackRecorder recorder(server.name(), 2, kRecorderCapacity);
    ASSERT_TRUE(recorder.ok());
    SineStepSource& sine = source<SineStepSource>();
    ASSERT_TRUE(manager.connect(&sine, &device));
    int reconnections = 0;
    ASSERT_TRUE(hear(recorder, 0, 44100 / 8, reconnections));
    const int created = jack->created();
    const uint64_t counted = device.underrunCount();
    const int64_t from = recorder.recordedFrames();
    const int64_t before = listen(recorder, 0).lastFrame;

    for (int stall = 0; stall < 50; ++stall) {
        jack->last()->stallNextCycle(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(eventually([&] { return device.underrunCount() - counted >= 50; }))
        << "counted " << device.underrunCount() - counted << " of 50 stalls, the server reported " << recorder.xruns();
    EXPECT_EQ(jack->created(), created) << "the client was reopened";
    EXPECT_EQ(device.state(), 2);
    EXPECT_FALSE(device.recovering());
    EXPECT_TRUE(recorder.connected("Kestro:out_1", "Kestro recorder:in_1"));
    EXPECT_TRUE(recorder.connected("Kestro:out_2", "Kestro recorder:in_2"));

    const int64_t more = recorder.recordedFrames() + 44100 / 8;
    ASSERT_TRUE(recorder.waitForFrames(more));
    const Heard heard = listen(recorder, from);
    EXPECT_GT(heard.lastFrame, before + 44100 / 2) << "the stream went on";
    // A stall delays the period; it never turns into a run of silence (a reopened client would leave 20-60 ms).
    EXPECT_LE(recorder.longestSilence(from), 256) << "frames";
    EXPECT_LE(heard.wrong * 10, heard.frames) << heard.wrong << " of " << heard.frames << " frames were wrong";
}

// The server goes away and comes back: the device tries again, with pauses, until it plays on the new server.
TEST_F(LowLatencyDeviceJackTest, AServerThatComesBackIsPlayedAgain)
{
    auto jack = std::make_shared<WatchedJackBackend>(server.name());
    LowLatencyDevice& device = makeDevice(jack, jack->drivers().at(0));
    SineStepSource& sine = source<SineStepSource>();
    ASSERT_TRUE(manager.connect(&sine, &device));
    ASSERT_TRUE(eventually([&] { return device.clock().position() > 4096; }));

    server.stop();
    ASSERT_TRUE(eventually([&] { return device.recovering(); }));
    EXPECT_EQ(device.state(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const int tries = jack->created();

    std::string why;
    ASSERT_TRUE(server.start(why)) << why;
    ASSERT_TRUE(eventually([&] { return device.state() == 2 && !device.recovering(); }, 15000));
    EXPECT_GT(jack->created(), tries);
    JackRecorder recorder(server.name(), 2, kRecorderCapacity);
    ASSERT_TRUE(recorder.ok());
    int reconnections = 0;
    // What the failure says tells a device that went quiet from a recorder that heard nothing.
    ASSERT_TRUE(hear(recorder, 0, 44100 / 4, reconnections))
        << "playing on the server that came back: heard " << listen(recorder, 0).frames << " of "
        << recorder.recordedFrames() << " recorded frames, " << reconnections << " reconnections, " << recorder.xruns()
        << " late cycles, device state " << device.state() << (device.recovering() ? " recovering" : "") << ", "
        << jack->created() - tries << " clients since the restart; output ports: " << joined(recorder.outputPorts());
    const Heard heard = listen(recorder, 0);
    EXPECT_LE(heard.wrong * 10, heard.frames) << heard.wrong << " of " << heard.frames << " frames were wrong";
}

// A server killed under a playing device tells its clients nothing of its own. Whether the user closes at once or
// after the device reported the loss ("JACK server stopped"), the close and the move of the sound to another output
// finish within 2 s. The timings go to the test's output.
TEST_F(LowLatencyDeviceJackTest, AKilledServerLetsTheSoundMoveToAnotherOutputWithinTwoSeconds)
{
    using Clock = std::chrono::steady_clock;
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    for (const bool waitForReport : {false, true}) {
        SCOPED_TRACE(waitForReport ? "closed after the device reported the loss" : "closed at once");
        std::string why;
        ASSERT_TRUE(server.start(why)) << why;
        LowLatencyDevice& device = jackDevice();
        platform::audio::VirtualDriverConfig config;
        config.preferredSize = 256;
        const std::string otherName = waitForReport ? "Other after report" : "Other at once";
        LowLatencyDevice& other = makeDevice(otherName, config);
        SineStepSource& sine = source<SineStepSource>();
        ASSERT_TRUE(manager.connect(&sine, &device));
        ASSERT_TRUE(eventually([&] { return device.clock().position() > 4096; }));

        LogCapture log;
        server.kill();
        const Clock::time_point killed = Clock::now();
        Clock::time_point reported = killed;
        if (waitForReport) {
            ASSERT_TRUE(eventually([&] { return device.recovering(); }));
            reported = Clock::now();
        }
        const Clock::time_point closing = Clock::now();
        ASSERT_TRUE(manager.disconnect(&sine, &device));
        const Clock::time_point closed = Clock::now();
        ASSERT_TRUE(manager.connect(&sine, &other));
        const Clock::time_point moved = Clock::now();

        EXPECT_EQ(device.state(), 0);
        EXPECT_FALSE(device.recovering()) << "the user's close ends the retries";
        EXPECT_EQ(other.state(), 2);
        EXPECT_LT(ms(closed - closing), 2000) << "closing the device";
        EXPECT_LT(ms(moved - closing), 2000) << "closing and playing on the other output";
        ASSERT_TRUE(fire(otherName, 8));
        double peak = 0;
        for (float sample : floatsOf(driver(otherName)->recording(0)))
            peak = std::max(peak, static_cast<double>(std::abs(sample)));
        EXPECT_GT(peak, 0.4) << "the other output plays";
        if (waitForReport) {
            EXPECT_THAT(log.text(), HasSubstr(server.name() + ": JACK server stopped"));
        }
        std::cout << "[ timing ] " << (waitForReport ? "after the report" : "at once") << ": loss reported after "
                  << ms(reported - killed) << " ms, close " << ms(closed - closing) << " ms, on the other output after "
                  << ms(moved - closing) << " ms\n";
        ASSERT_TRUE(manager.disconnect(&sine, &other));
    }
}

// The server stops and starts again 20 times while the device plays on it and a JACK MIDI port of the program's MIDI
// backend is open on it, in one process: the device retries (opening clients) while MIDI ports and the backend's
// listing client come and go. Nothing crashes, and after each start the sound and the MIDI are back.
TEST_F(LowLatencyDeviceJackTest, RestartsUnderTheDeviceAndAMidiPortNeverCrash)
{
    constexpr int kRestarts = 20;
    const ScopedVariable defaultServer("JACK_DEFAULT_SERVER", server.name());
    platform::controllers::MidiBackendIf& midi = platform::controllers::systemMidiBackend();
    SineStepSource* sine = nullptr;
    LowLatencyDevice& device = playingDevice(sine);

    const std::string port = "Kestro Restart Peer:ctrl out";
    for (int round = 0; round < kRestarts && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(eventually([&] { return device.state() == 2 && !device.recovering(); }, 15000));
        const int64_t before = device.clock().position();
        ASSERT_TRUE(eventually([&] { return device.clock().position() > before + 2048; })) << "sound is back";

        std::atomic<int> heard{0};
        {
            kestro::test::JackPeer peer;
            ASSERT_TRUE(peer.open(server.name(), "Kestro Restart Peer"));
            ASSERT_TRUE(eventually([&] {
                for (const platform::controllers::MidiPortInfo& info : midi.inputs())
                    if (info.name == port)
                        return true;
                return false;
            }));
            std::unique_ptr<platform::controllers::MidiInputPortIf> input =
                midi.openInput("jack:" + port, [&heard](const uint8_t*, size_t) { heard.fetch_add(1); });
            ASSERT_NE(input, nullptr);
            // JACK connects the ports a moment after they open: notes go until one arrives.
            ASSERT_TRUE(eventually([&] {
                peer.play({0x90, 60, 100});
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return heard.load() > 0;
            })) << "MIDI is back";

            server.stop();
            // While the device retries, the MIDI side lists and opens (clients come and go on the dead server).
            ASSERT_TRUE(eventually([&] { return device.recovering(); }));
            for (int i = 0; i < 5; ++i) {
                (void)midi.inputs();
                (void)midi.openInput("jack:" + port, [](const uint8_t*, size_t) {});
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        } // the input and the peer close on the dead server
        std::string why;
        ASSERT_TRUE(server.start(why)) << why;
    }
    ASSERT_TRUE(eventually([&] { return device.state() == 2 && !device.recovering(); }, 15000));
    ASSERT_TRUE(manager.disconnect(sine, &device));
}

// The full names of the program's ports on the server ("Kestro...:..."), sorted.
std::vector<std::string> ownPorts(const std::string& server)
{
    std::vector<std::string> names;
    jack_client_t* client = platform::audio::openJackClient("Port lister", server, nullptr);
    if (client == nullptr)
        return names;
    if (const char** ports = jack_get_ports(client, nullptr, nullptr, 0)) {
        for (const char** p = ports; *p != nullptr; ++p)
            if (std::string(*p).rfind("Kestro", 0) == 0)
                names.emplace_back(*p);
        jack_free(ports);
    }
    (void)platform::audio::closeJackClient(client, server);
    std::sort(names.begin(), names.end());
    return names;
}

// A user's patchbay, session manager or jack_connect script addresses the program's clients by name. With the sound
// device playing and a controller's JACK MIDI input and output open, the server is restarted 10 times, the device
// recovering on its own or (every other time) opened again after the controller's ports: every client comes back
// under its own name, whichever opened first.
TEST_F(LowLatencyDeviceJackTest, TheClientsKeepTheirNamesAcrossServerRestarts)
{
    constexpr int kRestarts = 10;
    const ScopedVariable defaultServer("JACK_DEFAULT_SERVER", server.name());
    platform::controllers::MidiBackendIf& midi = platform::controllers::systemMidiBackend();
    SineStepSource* sine = nullptr;
    LowLatencyDevice& device = playingDevice(sine);

    const std::vector<std::string> expected = {"Kestro in Names Peer/ctrl out:Kestro in",
                                               "Kestro out Names Peer/lights in:Kestro out", "Kestro:out_1",
                                               "Kestro:out_2"};
    const auto listed = [&](const std::string& name, bool input) {
        for (const platform::controllers::MidiPortInfo& info : input ? midi.inputs() : midi.outputs())
            if (info.name == name)
                return true;
        return false;
    };
    for (int round = 0; round <= kRestarts && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        const bool midiFirst = round % 2 == 1;
        kestro::test::JackPeer peer;
        ASSERT_TRUE(peer.open(server.name(), "Names Peer"));
        std::unique_ptr<platform::controllers::MidiInputPortIf> input;
        std::unique_ptr<platform::controllers::MidiOutputPortIf> output;
        const auto openMidi = [&] {
            ASSERT_TRUE(eventually(
                [&] { return listed("Names Peer:ctrl out", true) && listed("Names Peer:lights in", false); }));
            input = midi.openInput("jack:Names Peer:ctrl out", [](const uint8_t*, size_t) {});
            output = midi.openOutput("jack:Names Peer:lights in");
            ASSERT_NE(input, nullptr);
            ASSERT_NE(output, nullptr);
        };
        if (midiFirst) {
            openMidi();
            ASSERT_TRUE(manager.connect(sine, &device));
        }
        ASSERT_TRUE(eventually([&] { return device.state() == 2 && !device.recovering(); }, 15000));
        if (!midiFirst)
            openMidi();
        if (HasFailure())
            break;

        EXPECT_EQ(ownPorts(server.name()), expected)
            << (midiFirst ? "the controller's ports opened first" : "the sound device opened first");

        if (round == kRestarts)
            break;
        // Every other time the device is closed before the server goes, and opens after the controller's ports on the
        // new server; else it stays open and recovers on its own.
        if (!midiFirst) {
            ASSERT_TRUE(manager.disconnect(sine, &device));
        }
        // The controller's side closes while the server runs: libjack can crash closing a client of a server that
        // went away once another took its name.
        input.reset();
        output.reset();
        peer.close();
        server.stop();
        std::string why;
        ASSERT_TRUE(server.start(why)) << why;
    }
    ASSERT_TRUE(manager.disconnect(sine, &device));
}

TEST_F(LowLatencyDeviceJackTest, AJackServerHasNoControlPanel)
{
    LowLatencyDevice& device = jackDevice();
    LogCapture log;
    EXPECT_EQ(device.openControlPanel(), 0);
    // The panel's runner logs, then the closer thread reaps it and releases the driver the panel loaded.
    ASSERT_TRUE(eventually([&] { return !device.driverLoaded(); }));
    EXPECT_THAT(log.text(), HasSubstr("the driver has no control panel (a JACK server has none): " + server.name()));
    EXPECT_EQ(device.state(), 0);
}

// The process-wide list's default enumerator makes one device per reachable server, ahead of the ALSA outputs.
TEST_F(LowLatencyDeviceJackTest, TheDefaultDeviceListShowsTheServerFirst)
{
    std::vector<SoundDeviceIf*> list;
    {
        const ScopedVariable servers("KESTRO_JACK_SERVERS", server.name());
        SoundDeviceManager devices; // as SoundDeviceManager::instance() makes it
        devices.getDevices(list);
    }

    const String expected = String("JACK: ") + String(server.name().c_str());
    const auto ours = std::find_if(list.begin(), list.end(), [&](SoundDeviceIf* d) { return d->name() == expected; });
    ASSERT_NE(ours, list.end());
    EXPECT_EQ((*ours)->deviceType(), 2);
    EXPECT_EQ((*ours)->channels(), 2);
    const auto firstBuffered =
        std::find_if(list.begin(), list.end(), [](SoundDeviceIf* d) { return d->deviceType() == 1; });
    EXPECT_LT(ours, firstBuffered) << "low-latency devices come first";
}

} // namespace
} // namespace engine::output::test
