// Prints the time from a controller message entering the program to the mixer's crossfader value changed in the
// engine (the crossfader effect's own value), through the whole road: the device's MIDI In thread, the mapper, the
// mixer's device list and options, and the mixer gear.
// - virtual: 10,000 control changes delivered to a virtual MIDI port while the GUI thread blocks for 100 ms at a time
//   (median, 99th percentile, largest; target median <= 1 ms, 99th <= 2 ms);
// - JACK: 2,000 control changes played by a peer client on a private dummy JACK server at 256 frames, the time taken
//   from the moment the peer queued the message (median, 99th percentile, largest; target median <= one period +
//   1 ms), and how many a late cycle lost (sent again, not timed). Skipped, saying why, when no server starts here.
// The exit code is 0 when every target is met.

#include "../tests/controllers/devices/JackPeer.h"
#include "../tests/mappingui/FakeDeviceManager.h"
#include "../tests/mixer/PrivateEngine.h"
#include "BenchFolder.h"
#include "Figures.h"

#include "controllers/devices/ControllerDevice.h"
#include "controllers/devices/ControllerManager.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/Mapping.h"
#include "controllers/mapping/MappingManager.h"
#include "controllers/mapping/WheelMode.h"
#include "engine/fx/ParameterRecords.h"
#include "mappingui/DeviceListModel.h"
#include "mixer/MixerGear.h"
#include "platform/controllers/VirtualHidBackend.h"
#include "platform/controllers/VirtualMidiBackend.h"
#include "workspace/GearOptions.h"

#include <QGuiApplication>
#include <QSettings>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

using kestro::bench::BenchFolder;
using kestro::bench::Figures;
using kestro::bench::figuresOf;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr int kVirtualRounds = 10000;
constexpr int kJackRounds = 2000;
constexpr int kJackPeriod = 256;
constexpr int kJackRate = 44100;
constexpr auto kGuiBlock = std::chrono::milliseconds(100);
constexpr auto kGiveUp = std::chrono::milliseconds(250);

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Control 7 on channel 1 as the crossfader of the first mixer.
void mapCrossfader(os::mapping::MappingManager& mappings, const char* device)
{
    os::mapping::MidiControlChange cc;
    cc.action = os::mapping::ACTION_CROSSFADER;
    cc.msb = {11, 1, 7, 0, 0};
    cc.wheelMode = os::mapping::WHEELMODE_ABSOLUTE;
    cc.steps = 1;
    cc.ticks = 1;
    cc.to = 127;
    cc.max = 127;
    mappings.getMapping(String(device), String("default"))
        ->setControl(os::mapping::Control(cc, false), os::mapping::MAPSUBMAP_MIXER, 0);
}

// A mixer gear on a private engine whose device list holds the given devices; the crossfader effect is kept to read
// its value from another thread.
class MixerUnderTest
{
  public:
    MixerUnderTest(os::hid::HidManagerIf& devices, os::mapping::MappingManager& mappings)
    {
        MixerGear::Services services;
        services.engine = kestro::test::privateEngine(&connections_, &registry_);
        auto make = services.engine.makeEffect;
        services.engine.makeEffect = [this, make](const String& name) {
            engine::fx::AudioEffectIf* effect = make(name);
            // The first one is the crossfader; the headphones' mix is another.
            if (name == String("CrossFader") && crossfader_ == nullptr)
                crossfader_ = effect;
            return effect;
        };
        services.makeDeviceListModel = [&devices, &mappings](MidilearnStateCallbackIf* learnState,
                                                             os::mapping::ActionCallbackIf* actions,
                                                             os::mapping::LearningStatusCallbackIf* learningStatus,
                                                             int section, int typeIndex) -> DeviceListModelIf* {
            return new DeviceListModel(nullptr, learnState, actions, learningStatus, section, typeIndex, &devices,
                                       &mappings);
        };
        gear_ = std::make_unique<MixerGear>(0, nullptr, nullptr, services);
        gear_->loadSettings();
        gear_->initialize();
        gear_->options()->loadControllerSelection();
        if (crossfader_ != nullptr)
            pan_ = crossfader_->getParameter(String("Pan"));
    }
    ~MixerUnderTest() { gear_.reset(); }
    MixerUnderTest(const MixerUnderTest&) = delete;
    MixerUnderTest& operator=(const MixerUnderTest&) = delete;

    [[nodiscard]] bool ready() const { return crossfader_ != nullptr; }
    // Any thread: the engine's crossfader position.
    double crossfader()
    {
        crossfader_->getParameter(pan_);
        return engine::fx::records::numberOf(pan_);
    }

  private:
    ConnectionManager connections_;
    SourceGearRegistry registry_;
    engine::fx::AudioEffectIf* crossfader_ = nullptr;
    EffectParameter pan_;
    std::unique_ptr<MixerGear> gear_;
};

// Sends the messages on a thread of its own while the GUI thread blocks for 100 ms at a time between event passes;
// each round's time runs from send() until the crossfader shows the value. A message that has not arrived after
// 250 ms counts as lost (JACK drops what a late cycle carried), is sent again until it arrives and leaves no time.
// Empty when the road never opened or a message could not be brought through at all.
struct Measured
{
    std::vector<double> times;
    int lost = 0;
};

Measured measure(MixerUnderTest& mixer, int rounds, const std::function<void(uint8_t)>& send)
{
    Measured result;
    result.times.reserve(static_cast<size_t>(rounds));
    std::atomic<bool> done{false};
    bool failed = false;
    const auto arrives = [&](double wanted, Clock::duration within) {
        const auto start = Clock::now();
        while (std::abs(mixer.crossfader() - wanted) > 1e-6) {
            if (Clock::now() - start > within)
                return false;
        }
        return true;
    };
    // Sends the value until the engine shows it, for at most 10 s.
    const auto bringThrough = [&](uint8_t value, double wanted) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            send(value);
            if (arrives(wanted, std::chrono::milliseconds(50)))
                return true;
        }
        return false;
    };
    std::thread sender([&] {
        // A fader's first move only shows where it stands; a JACK connection is made a little after the port opens.
        send(64);
        failed = !bringThrough(0, 0.0);
        for (int i = 0; i < rounds && !failed; ++i) {
            const uint8_t value = i % 2 == 0 ? 127 : 0;
            const double wanted = value == 0 ? 0.0 : 1.0;
            const auto start = Clock::now();
            send(value);
            if (arrives(wanted, kGiveUp)) {
                result.times.push_back(ms(Clock::now() - start));
                continue;
            }
            ++result.lost;
            failed = !bringThrough(value, wanted);
        }
        done.store(true);
    });
    while (!done.load()) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(kGuiBlock);
    }
    sender.join();
    if (failed)
        result.times.clear();
    return result;
}

void print(const char* what, const Measured& m)
{
    if (m.times.empty()) {
        std::printf("%s: the messages did not reach the engine\n", what);
        return;
    }
    const Figures f = figuresOf(m.times);
    std::printf("%s: %zu messages, median %.3f ms, 99th percentile %.3f ms, max %.3f ms; %d lost\n", what,
                m.times.size(), f.median, f.p99, f.max, m.lost);
}

bool virtualRoad(os::mapping::MappingManager& mappings)
{
    platform::controllers::VirtualMidiBackend midi;
    const std::string input = midi.addInput("Bench Ctrl");
    midi.addOutput("Bench Ctrl");
    mapCrossfader(mappings, "Bench Ctrl");
    os::hid::ControllerDevice device(false, &midi, nullptr, &mappings);
    device.setPath(String("Bench Ctrl"));
    device.setProductName(String("Bench Ctrl"));
    device.setPortIdentity(input);
    kestro::test::FakeDeviceManager devices;
    devices.add(&device, false);
    MixerUnderTest mixer(devices, mappings);
    if (!mixer.ready() || !device.started()) {
        std::printf("virtual: the mixer or the controller did not start\n");
        return false;
    }
    const Measured m = measure(mixer, kVirtualRounds, [&](uint8_t value) { midi.deliver(input, {0xB0, 7, value}); });
    print("virtual MIDI, GUI thread blocking 100 ms at a time", m);
    if (m.times.empty() || m.lost > 0)
        return false;
    const Figures f = figuresOf(m.times);
    return f.median <= 1.0 && f.p99 <= 2.0;
}

bool jackRoad(os::mapping::MappingManager& mappings, bool& skipped)
{
    kestro::test::JackServer server(kJackRate, kJackPeriod);
    std::string why;
    if (!server.start(why)) {
        std::printf("JACK MIDI: skipped, no server here: %s\n", why.c_str());
        skipped = true;
        return true;
    }
    ::setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
    kestro::test::JackPeer peer;
    if (!peer.open(server.name(), "Bench Ctrl")) {
        std::printf("JACK MIDI: the peer did not open\n");
        return false;
    }
    const char* port = "Bench Ctrl:ctrl out";
    mapCrossfader(mappings, port);
    platform::controllers::VirtualHidBackend hid;
    os::hid::ControllerManager::Setup setup;
    setup.midi = &platform::controllers::systemMidiBackend();
    setup.hid = &hid;
    setup.mappings = &mappings;
    setup.pollIntervalMs = 3600 * 1000;
    os::hid::ControllerManager devices(setup);
    devices.start();
    Measured m;
    {
        // The gear goes before the manager closes the devices, as at the program's end.
        MixerUnderTest mixer(devices, mappings);
        if (!mixer.ready()) {
            std::printf("JACK MIDI: the mixer did not start\n");
        } else {
            m = measure(mixer, kJackRounds, [&](uint8_t value) { peer.play({0xB0, 7, value}); });
        }
    }
    devices.stop();
    const double period = 1000.0 * kJackPeriod / kJackRate;
    char what[128];
    std::snprintf(what, sizeof what, "JACK MIDI at %d frames (period %.2f ms), GUI thread blocking", kJackPeriod, period);
    print(what, m);
    return !m.times.empty() && figuresOf(m.times).median <= period + 1.0;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    BenchFolder folder("kestro-controller-latency");
    if (folder.path().empty())
        return 1;
    QCoreApplication::setOrganizationName(QStringLiteral("Quintar"));
    QCoreApplication::setApplicationName(QStringLiteral("KestroBench"));
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QString::fromStdString(folder.path()));
    std::filesystem::create_directories(folder.file("mappings"));
    std::filesystem::create_directories(folder.file("devices"));
    os::mapping::MappingManager mappings(String(folder.path().c_str()));

    const bool virtualMet = virtualRoad(mappings);
    bool skipped = false;
    const bool jackMet = jackRoad(mappings, skipped);
    std::printf("targets %s\n", virtualMet && jackMet ? "met" : "missed");
    return virtualMet && jackMet ? 0 : 1;
}
