// A controller plays a deck and the mixer over JACK MIDI: a peer client on a private test server is the controller,
// the device manager finds its port, the deck's and the mixer's options choose it at start, and its notes and
// controls reach the gears while the deck's lights and the faders' echoes come back to the peer. Learning a control
// through the mixer or the deck ends in the user's hand-written mapping file with the next save, its comments kept;
// a controller unplugged and plugged in again shows the playing deck's light; a cut system exclusive message deafens
// nothing.

#include "../mixer/PrivateEngine.h"
#include "DeckFixture.h"
#include "controllers/devices/DeviceTestSupport.h"
#include "controllers/devices/JackPeer.h"
#include "controllers/mapping/MappingTestSupport.h"

#include "controllers/devices/ControllerDevice.h"
#include "controllers/devices/ControllerManager.h"
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/LightAnimationPlayer.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/Mapping.h"
#include "mappingui/DeviceListModel.h"
#include "mappingui/MidiActivityListModel.h"
#include "mixer/MixerGear.h"
#include "mixer/MixerModel.h"
#include "platform/controllers/VirtualHidBackend.h"
#include "workspace/GearOptions.h"

#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace kestro::test
{
namespace
{

using os::mapping::Control;
using Clock = std::chrono::steady_clock;

constexpr const char* kPeer = "Kestro Test Ctrl";
constexpr const char* kPort = "Kestro Test Ctrl:ctrl out";
// What the program's main window gives its save timer.
constexpr int kSaveIntervalMs = 2000;
// What the user wrote into the mapping file by hand, besides its bindings.
constexpr const char* kUsersComments[] = {"<!-- my controller, set up by hand -->", "<!-- the decks and the mixer -->",
                                          "<!-- more to come -->"};

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Control playToggle()
{
    os::mapping::MidiButton part;
    part.action = os::mapping::ACTION_PLAY;
    part.buttonType = os::mapping::MidiButton::TOGGLE;
    // A button that sends the same note for on and off: each press turns it over.
    part.downDown = {9, 1, 36, 127, 0};
    part.upDown = {9, 1, 36, 127, 0};
    return Control(part, false);
}

class ControllerRoad : public DeckFixture
{
  protected:
    void SetUp() override
    {
        std::string why;
        if (!server.start(why))
            GTEST_SKIP() << "no JACK server here: " << why;
        serverSet_ = true;
        const char* previous = std::getenv("JACK_DEFAULT_SERVER");
        hadServer_ = previous != nullptr;
        previousServer_ = hadServer_ ? previous : "";
        ::setenv("JACK_DEFAULT_SERVER", server.name().c_str(), 1);
        ASSERT_TRUE(peer.open(server.name(), kPeer));

        // The controller's mapping file, there before the program first uses it: note 36 plays deck 1, control 7
        // is the crossfader, and the user's comments among them.
        mappingFile = data.manager.mappingFilePath(String(kPort), String("default")).c_str();
        {
            std::filesystem::create_directories(std::filesystem::path(mappingFile).parent_path());
            os::mapping::Mapping written(String(mappingFile.c_str()), String(kPort), String("default"));
            written.setControl(playToggle(), os::mapping::MAPSUBMAP_PLAYER, 0);
            written.setControl(fader(7, os::mapping::ACTION_CROSSFADER, os::mapping::WHEELMODE_ABSOLUTE),
                               os::mapping::MAPSUBMAP_MIXER, 0);
            ASSERT_TRUE(written.save(true));
        }
        std::string text = fileText(mappingFile);
        const size_t declared = text.find("?>\n");
        const size_t firstSubmap = text.find("<submap");
        const size_t end = text.rfind("</mapping>");
        ASSERT_TRUE(declared != std::string::npos && firstSubmap != std::string::npos && end != std::string::npos)
            << text;
        text.insert(end, std::string("  ") + kUsersComments[2] + "\n");
        text.insert(firstSubmap, std::string(kUsersComments[1]) + "\n  ");
        text.insert(declared + 3, std::string(kUsersComments[0]) + "\n");
        std::ofstream(mappingFile, std::ios::binary | std::ios::trunc) << text;
        ASSERT_NE(data.manager.getMapping(String(kPort), String("default")), nullptr);

        os::hid::ControllerManager::Setup setup;
        setup.midi = &platform::controllers::systemMidiBackend();
        setup.hid = &hid;
        setup.mappings = &data.manager;
        devices = std::make_unique<os::hid::ControllerManager>(setup);
        devices->start();
        ASSERT_TRUE(pump([&] { return listed(); })) << "the peer's port is a controller";

        // The deck and the mixer over the real device list.
        device.reset();
        gear.reset();
        gear = makeControlledDeck();
        device = std::make_unique<engine::timeline::test::FakeDevice>(deck());
        MixerGear::Services services;
        services.engine = privateEngine(&manager, &registry);
        services.makeDeviceListModel = maker();
        mixer = std::make_unique<MixerGear>(0, nullptr, nullptr, services);
        mixer->loadSettings();
        mixer->initialize();
        GearOptions::setActivitySink([this](const os::mapping::MidiLayeredActionMessage& message) {
            activity.insert(message);
            {
                std::lock_guard guard(arrivedLock);
                arrived.push_back({message.command, message.note, message.value});
            }
            activityCount.fetch_add(1);
        });
        QObject::connect(&saveTimer, &QTimer::timeout, &saveTimer, [this] { data.manager.saveChanged(); });
        saveTimer.start(kSaveIntervalMs);
        settle();
    }
    void TearDown() override
    {
        GearOptions::setActivitySink({});
        saveTimer.stop();
        mixer.reset();
        device.reset();
        gear.reset();
        if (devices)
            devices->stop();
        devices.reset();
        if (!serverSet_)
            return;
        if (hadServer_)
            ::setenv("JACK_DEFAULT_SERVER", previousServer_.c_str(), 1);
        else
            ::unsetenv("JACK_DEFAULT_SERVER");
    }

    DeviceListModelMaker maker()
    {
        return [this](MidilearnStateCallbackIf* learnState, os::mapping::ActionCallbackIf* actions,
                      os::mapping::LearningStatusCallbackIf* learningStatus, int section,
                      int typeIndex) -> DeviceListModelIf* {
            return new DeviceListModel(nullptr, learnState, actions, learningStatus, section, typeIndex, devices.get(),
                                       &data.manager);
        };
    }
    std::unique_ptr<PlayerGear> makeControlledDeck()
    {
        PlayerGear::Services services;
        services.connections = &manager;
        services.cache = cache.get();
        services.registry = &registry;
        services.library = library;
        services.makeDeviceListModel = maker();
        auto made = std::make_unique<PlayerGear>(0, nullptr, nullptr, nullptr, services);
        made->setWindowFace(&window);
        made->loadSettings();
        made->initialize();
        return made;
    }
    bool listed()
    {
        devices->lockDevices();
        bool found = false;
        for (os::hid::HidDeviceIf* d : devices->devices())
            found = found || d->productName() == String(kPort);
        devices->unlockDevices();
        return found;
    }
    // JACK makes a connection a little after a port opens, and what is sent before is lost: the road is open once
    // a note the mapping does not bind shows as activity.
    [[nodiscard]] bool openRoad()
    {
        const int seen = activityCount.load();
        for (int attempt = 0; attempt < 100; ++attempt) {
            peer.play({0x90, 100, 127});
            const auto until = Clock::now() + std::chrono::milliseconds(100);
            while (Clock::now() < until) {
                QCoreApplication::processEvents();
                if (activityCount.load() > seen)
                    return true;
            }
        }
        return false;
    }
    // What the peer got from `from` on, and how many cycles ran late: a failure's account.
    std::string gotSince(size_t from)
    {
        std::ostringstream out;
        out << "the peer got [";
        const auto received = peer.received();
        for (size_t i = from; i < received.size(); ++i) {
            for (uint8_t b : received[i])
                out << ' ' << int(b);
            out << ';';
        }
        out << " ] with " << peer.xruns() << " late cycles";
        return out.str();
    }
    bool peerGot(const Bytes& bytes, size_t from)
    {
        const auto received = peer.received();
        return std::find(received.begin() + static_cast<std::ptrdiff_t>(std::min(from, received.size())),
                         received.end(), bytes) != received.end();
    }
    size_t arrivedCount()
    {
        std::lock_guard guard(arrivedLock);
        return arrived.size();
    }
    // Whether the program reported the message as activity since the `from`th report.
    bool arrivedSince(const Bytes& bytes, size_t from)
    {
        const std::array<int, 3> sent{bytes[0] >> 4, bytes[1], bytes[2]};
        std::lock_guard guard(arrivedLock);
        return std::find(arrived.begin() + static_cast<std::ptrdiff_t>(std::min(from, arrived.size())), arrived.end(),
                         sent) != arrived.end();
    }
    // Plays the message and runs the GUI thread until the condition holds. JACK drops what is played in a cycle the
    // server runs late, which a loaded test machine makes now and then: a message the program has not seen within a
    // few seconds is played again; one it saw is not (a toggle would turn back).
    void playUntil(const Bytes& bytes, const std::function<bool()>& condition)
    {
        const std::string what = "after playing " + std::to_string(bytes[0]) + ' ' + std::to_string(bytes[1]) + ' ' +
                                 std::to_string(bytes[2]);
        for (int attempt = 0; attempt < 6; ++attempt) {
            const size_t from = arrivedCount();
            peer.play(bytes);
            const auto until = Clock::now() + std::chrono::seconds(3);
            while (Clock::now() < until) {
                QCoreApplication::processEvents();
                if (condition())
                    return;
                if (arrivedSince(bytes, from)) {
                    EXPECT_TRUE(pump(condition)) << what << ": it arrived; " << peer.xruns() << " late cycles";
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ADD_FAILURE() << what << ": it never arrived; " << peer.xruns() << " late cycles";
    }
    // Plays the play button's release until the program has read it. A release lost (in a cycle JACK ran late, or with
    // a port closed before the program read it) leaves the toggle held, and it takes no press until it is released.
    void release()
    {
        const size_t from = arrivedCount();
        playUntil({0x90, 36, 0}, [&] { return arrivedSince({0x90, 36, 0}, from); });
    }
    [[nodiscard]] QString activityTexts() const
    {
        QStringList texts;
        for (int row = 0; row < activity.rowCount(); ++row)
            texts.append(activity.data(activity.index(row, 0), 38).toString());
        return texts.join(QLatin1Char('|'));
    }

    JackServer server{44100, kMidiTestPeriod};
    JackPeer peer;
    std::string mappingFile;
    DeviceData data;
    platform::controllers::VirtualHidBackend hid;
    os::mapping::LightAnimationPlayer lights;
    std::unique_ptr<os::hid::ControllerManager> devices;
    std::unique_ptr<MixerGear> mixer;
    MidiActivityListModel activity;
    std::atomic<int> activityCount{0}; // messages reported as activity (the list keeps only the latest)
    std::mutex arrivedLock;
    std::vector<std::array<int, 3>> arrived; // each reported message's command, note and value
    QTimer saveTimer;

  private:
    bool serverSet_ = false;
    bool hadServer_ = false;
    std::string previousServer_;
};

TEST_F(ControllerRoad, APeerControllerPlaysTheDeckAndTheCrossfaderAndGetsTheLightsBack)
{
    loadOne(30 * 44100);
    gear->options()->loadControllerSelection();
    mixer->options()->loadControllerSelection();
    ASSERT_EQ(gear->options()->deviceListModel()->rowNames(), QStringList{kPort});
    ASSERT_TRUE(openRoad());

    // First press: the deck starts and the play button lights.
    size_t before = peer.received().size();
    // How long the road takes is measured by bench/ControllerLatency (on a machine left alone), not here.
    playUntil({0x90, 36, 127}, [&] { return gear->isPlaying(); });
    release(); // a note on without velocity
    EXPECT_TRUE(pump([&] {
        return peerGot({0x90, 36, 127}, before);
    })) << "the echo of a playing deck; "
        << gotSince(before);

    // Second press: it stops, and the play button blinks (lit after 250 ms, dark after 500 ms).
    before = peer.received().size();
    playUntil({0x90, 36, 127}, [&] { return !gear->isPlaying(); });
    peer.play({0x90, 36, 0});
    EXPECT_TRUE(pump([&] { return peerGot({0x90, 36, 0}, before); }));

    // The crossfader: its first move acts, and it echoes where it stands (64 as 64, not as "full").
    ASSERT_NE(mixer->model()->engineValue(1), 1.0);
    before = peer.received().size();
    playUntil({0xB0, 7, 127}, [&] { return mixer->model()->engineValue(1) == 1.0; });
    ASSERT_TRUE(pump([&] { return peerGot({0xB0, 7, 127}, before); }));
    before = peer.received().size();
    playUntil({0xB0, 7, 64}, [&] { return mixer->model()->engineValue(1) < 1.0; });
    EXPECT_TRUE(pump([&] { return peerGot({0xB0, 7, 64}, before); })) << gotSince(before);
    EXPECT_FALSE(peerGot({0xB0, 7, 127}, before));
    playUntil({0xB0, 7, 0}, [&] { return mixer->model()->engineValue(1) == 0.0; });

    EXPECT_TRUE(pump([&] { return activityTexts().contains(QStringLiteral("PLAY")); }))
        << activityTexts().toStdString();

    // A learn on the mixer (the first channel's fader from control 9, clicked in learn mode) binds on its first
    // move, and every binding still acts after it.
    os::mapping::Mapping* mapping = data.manager.getMapping(String(kPort), String("default"));
    const auto boundTo = [&](int action) {
        std::lock_guard guard(*mapping);
        std::vector<Control> found;
        mapping->findControls(action, os::mapping::MAPSUBMAP_MIXER, 0, found);
        return found;
    };
    mixer->onMidiLearnButton(QStringLiteral("MIDI_LEARN_SLIDER_Volume_0"));
    settle();
    playUntil({0xB0, 9, 100}, [&] { return !boundTo(os::mapping::ACTION_VOLUME1).empty(); });
    ASSERT_EQ(boundTo(os::mapping::ACTION_VOLUME1).size(), 1u);
    EXPECT_EQ(boundTo(os::mapping::ACTION_VOLUME1)[0].message().note, 9);
    playUntil({0xB0, 7, 127}, [&] { return mixer->model()->engineValue(1) == 1.0; });
    playUntil({0xB0, 7, 0}, [&] { return mixer->model()->engineValue(1) == 0.0; });
    playUntil({0x90, 36, 127}, [&] { return gear->isPlaying(); });
    peer.play({0x90, 36, 0});
    ASSERT_TRUE(openRoad()) << "the release went by before the next learn";

    // CUE learned from note 40 through the deck's learn button reaches the mapping file with the next save.
    gear->onMidiLearnButton(QStringLiteral("ACTION_CUE"));
    const QString file = QString::fromStdString(mappingFile);
    peer.play({0x90, 40, 127});
    peer.play({0x90, 40, 0});
    ASSERT_TRUE(pump([&] {
        QFile stored(file);
        return stored.open(QIODevice::ReadOnly) && stored.readAll().contains("ACTION_CUE");
    }));
    // The user's file keeps what the user wrote.
    const std::string saved = fileText(mappingFile);
    EXPECT_NE(saved.find("ACTION_VOLUME1"), std::string::npos) << saved;
    for (const char* comment : kUsersComments)
        EXPECT_NE(saved.find(comment), std::string::npos) << comment << "\n" << saved;
}

// The controller sends a system exclusive message cut short (a cable pulled mid-message, a firmware fault), and then
// random bytes: PLAY still starts the deck and lights its button, and the crossfader still moves and echoes.
TEST_F(ControllerRoad, ACutSystemExclusiveMessageLeavesTheDeckAndTheCrossfaderWorking)
{
    loadOne(30 * 44100);
    gear->options()->loadControllerSelection();
    mixer->options()->loadControllerSelection();
    ASSERT_TRUE(openRoad());

    peer.play({0xF0, 0x00, 0x20, 0x29, 0x02});
    size_t before = peer.received().size();
    playUntil({0x90, 36, 127}, [&] { return gear->isPlaying(); });
    peer.play({0x90, 36, 0});
    EXPECT_TRUE(pump([&] { return peerGot({0x90, 36, 127}, before); })) << "PLAY's light; " << gotSince(before);

    for (const Bytes& stray : std::vector<Bytes>{{0xF0}, {0x11, 0x22}, {0xF0, 0x7E, 0x00}, {0xF7}, {0xF5, 0x01}})
        peer.play(stray);
    before = peer.received().size();
    playUntil({0xB0, 7, 127}, [&] { return mixer->model()->engineValue(1) == 1.0; });
    EXPECT_TRUE(pump([&] { return peerGot({0xB0, 7, 127}, before); })) << "the crossfader's echo; " << gotSince(before);
}

// The controller is unplugged while the deck plays, and plugged in again: the PLAY light is lit again without a press.
TEST_F(ControllerRoad, AControllerPluggedInAgainShowsThePlayingDecksLight)
{
    loadOne(30 * 44100);
    gear->options()->loadControllerSelection();
    mixer->options()->loadControllerSelection();
    ASSERT_TRUE(openRoad());
    {
        SCOPED_TRACE("the press that plays, before the controller goes");
        playUntil({0x90, 36, 127}, [&] { return gear->isPlaying(); });
    }
    release(); // before the controller goes: a loaded machine reads the port late, and the release would go with it
    ASSERT_TRUE(pump([&] { return peerGot({0x90, 36, 127}, 0); }));

    peer.close();
    ASSERT_TRUE(peer.open(server.name(), kPeer));
    EXPECT_TRUE(pump([&] { return peerGot({0x90, 36, 127}, 0); })) << "the playing deck's light on the new port";
    EXPECT_TRUE(gear->isPlaying());
    // And the controller plays again.
    ASSERT_TRUE(openRoad());
    SCOPED_TRACE("the press that stops, after the controller came back");
    playUntil({0x90, 36, 127}, [&] { return !gear->isPlaying(); });
}

} // namespace
} // namespace kestro::test
