// The timeline export: the raw file sample by sample, normalisation by the largest absolute sample, the encoded
// formats decoded back, the empty timeline, the order of the progress notifications, failures that are reported and
// leave the deck playing, and the start handshake with the audio thread.
#include "ExportTestSignals.h"
#include "TimelineTestSupport.h"
#include "engine/decoder/FFMpeg.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "support/AudioFixtures.h"
#include "support/FileBytes.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

namespace engine::timeline::test
{
namespace
{

using kestro::test::RealtimeScope;

constexpr int kRate = 44100;

// Makes `path` a link to /dev/full before the output opens it: every write to that file then fails with "no space",
// as on a full disk.
void linkToFullDisk(const char* path)
{
    std::error_code ignored;
    std::filesystem::create_symlink("/dev/full", path, ignored);
}

class FullDiskFile : public os::file::File
{
  protected:
    std::FILE* openStream(const char* path, const char* mode) override
    {
        linkToFullDisk(path);
        return File::openStream(path, mode);
    }
};

// The program's encoder writing to a full disk.
class FullDiskEncoder : public decoder::EncoderIf
{
  public:
    bool open(const String& path) override
    {
        linkToFullDisk(path.c_str());
        return encoder_.open(path);
    }
    bool encode(const float* samples, int32_t byteCount) override { return encoder_.encode(samples, byteCount); }
    bool close() override { return encoder_.close(); }
    int32_t samplerate() override { return encoder_.samplerate(); }
    const String& lastError() override { return encoder_.lastError(); }

  private:
    decoder::FFMpeg encoder_;
};

// An encoder that writes its input as it comes and fails where it is told to: at the encode call `failAt` (counted
// from 1; 0 never), or when closing. `onEncode` runs at the start of every encode call.
class ScriptedEncoder : public decoder::EncoderIf
{
  public:
    ScriptedEncoder(int failAt, bool failClose, std::function<void()> onEncode = {})
        : failAt_(failAt)
        , failClose_(failClose)
        , onEncode_(std::move(onEncode))
    {}
    bool open(const String& path) override
    {
        file_ = std::fopen(path.c_str(), "wb");
        return file_ != nullptr;
    }
    bool encode(const float* samples, int32_t byteCount) override
    {
        if (onEncode_)
            onEncode_();
        if (!error_.isEmpty())
            return false;
        if (++calls_ == failAt_) {
            error_ = String("The encoder failed");
            return false;
        }
        return std::fwrite(samples, 1, static_cast<size_t>(byteCount), file_) == static_cast<size_t>(byteCount);
    }
    bool close() override
    {
        if (file_ != nullptr)
            std::fclose(file_);
        file_ = nullptr;
        if (failClose_ && error_.isEmpty())
            error_ = String("The encoder could not finish the file");
        return error_.isEmpty();
    }
    int32_t samplerate() override { return kRate; }
    const String& lastError() override { return error_; }

  private:
    int failAt_;
    bool failClose_;
    std::function<void()> onEncode_;
    int calls_ = 0;
    std::FILE* file_ = nullptr;
    String error_{""};
};

// The names of the files in `folder`.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class TimelineExportTest : public TimelineFixture
{
  protected:
    void TearDown() override { deck.reset(); }

    TimelineContainer& makeDeck()
    {
        deck = std::make_unique<TimelineContainer>(&manager, cache.get());
        firstEvent = recorder.events().size(); // this deck's events follow
        recorder.attach(*deck);
        deck->setExportStartTimeout(20); // no device pulls these decks unless the test drives one
        return *deck;
    }
    TimelineItem* addClip(const String& path, int64_t position)
    {
        auto* item = new TimelineItem(path, position, 0, cache.get(), &manager);
        deck->addItem(item, false);
        return item;
    }
    String writeSamples(const std::string& name, const std::vector<float>& stereo)
    {
        const std::string path = home.file(name + ".wav");
        EXPECT_TRUE(kestro::test::writeAudio(path, stereo, {}));
        return String(path.c_str());
    }
    // Requests the export and waits for its end (type 2 with false); true when it wrote its whole file.
    bool exportTo(const std::string& path, int format)
    {
        const int ends = endCount();
        deck->startExport(String(path.c_str()), format);
        EXPECT_TRUE(eventually([&] { return endCount() > ends; }, std::chrono::milliseconds(60000)));
        return deck->lastExportError().isEmpty();
    }
    int endCount() const
    {
        int n = 0;
        for (const Event& event : exportEvents())
            n += event.type == 2 && event.value == 0 ? 1 : 0;
        return n;
    }
    std::vector<Event> exportEvents() const
    {
        std::vector<Event> out;
        const std::vector<Event> events = recorder.events();
        for (size_t k = firstEvent; k < events.size(); ++k) {
            if (events[k].type >= 1 && events[k].type <= 4)
                out.push_back(events[k]);
        }
        return out;
    }
    // A deck playing one clip, heard through the fake device.
    void playClip(FakeDevice& device)
    {
        addClip(writeTrack("playing", 30 * kRate), 0);
        deck->play(false);
        ASSERT_TRUE(device.runUntil([&] { return audible(device); }));
    }
    static bool audible(const FakeDevice& device)
    {
        const std::vector<float>& played = device.played();
        const size_t tail = std::min<size_t>(played.size(), 2 * kPeriodFrames);
        return std::any_of(played.end() - static_cast<int64_t>(tail), played.end(),
                           [](float value) { return value != 0.0f; });
    }

    Recorder recorder;
    size_t firstEvent = 0;
    std::unique_ptr<TimelineContainer> deck;
};

// Two clips, the second more than 10 s of audio away from the start and starting inside a one-second chunk: a raw
// export of the 10-second timeline is 441,000 stereo float frames, each the timeline's frame (every clip through its
// position stage) divided by the largest absolute sample.
TEST_F(TimelineExportTest, ARawExportHoldsEveryFrameOfTheTimelineNormalised)
{
    makeDeck();
    constexpr int64_t kSecond = 321930; // 7.3 s
    const String first = writeTrack("first", 4 * kRate);
    const String second = writeTrack("second", 10 * kRate - kSecond);
    addClip(first, 0);
    addClip(second, kSecond);
    ASSERT_TRUE(eventually([&] { return deck->timelineEnd() == 10 * kRate; }));

    const std::string path = home.file("timeline.raw");
    ASSERT_TRUE(exportTo(path, TimelineContainer::kExportRaw)) << deck->lastExportError().c_str();
    EXPECT_EQ(std::filesystem::file_size(path), 3528000u);

    std::vector<float> expected(2 * 10 * kRate, 0.0f);
    const std::vector<float> a = throughDcFilter(kestro::test::readAudio(first.c_str()));
    const std::vector<float> b = throughDcFilter(kestro::test::readAudio(second.c_str()));
    std::copy(a.begin(), a.end(), expected.begin());
    std::copy(b.begin(), b.end(), expected.begin() + 2 * kSecond);
    const float peak = largestAbsolute(expected);
    const std::vector<float> written = readRaw(path);
    ASSERT_EQ(written.size(), expected.size());
    int64_t mismatches = 0;
    int64_t firstMismatch = -1;
    for (size_t k = 0; k < expected.size(); ++k) {
        if (std::fabs(written[k] - expected[k] / peak) > 1e-6f) {
            if (firstMismatch < 0)
                firstMismatch = static_cast<int64_t>(k / 2);
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0) << "first at frame " << firstMismatch;
    EXPECT_EQ(largestAbsolute(written), 1.0f);
}

// The largest absolute sample sets the gain, whatever its sign: the export reaches 1.0 and never exceeds it.
TEST_F(TimelineExportTest, NormalisesByTheLargestAbsoluteSample)
{
    struct Case
    {
        const char* name;
        float positive;    // a sample placed at 1 s
        float negative;    // a sample placed at 2 s
        float writtenLow;  // the written minimum (about)
        float writtenHigh; // the written maximum (about)
    };
    const Case cases[] = {
        {"symmetric", 0.5f, -0.5f, -1.0f, 1.0f},
        {"negative", 0.5f, -0.75f, -1.0f, 0.5f / 0.75f},
        {"positive", 0.25f, -0.125f, -0.5f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeDeck();
        std::vector<float> track(2 * 3 * kRate, 0.0f);
        for (int channel = 0; channel < 2; ++channel) {
            track[2 * kRate + channel] = c.positive;
            track[2 * 2 * kRate + channel] = c.negative;
        }
        addClip(writeSamples(c.name, track), 0);
        ASSERT_TRUE(eventually([&] { return deck->timelineEnd() == 3 * kRate; }));
        const std::string path = home.file(std::string(c.name) + ".raw");
        ASSERT_TRUE(exportTo(path, TimelineContainer::kExportRaw)) << deck->lastExportError().c_str();
        const std::vector<float> written = readRaw(path);
        ASSERT_EQ(written.size(), 2u * 3 * kRate);
        EXPECT_EQ(largestAbsolute(written), 1.0f);
        const auto [low, high] = std::minmax_element(written.begin(), written.end());
        EXPECT_NEAR(*low, c.writtenLow, 1e-3f);
        EXPECT_NEAR(*high, c.writtenHigh, 1e-3f);
        deck.reset();
    }
}

// Each encoded format decodes back to the timeline's audio (after the gain, and at the lag of the codec's delay).
TEST_F(TimelineExportTest, EncodedExportsDecodeBackToTheTimeline)
{
    makeDeck();
    const std::vector<float> source = chirp(3 * kRate);
    addClip(writeSamples("chirp", source), 0);
    ASSERT_TRUE(eventually([&] { return deck->timelineEnd() == 3 * kRate; }));
    struct Case
    {
        const char* extension;
        int format;
        int64_t lengthTolerance; // frames the codec may add or drop
    };
    const Case cases[] = {{"wav", 1, 0}, {"mp3", 2, 1152}, {"aac", 3, 2048}, {"ogg", 4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        const std::string path = home.file(std::string("timeline.") + c.extension);
        ASSERT_TRUE(exportTo(path, c.format)) << deck->lastExportError().c_str();
        int channels = 0;
        int rate = 0;
        const std::vector<float> decoded = decodeFile(path, &channels, &rate);
        ASSERT_EQ(channels, 2);
        EXPECT_EQ(rate, kRate);
        const auto frames = static_cast<int64_t>(decoded.size() / 2);
        EXPECT_LE(std::llabs(frames - 3 * kRate), c.lengthTolerance) << frames << " frames";
        EXPECT_GT(bestCorrelation(source, decoded, 2048), 0.99);
        EXPECT_GT(largestAbsolute(decoded), 0.9f); // normalised: the chirp at 0.5 is written near full scale
    }
}

// Progress in order: the analysis layer shown, its progress per second up to 1, hidden; the writing layer shown, its
// progress per second up to 1, hidden. An empty timeline shows and hides both layers around an empty file.
TEST_F(TimelineExportTest, ProgressIsReportedInOrder)
{
    struct Case
    {
        const char* name;
        int64_t seconds;
        const char* extension;
        int format;
    };
    const Case cases[] = {{"three", 3, "raw", 0}, {"empty", 0, "raw", 0}, {"emptywav", 0, "wav", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeDeck();
        if (c.seconds > 0) {
            addClip(writeTrack(c.name, c.seconds * kRate), 0);
            ASSERT_TRUE(eventually([&] { return deck->timelineEnd() == c.seconds * kRate; }));
        }
        const std::string path = home.file(std::string(c.name) + "." + c.extension);
        ASSERT_TRUE(exportTo(path, c.format)) << deck->lastExportError().c_str();
        ASSERT_TRUE(std::filesystem::exists(path));
        if (c.seconds == 0 && c.format == 0) {
            EXPECT_EQ(std::filesystem::file_size(path), 0u);
        }

        std::vector<Event> expected;
        expected.push_back({4, 0, 1, 0.0});
        for (int64_t s = 1; s <= c.seconds; ++s)
            expected.push_back({3, 0, 0, static_cast<double>(s) / static_cast<double>(c.seconds)});
        expected.push_back({4, 0, 0, 0.0});
        expected.push_back({2, 0, 1, 0.0});
        for (int64_t s = 1; s <= c.seconds; ++s)
            expected.push_back({1, 0, 0, static_cast<double>(s) / static_cast<double>(c.seconds)});
        expected.push_back({2, 0, 0, 0.0});
        const std::vector<Event> got = exportEvents();
        ASSERT_EQ(got.size(), expected.size());
        for (size_t k = 0; k < got.size(); ++k) {
            EXPECT_EQ(got[k].type, expected[k].type) << k;
            EXPECT_EQ(got[k].value, expected[k].value) << k;
            EXPECT_NEAR(got[k].number, expected[k].number, 1e-6) << k;
        }
        deck.reset();
    }
}

// A request that cannot run is reported (the end notification without any progress, and the reason), and the deck
// plays on: an unsupported format code, an output that cannot be created, an output whose writes fail.
// A failed export is reported, the deck is heard again, and an earlier file of the export's name stays byte for
// byte, with nothing else left beside it.
TEST_F(TimelineExportTest, FailuresAreReportedAndTheDeckPlaysOn)
{
    const std::string folder = home.file("exports");
    std::filesystem::create_directories(folder);
    TimelineContainer::ExportOutputs fullDisk;
    fullDisk.rawFile = [] { return std::make_unique<FullDiskFile>(); };
    fullDisk.encoder = [] { return std::make_unique<FullDiskEncoder>(); };
    TimelineContainer::ExportOutputs failingEncode;
    failingEncode.encoder = [] { return std::make_unique<ScriptedEncoder>(2, false); };
    TimelineContainer::ExportOutputs failingClose;
    failingClose.encoder = [] { return std::make_unique<ScriptedEncoder>(0, true); };
    struct Case
    {
        const char* name;
        std::string path;
        int format;
        bool started; // the output opened: the progress layers were shown
        const char* error;
        TimelineContainer::ExportOutputs outputs;
    };
    const Case cases[] = {
        {"unsupported", folder + "/six.xyz", 6, false, "Unsupported export format", {}},
        {"raw in a missing folder", home.file("missing/out.raw"), 0, false, "Could not open the export file", {}},
        {"wav in a missing folder", home.file("missing/out.wav"), 1, false, "Could not open the file", {}},
        {"raw on a full disk", folder + "/out.raw", 0, true, "Could not write the export file", fullDisk},
        {"wav on a full disk", folder + "/out.wav", 1, true, "Could not write", fullDisk},
        {"an encoder that fails", folder + "/failed.wav", 1, true, "The encoder failed", failingEncode},
        {"an encoder that cannot finish", folder + "/unfinished.wav", 1, true, "could not finish", failingClose},
    };
    const std::string earlier = "an earlier export";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool folderExists = std::filesystem::exists(std::filesystem::path(c.path).parent_path());
        if (folderExists)
            kestro::test::writeFileBytes(c.path, earlier);
        makeDeck();
        deck->setExportOutputs(c.outputs);
        FakeDevice device(*deck);
        device.keep(true);
        playClip(device);
        if (::testing::Test::HasFatalFailure())
            return;
        deck->setExportStartTimeout(2000);
        const int ends = endCount();
        deck->startExport(String(c.path.c_str()), c.format);
        // The device keeps pulling: the handshake, if any, is acknowledged, and the deck is heard again afterwards.
        // A request that never started leaves every period audible.
        int silent = 0;
        ASSERT_TRUE(device.runUntil(
            [&] {
                silent += audible(device) ? 0 : 1;
                return endCount() > ends;
            },
            100000));
        if (!c.started) {
            EXPECT_EQ(silent, 0);
        }
        const std::string error = deck->lastExportError().c_str();
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        const std::vector<Event> events = exportEvents();
        const bool shown = std::any_of(events.begin(), events.end(),
                                       [](const Event& event) { return event.type == 4 && event.value == 1; });
        EXPECT_EQ(shown, c.started);
        EXPECT_EQ(events.back().type, 2);
        EXPECT_EQ(events.back().value, 0);
        EXPECT_FALSE(deck->isExporting());
        EXPECT_TRUE(device.runUntil([&] { return audible(device); }, 200));
        deck.reset();
        if (folderExists) {
            EXPECT_EQ(kestro::test::fileBytes(c.path), earlier);
            std::filesystem::remove(c.path);
            EXPECT_EQ(filesIn(folder), std::vector<std::string>{}) << "a temporary file was left";
        }
    }
}

// An export stopped half-way (the deck goes away while it writes) leaves the earlier file of its name as it was.
TEST_F(TimelineExportTest, AStoppedExportLeavesTheEarlierFileAsItWas)
{
    const std::string folder = home.file("exports");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/mix.wav";
    const std::string earlier = "an earlier export";
    kestro::test::writeFileBytes(path, earlier);

    makeDeck();
    addClip(writeTrack("long", 5 * kRate), 0);
    ASSERT_TRUE(eventually([&] { return deck->timelineEnd() == 5 * kRate; }));
    std::atomic<bool> writing{false};
    std::atomic<bool> stopping{false};
    TimelineContainer::ExportOutputs outputs;
    outputs.encoder = [&] {
        return std::make_unique<ScriptedEncoder>(0, false, [&] {
            // Hold the first write until the deck is going away, then give it time to ask the worker to stop.
            if (writing.exchange(true))
                return;
            while (!stopping.load())
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
    };
    deck->setExportOutputs(outputs);
    deck->startExport(String(path.c_str()), TimelineContainer::kExportWav);
    ASSERT_TRUE(eventually([&] { return writing.load(); }, std::chrono::milliseconds(60000)));
    std::thread stopper([&] {
        stopping.store(true);
        deck.reset();
    });
    stopper.join();

    EXPECT_EQ(kestro::test::fileBytes(path), earlier);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"mix.wav"}) << "a temporary file was left";
}

// A successful export replaces an earlier file of its name and leaves nothing else beside it.
TEST_F(TimelineExportTest, AnExportReplacesTheEarlierFileOnlyWhenComplete)
{
    const std::string folder = home.file("exports");
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/mix.raw";
    kestro::test::writeFileBytes(path, "an earlier export");

    makeDeck();
    addClip(writeTrack("short", 2 * kRate), 0);
    ASSERT_TRUE(eventually([&] { return deck->timelineEnd() == 2 * kRate; }));
    ASSERT_TRUE(exportTo(path, TimelineContainer::kExportRaw)) << deck->lastExportError().c_str();
    EXPECT_EQ(std::filesystem::file_size(path), 2u * kRate * 2 * 4);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"mix.raw"});
}

// With a device pulling the deck, the audio thread acknowledges the start: every period while the export runs is
// silent, that period included, and none of them allocates or locks. Afterwards the deck is heard again.
TEST_F(TimelineExportTest, TheDeckIsSilentWhileItsExportRuns)
{
    makeDeck();
    FakeDevice device(*deck);
    device.keep(true);
    playClip(device);
    deck->setExportStartTimeout(60000);
    const int ends = endCount();
    deck->startExport(String(home.file("silent.raw").c_str()), TimelineContainer::kExportRaw);

    const bool hooks = RealtimeScope::hooksActive();
    std::vector<float> buffer(2 * kPeriodFrames);
    int silentPeriods = 0;
    uint64_t allocations = 0;
    uint64_t locks = 0;
    for (int i = 0; i < 100000 && endCount() == ends; ++i) {
        RealtimeScope scope;
        deck->process(buffer.data(), static_cast<int>(buffer.size() * sizeof(float)));
        scope.end();
        if (deck->isExporting()) {
            // The period that took the request, and every one after it until the export ends.
            EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](float v) { return v == 0.0f; })) << i;
            allocations += scope.allocations();
            locks += scope.locks();
            ++silentPeriods;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_GT(silentPeriods, 0);
    EXPECT_TRUE(deck->lastExportError().isEmpty()) << deck->lastExportError().c_str();
    if (hooks) {
        EXPECT_EQ(allocations, 0u);
        EXPECT_EQ(locks, 0u);
    }
    EXPECT_TRUE(device.runUntil([&] { return audible(device); }, 200));
}

// Without a device the worker gives up waiting for the acknowledgement and exports alone. The request it withdrew
// must not silence a device that starts afterwards.
TEST_F(TimelineExportTest, AnUnacknowledgedStartDoesNotSilenceALaterDevice)
{
    makeDeck();
    addClip(writeTrack("later", 5 * kRate), 0);
    ASSERT_TRUE(eventually([&] { return deck->timelineEnd() == 5 * kRate; }));
    deck->play(false);
    ASSERT_TRUE(exportTo(home.file("alone.raw"), TimelineContainer::kExportRaw)) << deck->lastExportError().c_str();
    EXPECT_EQ(std::filesystem::file_size(home.file("alone.raw")), 5u * kRate * 8);
    EXPECT_FALSE(deck->isExporting());

    FakeDevice device(*deck);
    device.keep(true);
    EXPECT_TRUE(device.runUntil([&] { return audible(device); }));
}

} // namespace
} // namespace engine::timeline::test
