// The deck gear's transport, cues, hot cues, loops, pitch, key lock and sync on a real timeline, with what it shows
// in the window and on the controller lights.
#include "DeckFixture.h"
#include "engine/timeline/BpmGrid.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kestro::test
{
namespace
{

// Cases reach the fixture through a reference, so what they use here is public. The loop fields
// hold the last looping signal of whichever gear is current.
class PlayerGearTest : public DeckFixture
{
  public:
    // Records the gear's looping signal.
    void watchLoops()
    {
        // Only the count restarts. The flag and the two positions keep what an earlier case left,
        // so a case has to wait for loopSignals to rise before it reads them.
        loopSignals = 0;
        // The gear is both sender and context object, so the connection ends with that gear. Each
        // new gear therefore needs its own watchLoops() call.
        QObject::connect(gear.get(), &PlayerGear::onLoopingChangeSignal, gear.get(),
                         [this](bool looping, qint64 in, qint64 out) {
                             loopOn = looping;
                             loopIn = in;
                             loopOut = out;
                             ++loopSignals;
                         });
    }

    // These start values hold only until the first signal; -1 cannot be mistaken for a loop
    // position such as 0.
    bool loopOn = false;
    qint64 loopIn = -1;
    qint64 loopOut = -1;
    int loopSignals = 0;
};

// One row of the table in EdgeCases: the name goes into the failure trace, and run gets the
// fixture after a fresh gear and device have been put in place.
struct Case
{
    const char* name;
    std::function<void(PlayerGearTest&)> run;
};

// QStringList::contains for each line, in the order given.
::testing::AssertionResult containsInOrder(const QStringList& journal, const QStringList& lines)
{
    // The search resumes behind each hit, so other lines may stand between the wanted ones, and a
    // line listed twice must occur twice. With the journal A, B, A and the wanted lines A, A, the
    // hits are 0 and 2.
    qsizetype from = 0;
    for (const QString& line : lines) {
        // indexOf compares whole entries, so a wanted line must match to its last character. When
        // the previous hit was the last entry, the search starts at the end and gives -1.
        const qsizetype at = journal.indexOf(line, from);
        if (at < 0)
            return ::testing::AssertionFailure() << "missing or out of order: " << line.toStdString()
                                                 << "\nin: " << journal.join(" | ").toStdString();
        from = at + 1;
    }
    return ::testing::AssertionSuccess();
}

// Runs every row on a new gear, so that cues, loops, pitch and sync state from one case cannot
// decide the next.
TEST_F(PlayerGearTest, EdgeCases)
{
    const Case cases[] = {
        {"an empty deck does not play and turns its play button off",
         [](PlayerGearTest& t) {
             t.gear->play();
             EXPECT_FALSE(t.gear->isPlaying());
             const QStringList lines = t.shown();
             EXPECT_TRUE(containsInOrder(lines, {"button ACTION_PLAY false", "setToggleState 3 1 0 0"}));
             // Joining the lines makes this a substring search: a play light line with any value
             // would fail here, whereas contains() on the list would need the exact value.
             EXPECT_FALSE(lines.join(' ').contains("sendActionLight 1718"));
             t.gear->stop();
             EXPECT_TRUE(containsInOrder(t.shown(), {"button ACTION_PLAY false", "setToggleState 3 1 0 0"}));
         }},
        {"a filled deck plays and lights its play light",
         [](PlayerGearTest& t) {
             t.loadOne();
             t.gear->play();
             EXPECT_TRUE(t.gear->isPlaying());
             EXPECT_TRUE(containsInOrder(t.shown(), {"sendActionLight 1718 127", "button ACTION_PLAY true",
                                                     "sendActionLight 1723 0", "setToggleState 3 1 0 1"}));
             // The button toggles: the deck is playing, so the same text that could start it stops
             // it now.
             t.gear->buttonClicked("ACTION_PLAY");
             EXPECT_FALSE(t.gear->isPlaying());
             EXPECT_TRUE(containsInOrder(t.shown(), {"sendActionLight 1718 0", "button ACTION_PLAY false"}));
         }},
        {"the clip cue: set away from it, preview while held, back to it on release",
         [](PlayerGearTest& t) {
             t.loadOne();
             // Away from frame 0 the cue position shows that the press took the place where the
             // deck stands, not a default.
             ASSERT_TRUE(t.seekAndWait(10000));
             t.gear->clipcue(true);
             EXPECT_TRUE(t.deck().hasCue(0));
             EXPECT_EQ(t.deck().cuePosition(0), 10000);
             EXPECT_FALSE(t.gear->isPlaying());
             // The press that set the cue is released first, so the next press counts as a new
             // one. The deck now stands on its cue, which makes that press a preview.
             t.gear->clipcue(false);
             t.take();
             t.gear->clipcue(true);
             EXPECT_TRUE(t.gear->isPlaying());
             EXPECT_TRUE(t.gear->isPreviewActive());
             EXPECT_FALSE(t.shown().contains("sendActionLight 1718 127")) << "a preview does not light play";
             // The position has to be well past the cue before the release; otherwise finding it
             // at 10000 afterwards would not prove a jump back.
             ASSERT_TRUE(t.runUntil([&] { return t.deck().playPosition() > 20000; }));
             t.gear->clipcue(false);
             EXPECT_FALSE(t.gear->isPlaying());
             EXPECT_FALSE(t.gear->isPreviewActive());
             EXPECT_TRUE(t.runUntil([&] { return t.deck().playPosition() == 10000; }));
         }},
        {"the play button during a preview turns it into playback",
         [](PlayerGearTest& t) {
             t.loadOne();
             t.gear->clipcue(true); // cue set at 0
             t.gear->clipcue(false);
             t.gear->clipcue(true); // preview
             t.take();
             t.gear->buttonClicked("ACTION_PLAY");
             EXPECT_FALSE(t.gear->isPreviewActive());
             EXPECT_TRUE(t.gear->isPlaying());
             EXPECT_TRUE(containsInOrder(t.shown(), {"button ACTION_CUE false", "sendActionLight 1718 127"}));
             // The cue button is still held from the preview. Its release arrives after the
             // preview has become playback and must leave the deck running.
             t.gear->clipcue(false);
             EXPECT_TRUE(t.gear->isPlaying()) << "the release of the former preview does not stop";
         }},
        {"hot cues 9 and 10 light 76 and 77 as hot cue 4 lights 71, a set hot cue previews",
         [](PlayerGearTest& t) {
             t.loadOne();
             ASSERT_TRUE(t.seekAndWait(30000));
             // Hot cue indexes count from 0, so 8, 9 and 3 are hot cues 9, 10 and 4. The expected
             // clip lights are 68 plus the index: 76, 77 and 71.
             t.gear->cliphotcue(8, true);
             t.gear->cliphotcue(9, true);
             t.gear->cliphotcue(3, true);
             EXPECT_TRUE(t.deck().hasHotcue(0, 8));
             EXPECT_TRUE(t.deck().hasHotcue(0, 9));
             EXPECT_TRUE(t.deck().hasHotcue(0, 3));
             const QStringList lights = PlayerGearTest::lightsOf(t.shown(), false);
             EXPECT_EQ(lights,
                       (QStringList{"sendActionLight 76 127", "sendActionLight 77 127", "sendActionLight 71 127"}));
             // Timeline hot cues light another row, 98 plus the index: index 9 gives 107 and index
             // 0 gives 98.
             t.gear->timelinehotcue(9, true);
             EXPECT_TRUE(PlayerGearTest::lightsOf(t.shown()).contains("sendActionLight 107 127"));
             t.gear->timelinehotcue(0, true);
             EXPECT_TRUE(PlayerGearTest::lightsOf(t.shown()).contains("sendActionLight 98 127"));
             // Standing at 5000 separates the deck from the hot cue at 30000, so the return after
             // the release can only be to the stored cue and not to where the press happened.
             ASSERT_TRUE(t.seekAndWait(5000));
             t.gear->cliphotcue(3, true);
             EXPECT_TRUE(t.gear->isPreviewActive());
             EXPECT_TRUE(t.runUntil([&] { return t.deck().playPosition() > 30000; }));
             t.gear->cliphotcue(3, false);
             EXPECT_FALSE(t.gear->isPlaying());
             EXPECT_TRUE(t.runUntil([&] { return t.deck().playPosition() == 30000; }));
         }},
        {"a 1/4 loop with snap: 5,512 frames from the current beat's start",
         [](PlayerGearTest& t) {
             t.loadBeats();
             t.gear->setLoopLength("1/4");
             // A beat at 120 BPM is 22050 frames, so this is 1000 frames into the second beat.
             // That is less than half a beat (11025), and the loop snaps back to 22050. A quarter
             // beat is 5512.5 frames, cut to 5512.
             t.standAt(22050 + 1000);
             t.gear->setLoopEnabled(true);
             EXPECT_TRUE(t.deck().hasLoop());
             // The loop's bounds arrive by signal, so the case waits for one before it compares
             // them.
             ASSERT_TRUE(t.pump([&] { return t.loopSignals > 0; }));
             EXPECT_TRUE(t.loopOn);
             EXPECT_EQ(t.loopIn, 22050);
             EXPECT_EQ(t.loopOut, 22050 + 5512);
             EXPECT_TRUE(containsInOrder(t.shown(), {"button ACTION_LOOP true", "setToggleState 17 1 0 1"}));
         }},
        {"a loop with snap off starts at the play position",
         [](PlayerGearTest& t) {
             t.loadBeats();
             t.gear->setSnapToGridEnabled(false);
             t.gear->setLoopLength("1/4");
             // The same spot as in the snapped case, 1000 frames after a beat, now stays the loop
             // start: 23050 to 28562.
             t.standAt(23050);
             t.gear->setLoopEnabled(true);
             ASSERT_TRUE(t.pump([&] { return t.loopSignals > 0; }));
             EXPECT_EQ(t.loopIn, 23050);
             EXPECT_EQ(t.loopOut, 23050 + 5512);
         }},
        {"past half of the beat the loop waits at the next beat",
         [](PlayerGearTest& t) {
             t.loadBeats();
             t.gear->setLoopLength("1/4");
             // 15000 frames into the beat is more than the half of 11025, so the start moves
             // forward to the beat at 44100 instead of back to 22050.
             t.standAt(22050 + 15000);
             t.gear->setLoopEnabled(true);
             // The loop start lies ahead of the position, so the deck has to play up to it before
             // the signal can come.
             t.gear->play();
             ASSERT_TRUE(t.runUntil([&] { return t.loopSignals > 0; }));
             EXPECT_TRUE(t.loopOn);
             EXPECT_EQ(t.loopIn, 44100);
             EXPECT_EQ(t.loopOut, 44100 + 5512);
         }},
        {"loop lengths: \"3\" is ignored, \"16\" resizes a running loop",
         [](PlayerGearTest& t) {
             t.loadBeats();
             t.gear->setLoopLength("1");
             t.standAt(22050);
             t.gear->setLoopEnabled(true);
             // A length that is not offered leaves the index at 5, the one for "1". Four doublings
             // on, "16" has index 9.
             t.gear->setLoopLength("3");
             EXPECT_EQ(t.gear->loopLengthIndex(), 5);
             t.gear->setLoopLength("16");
             EXPECT_EQ(t.gear->loopLengthIndex(), 9);
             // The one-beat loop ran from 22050 to 44100. Passing 66150 is impossible inside it,
             // but well within sixteen beats, which end at 374850.
             t.gear->play();
             // The running loop folds at its new end: the position passes the old one-beat end.
             EXPECT_TRUE(t.runUntil([&] { return t.deck().playPosition() > 44100 + 22050; }));
             EXPECT_TRUE(t.deck().hasLoop());
         }},
        {"bend up at +5 % plays at 1.066 and shows 6.6; the release returns to 1.05",
         [](PlayerGearTest& t) {
             t.gear->setPitch(0.05);
             // The bend adds 0.016 to the rate: 1.05 + 0.016 = 1.066. Multiplying would give
             // 1.0668, which the tolerance of 1e-6 would reject.
             t.gear->setPitchBendUp(true);
             EXPECT_NEAR(t.deck().playbackRate(), 1.066f, 1e-6);
             EXPECT_TRUE(t.shown().contains("pitch 6.6"));
             t.gear->setPitchBendUp(false);
             EXPECT_NEAR(t.deck().playbackRate(), 1.05f, 1e-6);
             EXPECT_TRUE(t.shown().contains("pitch 5"));
         }},
        {"key lock moves the pitch from the rate to the stretcher",
         [](PlayerGearTest& t) {
             t.gear->setPitch(0.05);
             t.gear->setKeylockOn(true);
             // The rate drops to 1 while the stretcher takes over 1.05, so the tempo change stays
             // but no longer comes from the playback rate. Unlocking swaps the two back.
             EXPECT_FLOAT_EQ(t.deck().playbackRate(), 1.0f);
             EXPECT_FLOAT_EQ(t.deck().stretchFactor(), 1.05f);
             EXPECT_TRUE(t.shown().contains("button ACTION_KEYLOCK true"));
             t.gear->buttonClicked("ACTION_KEYLOCK");
             EXPECT_FLOAT_EQ(t.deck().playbackRate(), 1.05f);
             EXPECT_FLOAT_EQ(t.deck().stretchFactor(), 1.0f);
         }},
        {"cue-and-play texts on the button slots do nothing",
         [](PlayerGearTest& t) {
             t.loadOne();
             ASSERT_TRUE(t.seekAndWait(5000));
             // Read beforehand, so the later comparison holds whatever the cue was after loading.
             const int64_t cue = t.deck().cuePosition(0);
             // Two real action names that these slots do not serve, an unknown one, and a play
             // action in lower case, which shows that the match is case-sensitive.
             for (const char* text : {"ACTION_CUP", "ACTION_TIMELINE_CUP", "ACTION_BOGUS", "action_play"}) {
                 t.gear->buttonClicked(text);
                 t.gear->buttonUp(text);
             }
             EXPECT_FALSE(t.gear->isPlaying());
             EXPECT_EQ(t.deck().cuePosition(0), cue);
             EXPECT_TRUE(t.shownWithoutCanSetCue().isEmpty());
             // The same action does work through its own method: the first press sets the cue at
             // 5000 without playing, and the second finds the deck on the cue and plays.
             t.gear->clipcup(true);
             EXPECT_EQ(t.deck().cuePosition(0), 5000) << "away from the cue, cue-and-play sets it";
             EXPECT_FALSE(t.gear->isPlaying());
             t.gear->clipcup(true);
             EXPECT_TRUE(t.gear->isPlaying()) << "at the cue, cue-and-play plays";
         }},
        {"sync, master and off as the timeline reports them",
         [](PlayerGearTest& t) {
             struct Step
             {
                 std::function<void()> ask;
             };
             // The steps run on one deck without a reset, so each request starts from the sync
             // state the previous one left.
             const Step steps[] = {{[&] { t.gear->setSyncEnabled(true); }},
                                   {[&] { t.gear->buttonClicked("ACTION_MASTER"); }},
                                   {[&] { t.gear->setMasterEnabled(false); }},
                                   {[&] { t.gear->buttonClicked("ACTION_SYNC"); }},
                                   {[&] { t.gear->setSyncEnabled(false); }}};
             for (const Step& step : steps) {
                 step.ask();
                 // The expectation comes from the timeline, not from the request: state 2 is
                 // synced, 1 is master and 0 is off. What is tested is that the gear, the buttons
                 // and the light agree with it.
                 const int state = t.deck().syncState();
                 const bool sync = state == 2;
                 const bool master = state == 1;
                 EXPECT_EQ(t.gear->isSyncOn(), sync);
                 EXPECT_EQ(t.gear->isMasterOn(), master);
                 // Only state 2 lights 1724; a leading deck has its master button on and this
                 // light at 0.
                 EXPECT_TRUE(containsInOrder(t.shown(),
                                             {QStringLiteral("button ACTION_SYNC %1").arg(sync ? "true" : "false"),
                                              QStringLiteral("button ACTION_MASTER %1").arg(master ? "true" : "false"),
                                              QStringLiteral("sendActionLight 1724 %1").arg(sync ? 127 : 0)}));
             }
         }},
        {"a lone deck joins sync with its sync button, leading, and leaves it with the same button",
         [](PlayerGearTest& t) {
             t.gear->buttonClicked("ACTION_SYNC");
             EXPECT_EQ(t.deck().syncState(), 1) << "alone, it leads";
             EXPECT_TRUE(t.gear->isMasterOn());
             // A leading deck is in state 1, not 2, yet the second press must count as leaving. A
             // toggle that looked only for state 2 would ask for sync again.
             t.gear->buttonClicked("ACTION_SYNC");
             EXPECT_EQ(t.deck().syncState(), 0);
             EXPECT_FALSE(t.gear->isSyncOn());
             EXPECT_FALSE(t.gear->isMasterOn());
         }},
        {"tempi and pitches that would stop or reverse the deck are ignored",
         [](PlayerGearTest& t) {
             // NaN is false in every comparison and infinity is greater than zero, so a plain test
             // for "zero or less" would stop neither.
             for (double tempo : {0.0, -10.0, std::nan(""), std::numeric_limits<double>::infinity()})
                 t.gear->setTempo(tempo);
             EXPECT_DOUBLE_EQ(t.deck().gridBpm(), 120.0);
             // A usable tempo is still taken, so the refusals above depend on the value.
             t.gear->setTempo(128.0);
             EXPECT_DOUBLE_EQ(t.deck().gridBpm(), 128.0);
             // A pitch of -1.0 means a rate of 1 - 1 = 0, a deck standing still.
             t.gear->setPitch(-1.0);
             t.gear->setPitch(std::nan(""));
             EXPECT_FLOAT_EQ(t.deck().playbackRate(), 1.0f);
             EXPECT_DOUBLE_EQ(t.gear->pitch(), 0.0);
         }},
        {"the pitch range steps 4, 8, 16, 32, 50 and round, and bounds beat sync",
         [](PlayerGearTest& t) {
             EXPECT_DOUBLE_EQ(t.deck().pitchRange(), 0.08);
             // The list begins at 16 because a new deck is at 8; five steps go past 50 to 4 and
             // end at 8 again.
             const int expected[] = {16, 32, 50, 4, 8};
             for (int range : expected) {
                 t.gear->togglePitchRange();
                 EXPECT_EQ(t.gear->pitchRange(), range);
                 // The gear counts the range in percent and the timeline as a fraction: 16 against
                 // 0.16.
                 EXPECT_DOUBLE_EQ(t.deck().pitchRange(), range / 100.0);
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old device was built on the old deck's timeline, so it goes before the gear is
        // replaced. The new device can only be made once the new gear exists.
        device.reset();
        gear = makeGear();
        watchLoops();
        device = std::make_unique<engine::timeline::test::FakeDevice>(deck());
        // Whatever the new gear reports at its start is applied and thrown away, so a case sees
        // only the lines it caused.
        settle();
        take();
        // A failed ASSERT returns only from this call, so the remaining cases still run.
        c.run(*this);
    }
}

// A deck synced to a master whose tempo lies beyond its pitch range takes the smallest range that holds the tempo and
// shows it, and the pitch it stores is the one it plays: a 120 BPM track synced to 126 BPM + 5.14 % (132.48) plays
// +10.40 % with +-16 %. Beyond +-50 % the sync is refused with a word on the deck and the sync button stays unlit.
// Before, the deck lit its sync button and played at the edge of +-8 %, and kept its last manual pitch.
TEST_F(PlayerGearTest, SyncTakesTheRangeThatHoldsTheTempoOrRefusesBeyondTheWidest)
{
    loadBeats(); // the follower: 120 BPM
    std::unique_ptr<PlayerGear> leader = makeGear(1);
    engine::timeline::test::FakeDevice leaderDevice(*leader->timelineContainer());
    // Runs both decks in step, one period each, and then delivers the queued notifications, so
    // neither deck gets ahead while the follower tracks the leader.
    const auto periods = [&](int count) {
        for (int i = 0; i < count; ++i) {
            leaderDevice.period();
            device->period();
            QCoreApplication::processEvents();
        }
    };
    // 44100 * 60 / 126 = 21000 frames a beat, so the track is 80 beats long.
    leader->loadUrls({tempoTrack("leader", 80 * 21000, 126.0f)});
    ASSERT_TRUE(pump([&] { return !leader->isEmpty(); }));
    engine::timeline::TimelineContainer& lead = *leader->timelineContainer();
    ASSERT_TRUE(runUntil(
        [&] {
            // The leader has a device of its own, so the condition runs a period of it on every
            // check.
            leaderDevice.period();
            ::DoubleBufferedList<engine::timeline::TimelineItem*>::Reader reader(lead.items());
            // The emptiness check comes first because front() needs an item. Waiting for 126 as
            // well makes sure that the leader's grid has taken the track's tempo before the pitch
            // is added to it.
            return !reader.list().empty() &&
                   reader.list().front()->playMode() == engine::timeline::TimelineItem::kPlaying &&
                   lead.grid().baseBpm() == 126.0;
        },
        4000));
    leader->setPitch(0.0514);
    leader->play();
    gear->play();
    // Sync is asked for only after both starts have gone through, so it meets two running decks.
    ASSERT_TRUE(pump([&] { return !lead.isStartPending() && !deck().isStartPending(); }));
    leader->setMasterEnabled(true);
    periods(20);
    ASSERT_TRUE(leader->isMasterOn());
    settle();
    take();

    gear->setSyncEnabled(true);
    EXPECT_TRUE(gear->isSyncOn());
    // +10.40 % does not fit into 4 or 8, and 16 is the next step of the range.
    EXPECT_EQ(gear->pitchRange(), 16);
    EXPECT_DOUBLE_EQ(deck().pitchRange(), 0.16);
    EXPECT_TRUE(containsInOrder(shown(), {"pitchRange 16", "button ACTION_SYNC true"}));
    // The beat lengths give 22050 / 21000 = 1.05, which is 126 / 120. Times the leader's 1.0514
    // that makes about 1.10397.
    const double ratio = 22050.0 / 21000.0 * static_cast<double>(1.0514f);
    int waited = 0;
    // The stored pitch may need some periods to arrive. The limit of 400 turns a pitch that never
    // does into a failed check below instead of an endless loop.
    while (std::fabs(gear->pitch() + 1.0 - ratio) > 1e-4 && waited++ < 400)
        periods(1);
    EXPECT_NEAR(gear->pitch(), ratio - 1.0, 1e-4) << "the stored pitch: +10.40 %";
    {
        // Dividing the engine's rate by the grid ratio leaves the deck's own pitch ratio, which is
        // comparable with the stored offset plus 1.
        const double played = deck().positionWrapper().engine().rate() / deck().gridRatio();
        EXPECT_NEAR(gear->pitch() + 1.0, played, 1e-6) << "the stored pitch is the one the deck plays";
    }
    EXPECT_EQ(gear->pitchRange(), 16);

    // Leaving sync first makes the next press a new request, judged against the leader's new
    // tempo.
    gear->setSyncEnabled(false);
    leader->setPitch(0.45); // 126 BPM + 45 %: a 120 BPM track would need +52.25 %
    // Gives the leader's new pitch time to take effect; the lines this causes are then dropped, so
    // only the refusal is left to check.
    periods(20);
    settle();
    take();
    gear->setSyncEnabled(true);
    EXPECT_FALSE(gear->isSyncOn());
    EXPECT_EQ(deck().syncState(), 0);
    const QStringList lines = shown();
    EXPECT_TRUE(lines.contains("button ACTION_SYNC false")) << lines.join(" | ").toStdString();
    // The button must not light even for a moment, so a true line anywhere among the new lines is
    // a failure.
    EXPECT_FALSE(lines.contains("button ACTION_SYNC true"));
    // filter() matches substrings, so it finds the notice whatever its text. The count is checked
    // before front(), which needs a non-empty list, and the text has to name the widest range, 50.
    EXPECT_TRUE(lines.filter("method showNotice").size() == 1 &&
                lines.filter("method showNotice").front().contains("50"))
        << lines.join(" | ").toStdString();
    leaderDevice.period();
    leader.reset();
}

} // namespace
} // namespace kestro::test
