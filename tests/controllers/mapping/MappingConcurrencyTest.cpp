/*
 * Edits one mapping on the main thread while a second thread keeps looking up a button message in
 * it. Before the second thread starts, the main thread stores its bindings and lets one fader
 * message record a start value. After the join it checks that no lookup missed the button, that
 * the stored bindings kept their order, and that the fader still counts from its recorded start.
 */
#include "MappingTestSupport.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/WheelMode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

using namespace os::mapping;
using namespace kestro::test;

class MappingConcurrency : public MappingFolder
{
};

TEST_F(MappingConcurrency, LookupsAndEditsOfOneMappingDoNotDisturbEachOther)
{
    RecordingLights lights;
    NullTarget target;
    auto mapping = open();
    Mapping& m = *mapping;
    constexpr int kDeck = MAPSUBMAP_PLAYER;

    // Stored first (after one that goes away later); its start value is recorded before anything else happens.
    const Control before = fader(5, ACTION_BPM);
    m.setControl(before, kDeck, 0);
    const Control first = fader(1, ACTION_PITCH);
    m.setControl(first, kDeck, 0);
    std::vector<Control> found;
    m.findControlsForMessage({11, 1, 1, 10, 0}, kDeck, 0, found);
    ASSERT_EQ(found.size(), 1u) << "the first message acts and records the start";
    EXPECT_EQ(found[0].relativeSteps(true), 0);

    MidiButton play;
    play.action = ACTION_PLAY;
    play.buttonType = MidiButton::PUSH;
    play.downDown = {9, 1, 36, 127, 0};
    play.upDown = {9, 1, 36, 0, 0};
    m.setControl(Control(play, false), kDeck, 0);

    constexpr int kLookups = 100000;
    std::atomic<int> reported{0};
    std::thread device([&] {
        std::vector<Control> out;
        for (int i = 0; i < kLookups; ++i) {
            out.clear();
            // Values alternate between 127 and 0, the button's two stored messages, so each lookup
            // must report the play binding exactly once.
            m.findControlsForMessage({9, 1, 36, i % 2 == 0 ? 127 : 0, 0}, kDeck, 0, out);
            reported += static_cast<int>(
                std::count_if(out.begin(), out.end(), [](const Control& c) { return c.action() == ACTION_PLAY; }));
        }
    });

    std::vector<Control> kept;
    // This binding was stored ahead of the pitch and play bindings, so removing it tests that
    // entries behind it stay reachable during lookups.
    m.clearControl(before, kDeck, 0);
    for (int i = 0; i < 100; ++i) {
        // The numbers run from 20 to 69 and then repeat: i = 0 and i = 50 both give 20, and the
        // test expects both entries to be kept.
        const Control keep = fader(20 + i % 50, ACTION_BPM);
        m.setControl(keep, kDeck, 0);
        kept.push_back(keep);
        // 90 lies outside 20 to 69, so clearing this binding can't match a kept one.
        const Control temporary = fader(90, ACTION_BPM);
        m.setControl(temporary, kDeck, 0);
        m.sendActionLight(&target, ACTION_DECK_PLAYING, i % 2, kDeck, 0);
        m.clearControl(temporary, kDeck, 0);
    }
    device.join();

    EXPECT_EQ(reported.load(), kLookups);
    std::vector<Control> bound;
    m.findControls(ACTION_BPM, kDeck, 0, bound);
    ASSERT_EQ(bound.size(), kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE(bound[i].sameId(kept[i])) << i;
    EXPECT_FALSE(lights.take().empty());

    // The first binding still counts from its recorded start: 10 to 12 is two steps.
    found.clear();
    m.findControlsForMessage({11, 1, 1, 12, 0}, kDeck, 0, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].sameId(first));
    EXPECT_EQ(found[0].relativeSteps(true), 2);
}
