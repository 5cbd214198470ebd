/*
 * Runs the analysis queue over generated audio and checks how many analyses go at once, what is
 * reported and what ends up on disk. A test hands paths to an Analyzer, waits for the all-finished
 * report and then compares the listener's records with the track-data files, which it opens again
 * as cache items or parses directly. The probe counts the analyses alive at once and can hold them
 * in a block. Failures and an empty list go through the same path.
 */
#include "AnalyzerTestSupport.h"

#include "engine/cache/CacheItem.h"
#include "engine/cache/IxoFileContainer.h"
#include "engine/cache/IxoFileParser.h"
#include "os/systeminfo/SystemInfo.h"
#include "platform/beats/BedTracks.h"
#include "support/AudioFixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace engine::test
{
namespace
{

using namespace std::chrono_literals;

// 3 * 44100 = 132300 samples, the length expected of tracks made without a duration of their own.
// It is compared with both the progress total and the duration read back from the file.
constexpr int64_t kThreeSeconds = 3 * 44100;

// Takes the listener's lock itself, so it must be called without it. Later reports of a path
// replace earlier ones.
std::map<std::string, AnalysisOutcome> outcomes(RecordingListener& listener)
{
    std::lock_guard<std::mutex> guard(listener.lock);
    std::map<std::string, AnalysisOutcome> result;
    for (const auto& [path, outcome] : listener.analyzed)
        result[path] = outcome;
    return result;
}

TEST(AnalyzerLimit, RunsProcessorsMinusOneAnalysesAndAtLeastOne)
{
    // The limit is the processor count minus one, but never zero: 8 gives 7, 2 gives 1, and 1
    // still gives 1, as otherwise nothing would run.
    const struct
    {
        int processors;
        int32_t workers;
    } cases[] = {{1, 1}, {2, 1}, {3, 2}, {4, 3}, {8, 7}};
    for (const auto& c : cases) {
        Analyzer::Options options;
        options.processorCount = c.processors;
        EXPECT_EQ(Analyzer(options).maxWorkers(), c.workers) << c.processors << " processors";
    }
    // The default options use the machine's count, which differs between hosts, so the expected
    // value is worked out with the same rule.
    const auto processors = static_cast<int32_t>(os::systeminfo::SystemInfo::instance()->processorCount());
    EXPECT_EQ(Analyzer().maxWorkers(), std::max(1, processors - 1)) << "the machine's own count";
}

TEST_F(AnalyzerTest, RunsAsManyAnalysesAtOnceAsTheLimitAllows)
{
    const struct
    {
        int processors;
        int expected;
    } cases[] = {{1, 1}, {2, 1}, {4, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.processors) + " processors");
        // The probe outlives the passes, and a peak of 3 left from an earlier one would hide a
        // lower limit.
        probe.peak.store(0);
        // Each analysis waits in its first block until the expected number run at once (or a few seconds passed):
        // the peak then shows the limit, not the luck of the scheduler.
        std::atomic<bool> reached{false};
        // Without a deadline, a limit lower than expected would leave the analyses waiting for
        // company that never comes.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        probe.onProcess = [&] {
            while (!reached.load() && std::chrono::steady_clock::now() < deadline) {
                // More than the expected number also ends the wait. The exact comparison of the
                // peak below is what catches a limit that is too high.
                if (probe.live.load() >= c.expected)
                    reached.store(true);
                std::this_thread::sleep_for(1ms);
            }
        };
        // Declared before the analyzer, so it is destroyed after it and outlives any report.
        RecordingListener local;
        // Two tracks more than may run at once: with four processors, five tracks compete for
        // three places, so an analysis beyond the limit would have work to start on and would
        // raise the peak.
        const std::vector<String> paths = tracks(c.expected + 2, 2.0, "limit" + std::to_string(c.processors) + "_");
        Analyzer analyzer(options(c.processors));
        analyzer.analyze(&local, paths);
        ASSERT_TRUE(local.waitForAllFinished());
        EXPECT_TRUE(reached.load());
        EXPECT_EQ(probe.peak.load(), c.expected);
        EXPECT_EQ(local.analyzed.size(), paths.size());
        // The hook holds references to this pass's flag and deadline, so it is removed before they
        // go out of scope.
        probe.onProcess = nullptr;
    }
}

TEST_F(AnalyzerTest, AnalysesEveryTrackReportsItsEndAndWritesItsFile)
{
    const std::vector<String> paths = tracks(3);
    Analyzer analyzer(options(3, true));
    analyzer.analyze(&listener, paths);
    ASSERT_TRUE(listener.waitForAllFinished());

    // Held to the end of the test, which therefore reads the records directly: outcomes() would
    // lock the same mutex again and hang.
    std::lock_guard<std::mutex> guard(listener.lock);
    EXPECT_EQ(listener.allFinishedCount, 1);
    EXPECT_EQ(listener.analyzedBeforeLastAllFinished, paths.size()) << "allFinished comes last";
    EXPECT_EQ(listener.overlaps.load(), 0) << "reports never overlap";
    EXPECT_EQ(listener.startedCount, 0);
    ASSERT_EQ(listener.analyzed.size(), paths.size());
    for (const auto& [path, outcome] : listener.analyzed)
        EXPECT_EQ(outcome, AnalysisOutcome::Complete) << path;
    for (const String& path : paths) {
        SCOPED_TRACE(path.c_str());
        const RecordingListener::Progress& last = listener.progressByPath[path.c_str()];
        EXPECT_EQ(last.total, kThreeSeconds);
        EXPECT_EQ(last.position, last.total) << "the last progress of a finished track";
        // A single report at the end would satisfy the two checks above, so more than one is asked
        // for.
        EXPECT_GT(last.count, 1) << "progress along the way";
        EXPECT_TRUE(exists(dataPath(path)));
        // The file is complete: the next open takes everything from it.
        cache::CacheItem item(path, &idleOwner, itemOptions(&probe, true));
        ASSERT_TRUE(item.open());
        EXPECT_FALSE(item.hasDecoder());
        EXPECT_TRUE(item.generatorsFinished());
        EXPECT_EQ(item.durationSamples(), kThreeSeconds);
    }
}

// A kick under a steady bright tone, the make-up of a generated loop whose FLAC got no tempo in the program: the gate
// that measured the contrast of the mix's first difference read the tone as sound without hits. Written as FLAC,
// OGG and WAV and analysed by the queue with the program's beat tracker, each track-data file holds the loop's tempo
// and a beat on every kick.
TEST_F(AnalyzerTest, AKickUnderASteadyToneGetsItsTempoInEveryFormat)
{
    using kestro::test::AudioFormat;
    kestro::test::BedTrackSpec spec;
    // 120 bpm puts a beat every half second, about sixty over the 30 s.
    spec.bpm = 120.0;
    spec.seconds = 30.0;
    spec.hitPeak = 0.8;
    spec.bed = kestro::test::Bed::Sine;
    spec.toneHz = 1000.0;
    spec.level = 0.2;
    const kestro::test::DrumTrack loop = kestro::test::renderBedTrack(spec);
    // The same samples go into each format, so a tempo missing from just one of them points to its
    // encoding or decoding, not to the music.
    const std::pair<const char*, AudioFormat> formats[] = {
        {"loop.flac", AudioFormat::Flac}, {"loop.ogg", AudioFormat::Ogg}, {"loop.wav", AudioFormat::Wav}};
    std::vector<String> paths;
    for (const auto& [name, format] : formats) {
        kestro::test::AudioSpec audio;
        audio.format = format;
        ASSERT_TRUE(kestro::test::writeAudio(home.file(name), loop.samples, audio)) << name;
        paths.emplace_back(home.file(name).c_str());
    }
    Analyzer analyzer(options(2, true));
    analyzer.analyze(&listener, paths);
    ASSERT_TRUE(listener.waitForAllFinished());
    for (const auto& [path, outcome] : outcomes(listener))
        EXPECT_EQ(outcome, AnalysisOutcome::Complete) << path;
    for (const String& path : paths) {
        SCOPED_TRACE(path.c_str());
        // Reads the file itself instead of opening an item, so the values are those stored on
        // disk. The parser owns the blocks, so the container and beat references below are valid
        // only while it lives.
        tools::IxoFileParser parser;
        ASSERT_TRUE(parser.parse(dataPath(path)));
        // An empty file and a first block of another type both end as a null pointer, which the
        // next check reports before anything is dereferenced.
        auto* container =
            parser.blocks().empty() ? nullptr : dynamic_cast<tools::IxoFileContainer*>(parser.blocks().front().get());
        ASSERT_NE(container, nullptr);
        ASSERT_FALSE(container->beatBlocks().empty());
        tools::IxoFileBeat& beat = *container->beatBlocks().front();
        EXPECT_NEAR(beat.bpm(), 120.0, 0.1);
        DoubleBufferedVector<int64_t>::Reader beats(beat.beats());
        // One beat fewer than the loop has is accepted, for instance at an edge of the track.
        EXPECT_GE(beats.list().size(), loop.beats.size() - 1);
    }
}

TEST_F(AnalyzerTest, AnEmptyListFinishesAtOnceEveryTime)
{
    Analyzer analyzer(options(2));
    for (int run = 1; run <= 2; ++run) {
        analyzer.analyze(&listener, {});
        // The awaited count is the total since the listener was made, so the second run waits for
        // 2. Waiting for 1 again would return on the first run's report.
        ASSERT_TRUE(listener.waitForAllFinished(run));
    }
    EXPECT_TRUE(listener.analyzed.empty());
    EXPECT_EQ(listener.allFinishedCount, 2);
}

TEST_F(AnalyzerTest, AFailureIsNeverReportedAsAFinishedAnalysis)
{
    // The good track goes last in the list, so it also shows that failures ahead of it don't end
    // the run.
    const String good = tracks(1).front();
    const String missing(home.file("missing.wav").c_str());
    const String garbage(home.file("garbage.wav").c_str());
    std::ofstream(garbage.c_str()) << "not audio at all";

    Analyzer analyzer(options(4));
    analyzer.analyze(&listener, {missing, garbage, good});
    ASSERT_TRUE(listener.waitForAllFinished());

    const struct
    {
        String path;
        AnalysisOutcome outcome;
        bool written;
    } cases[] = {
        {missing, AnalysisOutcome::Missing, false},
        {garbage, AnalysisOutcome::Unreadable, false},
        {good, AnalysisOutcome::Complete, true},
    };
    const auto reported = outcomes(listener);
    EXPECT_EQ(reported.size(), 3u) << "every path is reported once";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.c_str());
        // Stops here if the path has no report, since at() below would throw.
        ASSERT_TRUE(reported.count(c.path.c_str()));
        EXPECT_EQ(reported.at(c.path.c_str()), c.outcome);
        EXPECT_EQ(exists(dataPath(c.path)), c.written);
        const auto progress = listener.progressByPath.find(c.path.c_str());
        // A failed track may have no progress entry at all, or one with a total of 0. The test for
        // a positive total keeps 0 of 0 from counting as the end.
        const bool reachedEnd = progress != listener.progressByPath.end() && progress->second.total > 0 &&
                                progress->second.position == progress->second.total;
        EXPECT_EQ(reachedEnd, c.written) << "no progress to the end for a failure";
    }
}

} // namespace
} // namespace engine::test
