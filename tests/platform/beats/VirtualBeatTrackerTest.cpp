#include "platform/beats/VirtualBeatTracker.h"

#include "platform/beats/BeatTestSupport.h"

#include <gtest/gtest.h>

namespace platform::beats
{
namespace
{

using Call = VirtualBeatTracker::Call;

TEST(VirtualBeatTracker, RecordsWhatItIsGivenAndReturnsItsScript)
{
    auto script = std::make_shared<VirtualBeatTracker::Script>();
    script->items = {1000, 1500, 2000, 2500, 3000};
    script->bpm = 126.5f;
    const BeatTrackerFactory factory = VirtualBeatTracker::factory(script);
    std::unique_ptr<BeatTrackerIf> tracker;
    ASSERT_EQ(factory(44100, 2, tracker), kBeatTrackerCreated);
    ASSERT_NE(tracker, nullptr);

    tracker->setFollowTempoChanges(false);
    EXPECT_EQ(tracker->resultCount(), 0) << "nothing before analyse";
    std::vector<float> interleaved;
    // One channel counts up and the other down, so swapped channels or a lost frame would show in
    // the last samples, 19999 and -19999.
    for (int i = 0; i < 20000; ++i) {
        interleaved.push_back(static_cast<float>(i));
        interleaved.push_back(static_cast<float>(-i));
    }
    // 20000 frames in chunks of at most 16384 take two calls, of 16384 and 3616 frames, hence the
    // two Process entries before EndOfInput.
    test::feedAndAnalyse(*tracker, interleaved, 2, 16384);
    // A frame that comes after the analysis is logged as a call but not kept: the frame count and
    // the received samples stay at 20000.
    const float late[] = {7.0f};
    const float* channels[] = {late, late};
    tracker->process(channels, 1);

    EXPECT_EQ(tracker->resultCount(), 5);
    EXPECT_EQ(tracker->resultItem(2), 2000);
    // With five items the last index is 4; one past the end reads as 0.
    EXPECT_EQ(tracker->resultItem(5), 0);
    EXPECT_EQ(tracker->bpm(), 126.5f);
    // The test holds its own shared pointer to the script, so the record outlives the tracker.
    tracker.reset();

    EXPECT_EQ(script->channels, 2);
    EXPECT_FALSE(script->followTempoChanges);
    EXPECT_EQ(script->frames, 20000);
    EXPECT_EQ(script->largestChunk, 16384);
    ASSERT_EQ(script->received.size(), 2u);
    ASSERT_EQ(script->received[0].size(), 20000u);
    EXPECT_EQ(script->received[0][19999], 19999.0f);
    EXPECT_EQ(script->received[1][19999], -19999.0f);
    const std::vector<Call> expected = {Call::SetFollowTempoChanges,
                                        Call::ResultCount,
                                        Call::Process,
                                        Call::Process,
                                        Call::EndOfInput,
                                        Call::Analyse,
                                        Call::Process,
                                        Call::ResultCount,
                                        Call::ResultItem,
                                        Call::ResultItem,
                                        Call::Bpm};
    EXPECT_EQ(script->calls, expected);
}

TEST(VirtualBeatTracker, AFactoryScriptedToFailMakesNoTracker)
{
    auto script = std::make_shared<VirtualBeatTracker::Script>();
    // Starts out non-null, so that the last check proves the failing factory clears the pointer
    // instead of leaving it alone.
    std::unique_ptr<BeatTrackerIf> tracker = std::make_unique<VirtualBeatTracker>(script, 2);
    EXPECT_EQ(VirtualBeatTracker::factory(script, kBeatTrackerLibraryFailed)(44100, 2, tracker),
              kBeatTrackerLibraryFailed);
    EXPECT_EQ(tracker, nullptr);
}

} // namespace
} // namespace platform::beats
