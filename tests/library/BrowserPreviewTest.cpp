// The browser's preview heard: real WAV tracks through the gear's own preview player and the track cache, into a
// real mixer in a private graph, pulled period by period by a four-channel virtual device that has the master on its
// channels 1-2 and the headphones on 3-4. Levels are read per channel. Also: without a mixer the device's headphone
// channels, the controller's and the window's preview actions, switching tracks, a missing file, and the audio
// thread's file and allocation guard.
#include "../mixer/PrivateEngine.h"
#include "BrowserTestSupport.h"
#include "LibraryFixture.h"

#include "../engine/timeline/TimelineTestSupport.h"
#include "controllers/mapping/Actions.h"
#include "engine/ConnectionItem.h"
#include "engine/cache/CacheSystem.h"
#include "engine/timeline/TimelineItem.h"
#include "library/Library.h"
#include "library/LibraryTableBrowser.h"
#include "library/PreviewEngine.h"
#include "library/TrackColumns.h"
#include "library/TrackTableModel.h"
#include "mixer/MixerEffect.h"
#include "mixer/MixerEffectParameter.h"
#include "mixer/MixerGearLink.h"
#include "mixer/MixerHeadphonesEffect.h"
#include "mixer/MixerModel.h"
#include "support/AudioFixtures.h"
#include "support/RealtimeScope.h"
#include "support/Waiting.h"
#include "workspace/SourceGearRegistry.h"

#include <QItemSelectionModel>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace
{

using kestro::test::encoder;
using kestro::test::eventually;
using kestro::test::LibraryFixture;
using kestro::test::pressed;
using kestro::test::RealtimeScope;
using kestro::test::RecordingBrowserWindow;
using os::mapping::Actions;

constexpr int kFrames = 512;
constexpr int kChannels = 4;
constexpr double kSeconds = 6.0;
constexpr int64_t kTrackFrames = static_cast<int64_t>(kSeconds * 44100);

// A sound device without the device: it mixes what is routed to its four channels.
class FourChannelDevice : public engine::DataReadAbs
{
  public:
    int process(float* buffer, int bytes) noexcept override { return read(buffer, bytes, kChannels); }
};

// The layout's mixer as the browser sees it: a gear whose headphone cue input is the mixer's cue bus.
class MixerStandIn : public Gear
{
  public:
    explicit MixerStandIn(MixerModel& model)
        : Gear(0, nullptr)
        , model_(model)
    {}
    [[nodiscard]] GearType gearType() const override { return GEARTYPE_MIXER; }
    [[nodiscard]] engine::DataReadAbs* headphoneCueInput() const override { return model_.cueBusNode(); }
    void onMidiLearnButton(QString) override {}
    void onMidiLearnButtonCancel(QString) override {}
    void onMidiLearnButtonClear(QString) override {}

  private:
    MixerModel& model_;
};

// A deck as the mixer sees it: a source with its gear, playing a sine.
class ToneDeck : public engine::DataReadAbs
{
  public:
    explicit ToneDeck(double frequency)
        : frequency_(frequency)
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        const int frames = bytes / static_cast<int>(2 * sizeof(float));
        for (int frame = 0; frame < frames; ++frame) {
            const auto value = static_cast<float>(
                0.25 * std::sin(2.0 * std::numbers::pi * frequency_ * static_cast<double>(phase_++) / 44100.0));
            buffer[2 * frame] = value;
            buffer[2 * frame + 1] = value;
        }
        return bytes;
    }

  private:
    double frequency_;
    int64_t phase_ = 0;
};

class DeckGear : public Gear
{
  public:
    DeckGear()
        : Gear(0, nullptr)
    {}
    [[nodiscard]] GearType gearType() const override { return GEARTYPE_PLAYER; }
    void onMidiLearnButton(QString) override {}
    void onMidiLearnButtonCancel(QString) override {}
    void onMidiLearnButtonClear(QString) override {}
};

class NoLights : public MixerGearLink
{
  public:
    [[nodiscard]] QStringList savedSignalOrder() const override { return {}; }
    void sendActionLevel(int, double) override {}
};

// One take of the device: interleaved frames of four channels.
using Take = std::vector<float>;

double rms(const Take& take, int channel)
{
    double sum = 0.0;
    const size_t frames = take.size() / kChannels;
    for (size_t i = 0; i < frames; ++i)
        sum += static_cast<double>(take[i * kChannels + channel]) * take[i * kChannels + channel];
    return frames > 0 ? std::sqrt(sum / static_cast<double>(frames)) : 0.0;
}

// The amplitude of one frequency in a channel (Goertzel), about a for a sine of amplitude a.
double tone(const Take& take, int channel, double frequency)
{
    const size_t count = take.size() / kChannels;
    const double w = 2.0 * std::numbers::pi * frequency / 44100.0;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double s0 = take[i * kChannels + channel] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return count > 0 ? 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(count) : 0.0;
}

class BrowserPreviewTest : public LibraryFixture
{
  protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        cache = engine::timeline::test::makeTimelineCache(nullptr);
        mixer = std::make_unique<MixerModel>(kestro::test::privateEngine(&connections, &gears), &lights);
        mixerGear = std::make_unique<MixerStandIn>(*mixer);
        // The headphones hear the cue bus alone (mix at the cue end).
        mixer->getEffect(MixerEffect::EffectHeadphones)
            ->getParameter(MixerHeadphonesEffect::ParameterMix)
            ->setGlobalPropertyValue(0, 0.0f, true);
        for (const auto& [name, frequency] : {std::pair{"low", 440.0}, std::pair{"high", 1000.0}}) {
            const QString file = path(QStringLiteral("music/%1.wav").arg(QLatin1String(name)));
            ASSERT_TRUE(writeFile(file, QByteArray()));
            ASSERT_TRUE(kestro::test::writeSine(file.toStdString(), kSeconds, frequency));
            seed({.url = file,
                  .persistentId = QStringLiteral("{%1}").arg(QLatin1String(name)).toUtf8(),
                  .title = QString::fromLatin1(name)});
            tracks << file;
        }
        library = std::make_unique<Library>(TagReader{}, path("ids.dat"));
        table = std::make_unique<sw::application::LibraryTableBrowser>();
        table->setLibrary(library.get());
        ASSERT_TRUE(QTest::qWaitFor([this] { return !table->model()->isRefreshPending(); }, 5000));
        window.table = table.get();
    }
    void TearDown() override
    {
        gear.reset();
        for (FourChannelDevice* each : {&device, &other})
            connections.unregisterItem(each);
        mixer->shutdown();
        mixerGear.reset();
        mixer.reset();
        table.reset();
        library.reset();
        cache->shutdown();
        LibraryFixture::TearDown();
    }

    // The device with `channels` outputs, registered as a sound device; with `mixerOnIt`, the mixer's master on its
    // channels 1-2 and the headphones on 3-4.
    void addDevice(FourChannelDevice& node, const char* name, int channels, bool mixerOnIt)
    {
        ASSERT_TRUE(connections.registerItem(&node, &node, true, false, String(name), kOutputDevice | kTopLevelNode,
                                             channels, 2));
        if (mixerOnIt) {
            ASSERT_TRUE(connections.connectChannels(mixer.get(), &node, {0, 1}, {0, 1}));
            ASSERT_TRUE(connections.connectChannels(mixer->headphonesOutput(), &node, {0, 1}, {2, 3}));
        }
    }
    void makeGear(bool withMixer)
    {
        BrowserGear::Services services;
        services.library = library.get();
        services.makeDeviceListModel = kestro::test::recordingDeviceList(&devices);
        services.connections = &connections;
        services.cache = cache.get();
        services.findMixer = [this, withMixer]() -> Gear* { return withMixer ? mixerGear.get() : nullptr; };
        gear = std::make_unique<BrowserGear>(0, nullptr, nullptr, nullptr, services);
        gear->setWindowFace(&window);
        gear->initialize();
    }
    // Loads a track and waits until its first `frames` frames are decoded (the cache's workers do it).
    void load(int track, int64_t frames = 44100)
    {
        gear->loadClip(tracks[track]);
        ASSERT_NE(gear->preview().clip(), nullptr);
        waitDecoded(0, frames);
    }
    void waitDecoded(int64_t from, int64_t frames)
    {
        engine::timeline::TimelineItem* clip = gear->preview().clip();
        ASSERT_TRUE(eventually([&] { return clip->playReaderHolds(from) && clip->playReaderHolds(from + frames - 1); }))
            << "the track's blocks were not decoded";
    }
    // `periods` periods of `node`, as its device pulls them.
    Take take(FourChannelDevice& node, int periods)
    {
        Take all;
        std::vector<float> buffer(static_cast<size_t>(kFrames * kChannels));
        for (int i = 0; i < periods; ++i) {
            position += kFrames;
            node.setPosition(position);
            node.read(buffer.data(), kFrames * kChannels * static_cast<int>(sizeof(float)), kChannels);
            all.insert(all.end(), buffer.begin(), buffer.end());
        }
        return all;
    }
    QStringList shown()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QStringList lines = journal;
        journal.clear();
        return lines;
    }
    void select(int track)
    {
        QItemSelectionModel* selection = table->selectionModel();
        selection->clearSelection();
        for (int row = 0; row < table->model()->rowCount(); ++row)
            if (table->model()->index(row, TRACKCOLUMN_PATH).data().toString() == tracks[track])
                selection->select(table->model()->index(row, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    void send(const os::mapping::Control& control)
    {
        kestro::test::sendFromDevice(*gear, control);
        shown();
    }
    [[nodiscard]] double engineVolume()
    {
        return gear->preview().volumeEffect().getParameter(String("Volume")).storedValue();
    }
    [[nodiscard]] double enginePosition() { return gear->preview().timeline().engine().position(false); }

    ConnectionManager connections;
    SourceGearRegistry gears;
    std::unique_ptr<engine::cache::CacheSystem> cache;
    NoLights lights;
    std::unique_ptr<MixerModel> mixer;
    std::unique_ptr<MixerStandIn> mixerGear;
    FourChannelDevice device;
    FourChannelDevice other;
    int64_t position = 0;
    QStringList tracks;
    QStringList journal;
    QStringList devices;
    RecordingBrowserWindow window{journal};
    std::unique_ptr<Library> library;
    std::unique_ptr<sw::application::LibraryTableBrowser> table;
    std::unique_ptr<BrowserGear> gear;
};

// With a mixer: the previewed track is on the headphone channels at the preview volume, and nothing of it is on the
// master; stopping silences it. The cue bus is where it goes in.
TEST_F(BrowserPreviewTest, ThePreviewSoundsOnTheHeadphoneChannelsAndNeverOnTheMaster)
{
    addDevice(device, "Virtual: four outputs", 4, true);
    makeGear(true);
    EXPECT_EQ(gear->routePreview(), QString());
    load(0);
    gear->play();
    EXPECT_TRUE(gear->preview().timeline().engine().isPlaying());
    int64_t lastRead = 0;
    EXPECT_TRUE(connections.findConnection(&gear->preview().output(), mixer->cueBusNode(), lastRead));

    (void)take(device, 4); // the volume's smoothing settles
    const Take half = take(device, 40);
    for (int channel : {2, 3})
        EXPECT_GT(tone(half, channel, 440.0), 0.05) << "headphone channel " << channel + 1;
    for (int channel : {0, 1})
        EXPECT_LT(rms(half, channel), 1e-6) << "master channel " << channel + 1;

    gear->setPreviewVolume(0.25);
    (void)take(device, 4);
    const Take quarter = take(device, 20);
    EXPECT_NEAR(tone(quarter, 2, 440.0) / tone(half, 2, 440.0), 0.5, 0.05) << "the level follows the volume";
    EXPECT_LT(rms(quarter, 0), 1e-6);

    gear->stop();
    EXPECT_FALSE(gear->preview().timeline().engine().isPlaying());
    (void)take(device, 20);
    const Take stopped = take(device, 10);
    EXPECT_LT(tone(stopped, 2, 440.0), tone(quarter, 2, 440.0) / 100) << "a stopped preview is silent";
}

// A deck cued in the mixer and the preview share the headphones; the master has the deck and nothing of the preview.
TEST_F(BrowserPreviewTest, ThePreviewJoinsWhatIsCued)
{
    addDevice(device, "Virtual: four outputs", 4, true);
    ToneDeck deck(1000.0);
    DeckGear deckGear;
    ASSERT_TRUE(connections.registerItem(&deck, &deck, false, true, String("Player"), 33, 0, 2));
    gears[&deck] = &deckGear;
    ASSERT_TRUE(connections.connect(&deck, mixer.get()));
    mixer->getEffect(MixerEffect::EffectHeadphones)
        ->getParameter(MixerHeadphonesEffect::ParameterCue)
        ->setSignalPropertyValue(0, 0, true, true);
    makeGear(true);
    load(0);
    gear->play();
    (void)take(device, 4);
    const Take heard = take(device, 40);
    EXPECT_GT(tone(heard, 2, 440.0), 0.05) << "the preview";
    EXPECT_GT(tone(heard, 2, 1000.0), 0.05) << "the cued deck";
    EXPECT_GT(tone(heard, 0, 1000.0), 0.05) << "the deck on the master";
    EXPECT_LT(tone(heard, 0, 440.0), 1e-4) << "no preview on the master";
    gear.reset();
    connections.disconnect(&deck, mixer.get());
    gears.erase(&deck);
    connections.unregisterItem(&deck);
}

// Without a mixer: the headphone channels (3-4 unless configured) of the default device; a device without them, or
// no device, leaves the preview silent and the Preview button's tooltip says why.
TEST_F(BrowserPreviewTest, WithoutAMixerTheDefaultDevicesHeadphoneChannelsPlayIt)
{
    addDevice(other, "Virtual: stereo", 2, false);
    addDevice(device, "Virtual: four outputs", 4, false);
    QSettings().setValue(QStringLiteral("appconfiguration/default_audio_0"), QStringLiteral("Virtual: stereo"));
    makeGear(false);
    load(0);
    gear->play();
    EXPECT_FALSE(gear->preview().timeline().engine().isPlaying()) << "the default device has no headphone channels";
    EXPECT_TRUE(shown().contains(
        "property previewUnavailable No headphones: there is no mixer, and Virtual: stereo has no channels 3 and 4 for "
        "them."));

    QSettings().setValue(QStringLiteral("appconfiguration/default_audio_0"), QStringLiteral("Virtual: four outputs"));
    gear->play();
    EXPECT_TRUE(gear->preview().timeline().engine().isPlaying());
    EXPECT_TRUE(shown().contains("property previewUnavailable "));
    (void)take(device, 4);
    const Take heard = take(device, 30);
    EXPECT_GT(tone(heard, 2, 440.0), 0.05);
    EXPECT_GT(tone(heard, 3, 440.0), 0.05);
    EXPECT_LT(rms(heard, 0), 1e-6);
    EXPECT_LT(rms(heard, 1), 1e-6);

    // Configured headphone channels 1-2 of the same device.
    gear->stop();
    QSettings().setValue(QStringLiteral("appconfiguration/default_audio_headphones_left_channel"), 0);
    QSettings().setValue(QStringLiteral("appconfiguration/default_audio_headphones_right_channel"), 1);
    gear->play();
    (void)take(device, 4);
    const Take moved = take(device, 30);
    EXPECT_GT(tone(moved, 0, 440.0), 0.05);
    EXPECT_LT(rms(moved, 2), 1e-6);

    // No device at all.
    gear->stop();
    connections.unregisterItem(&device);
    connections.unregisterItem(&other);
    gear->play();
    EXPECT_FALSE(gear->preview().timeline().engine().isPlaying());
    EXPECT_TRUE(shown().contains("property previewUnavailable No sound output: the preview plays in the headphones, "
                                 "and there is neither a mixer nor a sound device."));
}

// The eight preview actions from a controller's device thread, and the window's play, stop, seek and volume, act
// on the preview player: the engine plays or not, its volume stage gets the volume, its position jumps.
TEST_F(BrowserPreviewTest, ControllerAndWindowActionsDriveThePreviewPlayer)
{
    addDevice(device, "Virtual: four outputs", 4, true);
    makeGear(true);
    const double length = static_cast<double>(kTrackFrames);

    // The controller's preview play takes the selected row, plays it, and stops it again.
    select(1);
    send(pressed(Actions::ACTION_PREVIEW_PLAY, true));
    EXPECT_EQ(gear->preview().path(), tracks[1]);
    EXPECT_TRUE(gear->preview().timeline().engine().isPlaying());
    send(pressed(Actions::ACTION_PREVIEW_PLAY, false));
    EXPECT_TRUE(gear->preview().timeline().engine().isPlaying()) << "a release does nothing";
    send(pressed(Actions::ACTION_PREVIEW_PLAY, true));
    EXPECT_FALSE(gear->preview().timeline().engine().isPlaying());

    struct VolumeCase
    {
        os::mapping::Control control;
        double volume;
    };
    gear->setPreviewVolume(0.5);
    for (const VolumeCase& c : {VolumeCase{pressed(Actions::ACTION_PREVIEW_VOL_INC, true), 0.55},
                                VolumeCase{pressed(Actions::ACTION_PREVIEW_VOL_DEC, true), 0.5},
                                VolumeCase{pressed(Actions::ACTION_PREVIEW_VOL_DEC, true), 0.45},
                                VolumeCase{encoder(Actions::ACTION_PREVIEW_VOLUME, 4), 0.65},
                                VolumeCase{encoder(Actions::ACTION_PREVIEW_VOLUME, -40), 0.0}}) {
        send(c.control);
        EXPECT_NEAR(engineVolume(), c.volume, 1e-9) << c.control.action();
    }

    struct PositionCase
    {
        os::mapping::Control control;
        double position;
    };
    gear->seek(0.5);
    for (const PositionCase& c : {PositionCase{pressed(Actions::ACTION_PREVIEW_POS_INC, true), 0.55},
                                  PositionCase{pressed(Actions::ACTION_PREVIEW_POS_DEC, true), 0.5},
                                  PositionCase{pressed(Actions::ACTION_PREVIEW_POS_DEC, true), 0.45},
                                  PositionCase{encoder(Actions::ACTION_PREVIEW_POSITION, 3), 0.6},
                                  PositionCase{encoder(Actions::ACTION_PREVIEW_POSITION, -30), 0.0}}) {
        send(c.control);
        (void)take(device, 1); // the jump lands with the next period
        EXPECT_NEAR(enginePosition(), c.position * length, 2.0 * kFrames) << c.control.action();
    }

    // The window's transport: play from a position, the volume, stop.
    gear->seek(0.25);
    gear->setPreviewVolume(0.8);
    gear->play();
    (void)take(device, 2);
    EXPECT_TRUE(gear->preview().timeline().engine().isPlaying());
    EXPECT_NEAR(enginePosition(), 0.25 * length + 2 * kFrames, 2.0 * kFrames);
    EXPECT_NEAR(engineVolume(), 0.8, 1e-9);
    EXPECT_EQ(shown().filter("previewPlaybackOn"), QStringList({"property previewPlaybackOn true"}));
    gear->stop();
    EXPECT_FALSE(gear->preview().timeline().engine().isPlaying());
    EXPECT_EQ(window.offGuiThread.load(), 0) << "the window is told on the GUI thread only";
}

// The play position reaches the window (throttled by it), and the track's end stops the preview at its start.
TEST_F(BrowserPreviewTest, ThePositionIsReportedAndTheEndStopsThePreview)
{
    addDevice(device, "Virtual: four outputs", 4, true);
    makeGear(true);
    load(0);
    gear->seek(0.5);
    gear->play();
    (void)take(device, 8);
    gear->followPreview();
    const QStringList lines = shown().filter("position ");
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_NEAR(lines.last().section(' ', 1).toDouble(), 0.5 + 8.0 * kFrames / kTrackFrames, 0.01);

    // A report still queued when a seek is asked for does not undo the seek: the next step goes on from the seek.
    (void)take(device, 1);
    gear->followPreview();
    gear->seek(0.2);
    shown(); // the queued report arrives
    send(pressed(Actions::ACTION_PREVIEW_POS_INC, true));
    EXPECT_NEAR(gear->previewPosition(), 0.25, 1e-9);

    gear->seek(1.0);
    (void)take(device, 2);
    gear->followPreview();
    EXPECT_FALSE(gear->preview().timeline().engine().isPlaying());
    EXPECT_DOUBLE_EQ(gear->previewPosition(), 0.0);
    EXPECT_TRUE(shown().contains("property previewPlaybackOn false"));
}

// The clip's reader follows the play position: the preview goes on sounding past the second the reader held when it
// started. The loop plays as a device would, waiting for the cache as real time would.
TEST_F(BrowserPreviewTest, TheReaderFollowsThePlayPosition)
{
    addDevice(device, "Virtual: four outputs", 4, true);
    makeGear(true);
    load(0);
    gear->play();
    engine::timeline::TimelineItem* clip = gear->preview().clip();
    for (int i = 0; i < 200; ++i) { // 2.3 s
        (void)take(device, 1);
        gear->followPreview();
        const auto at = static_cast<int64_t>(enginePosition());
        ASSERT_TRUE(eventually([&] { return clip->playReaderHolds(at) && clip->playReaderHolds(at + 8 * kFrames); }))
            << "no audio decoded ahead of " << at;
    }
    EXPECT_GT(enginePosition(), 2.0 * 44100);
    const Take late = take(device, 8);
    EXPECT_GT(tone(late, 2, 440.0), 0.05);
}

// Preview on another track while playing: the new track plays from its start, the old one is gone.
TEST_F(BrowserPreviewTest, SwitchingTracksWhilePlayingPlaysTheNewOneFromItsStart)
{
    addDevice(device, "Virtual: four outputs", 4, true);
    makeGear(true);
    load(0);
    gear->play();
    (void)take(device, 4);
    const Take first = take(device, 20);
    EXPECT_GT(tone(first, 2, 440.0), 0.05);
    shown();

    load(1);
    EXPECT_EQ(gear->preview().path(), tracks[1]);
    EXPECT_TRUE(gear->preview().timeline().engine().isPlaying()) << "the preview goes on playing";
    EXPECT_EQ(shown().filter("previewTitle"), QStringList({"property previewTitle high.wav"}))
        << "a WAV file has no title tag: its file name";
    (void)take(device, 4);
    const Take second = take(device, 20);
    EXPECT_GT(tone(second, 2, 1000.0), 0.05);
    EXPECT_LT(tone(second, 2, 440.0), tone(second, 2, 1000.0) / 100) << "nothing of the first track is left";
    EXPECT_LT(enginePosition(), 30.0 * kFrames) << "from the new track's start";
}

// A track whose file is missing: the preview says so, loads nothing and stays silent, also when played.
TEST_F(BrowserPreviewTest, AMissingFileSaysSoAndPlaysNothing)
{
    addDevice(device, "Virtual: four outputs", 4, true);
    makeGear(true);
    load(0);
    gear->play();
    shown();
    const QString missing = path(QStringLiteral("music/gone.wav"));
    gear->loadClip(missing);
    EXPECT_EQ(gear->preview().clip(), nullptr);
    const QStringList lines = shown();
    EXPECT_TRUE(lines.contains(QStringLiteral("property previewMessage The file is missing: %1").arg(missing)));
    EXPECT_TRUE(lines.contains("property previewPlaybackOn false"));
    gear->play();
    EXPECT_FALSE(gear->preview().timeline().engine().isPlaying());
    (void)take(device, 10);
    const Take heard = take(device, 20);
    for (int channel = 0; channel < kChannels; ++channel)
        EXPECT_LT(rms(heard, channel), 1e-6) << channel;

    // The next good track clears the message.
    load(1);
    EXPECT_TRUE(shown().contains("property previewMessage "));
}

// The audio thread only copies decoded blocks: after a jump to audio not decoded yet it plays silence there and
// neither opens nor reads a file; once the blocks are there, steady periods allocate and free nothing.
TEST_F(BrowserPreviewTest, TheAudioThreadTouchesNoFile)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and file hooks are compiled out under sanitizers";
    addDevice(device, "Virtual: four outputs", 4, true);
    makeGear(true);
    load(0);
    gear->play();
    (void)take(device, 20); // warm up: buffers grow
    const int64_t far = kTrackFrames - 2 * 44100;
    gear->seek(static_cast<double>(far) / static_cast<double>(kTrackFrames)); // its blocks are not decoded yet
    std::vector<float> buffer(static_cast<size_t>(kFrames * kChannels));
    auto periods = [&](int count) {
        for (int i = 0; i < count; ++i) {
            position += kFrames;
            device.setPosition(position);
            device.read(buffer.data(), kFrames * kChannels * static_cast<int>(sizeof(float)), kChannels);
        }
    };
    RealtimeScope jump;
    periods(40);
    jump.end();
    EXPECT_EQ(jump.fileAccesses(), 0u);
    EXPECT_EQ(jump.allocations(), 0u);
    EXPECT_EQ(jump.frees(), 0u);

    waitDecoded(far + 40 * kFrames, 30 * kFrames); // within the reader's second ahead
    RealtimeScope steady;
    periods(30);
    steady.end();
    EXPECT_EQ(steady.fileAccesses(), 0u);
    EXPECT_EQ(steady.allocations(), 0u);
    EXPECT_EQ(steady.frees(), 0u);
}

} // namespace
