/*
 * Checks what a binding keeps and shows apart from the matching of messages: its identity, what
 * survives copying and assignment, its text form and the message that identifies it. An id is
 * given on construction and travels with copies, so two Controls with the same id stand for the
 * same binding. Assignment also carries the run-time state, which matters when bindings live in a
 * vector and an erase shifts them. The dump tests compare whole strings, so a change of field
 * order or padding fails them.
 */
#include "controllers/mapping/Control.h"
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/WheelMode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace os::mapping;

namespace
{

std::string text(const Control& c)
{
    // The returned std::string is built from the characters before the temporary that owns them is
    // destroyed.
    return c.toString().c_str();
}

MidiButton button(int type)
{
    MidiButton b;
    b.action = ACTION_PLAY;
    b.buttonType = type;
    b.downDown = {9, 1, 36, 127, 0};
    b.upDown = {9, 1, 36, 0, 0};
    return b;
}

} // namespace

TEST(Control, IdsAreUniqueAndCopiesKeepThem)
{
    const Control a;
    const Control b(button(MidiButton::PUSH), false);
    EXPECT_GT(a.id(), 0);
    // Ids rise in order of construction, beyond merely being different.
    EXPECT_GT(b.id(), a.id());
    EXPECT_FALSE(a.sameId(b));

    const Control copy(b);
    EXPECT_TRUE(copy.sameId(b));
    Control assigned;
    // The target already had an id and no kind of its own; assignment replaces both, along with
    // the action.
    assigned = b;
    EXPECT_TRUE(assigned.sameId(b));
    EXPECT_EQ(assigned.kind(), Control::KIND_BUTTON);
    EXPECT_EQ(assigned.action(), ACTION_PLAY);
}

TEST(Control, IdsStayUniqueAcrossThreads)
{
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    // Sized before the threads start and never resized afterwards, so each thread appends to its
    // own inner vector and no lock is needed. The one thing the threads share is the source of the
    // ids.
    std::vector<std::vector<int64_t>> ids(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop goes on changing t while the thread
        // runs.
        threads.emplace_back([&ids, t] {
            for (int i = 0; i < kPerThread; ++i)
                ids[t].push_back(Control().id());
        });
    }
    // Joining first makes every list complete before it is read.
    for (std::thread& thread : threads)
        thread.join();
    std::set<int64_t> all;
    for (const auto& list : ids)
        all.insert(list.begin(), list.end());
    // A set drops duplicates, so a single repeated id would leave fewer than 8 * 2000 = 16000
    // entries.
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(Control, AssignmentKeepsTheRunTimeValues)
{
    MidiControlChange p;
    p.msb = {11, 1, 7, -1, 0};
    p.wheelMode = 2;
    p.steps = p.ticks = 1;
    Control source(p, false);
    source.process({11, 1, 7, 65, 0});
    // Two different messages are sent so that the copied state is distinctive: 65 is a step
    // forward, and 63 leaves -1 step and value 63 behind.
    source.process({11, 1, 7, 63, 0});
    source.setControllerName(String("Deck Controller"));
    source.setTimestamp(HighResolutionTimestamp{1234, 99});

    Control target;
    target = source;
    EXPECT_EQ(target.relativeSteps(false), -1);
    EXPECT_TRUE(target.changed());
    EXPECT_EQ(target.message().value, 63);
    EXPECT_EQ(std::string(target.controllerName().c_str()), "Deck Controller");
    EXPECT_EQ(target.timestamp().counter, 1234);
    EXPECT_EQ(target.timestamp().frequency, source.timestamp().frequency) << "the setter stores the counter only";
    EXPECT_NE(source.timestamp().frequency, 99);
}

// Bindings shifted by an erase are assigned over their neighbours: the next message of a shifted fader does not
// measure a movement from the emptied previous part (a jump), and a shifted encoder still turns by its own data.
TEST(Control, AnAssignedBindingStartsAfreshWithoutAJump)
{
    struct Case
    {
        const char* name;
        int mode;
        int value;         // the shifted binding's last value, and its next
        int expectedSteps; // after the next message
        int nextSteps;     // after one more, one higher
    };
    const Case cases[] = {
        {"absolute fader at the middle", WHEELMODE_ABSOLUTE, 64, 0, 1},
        {"absolute fader near the top", WHEELMODE_ABSOLUTE, 120, 0, 1},
        {"3F41 encoder one step forward", WHEELMODE_3F41, 65, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiControlChange p;
        p.msb = {11, 1, 7, -1, 0};
        p.wheelMode = c.mode;
        p.steps = p.ticks = 1;
        p.to = p.max = 127;
        std::vector<Control> bindings{Control(p, false), Control(p, false)};
        bindings[1].process({11, 1, 7, c.value - 1, 0});
        bindings[1].process({11, 1, 7, c.value, 0});
        // Erasing the first element assigns the second over it and destroys the last one, so from
        // here on bindings[0] is the assigned binding.
        bindings.erase(bindings.begin());
        // Repeating the last value separates the modes: an absolute fader has moved 0 steps, while
        // for the encoder 65 is again one step forward. One higher then gives 65 - 64 = 1 for the
        // first fader and 2 for the encoder.
        bindings[0].process({11, 1, 7, c.value, 0});
        EXPECT_EQ(bindings[0].relativeSteps(false), c.expectedSteps);
        bindings[0].process({11, 1, 7, c.value + 1, 0});
        EXPECT_EQ(bindings[0].relativeSteps(false), c.nextSteps) << "and moves on from there";
    }
}

TEST(Control, TextDump)
{
    // A message prints as command, layer, channel, note and value, each padded to two digits. Push
    // and toggle leave out downUp and upUp; custom prints all four messages, with an empty one
    // showing -1 in each field as 0-1.
    EXPECT_EQ(text(Control(button(MidiButton::PUSH), false)),
              "BUTTON PUSH ACTION: ACTION_PLAY, downDown: C09L00C01N36V127, upDown: C09L00C01N36V00");
    EXPECT_EQ(text(Control(button(MidiButton::TOGGLE), false)),
              "BUTTON TOGGLE ACTION: ACTION_PLAY, downDown: C09L00C01N36V127, upDown: C09L00C01N36V00");
    EXPECT_EQ(text(Control(button(MidiButton::CUSTOM), false)),
              "BUTTON CUSTOM ACTION: ACTION_PLAY, downDown: C09L00C01N36V127, downUp: C0-1L0-1C0-1N0-1V0-1, "
              "upDown: C09L00C01N36V00, upUp: C0-1L0-1C0-1N0-1V0-1");
    EXPECT_EQ(text(Control(button(MidiButton::NONE), false)), "");

    MidiControlChange p;
    // An action counted from a numbered base prints as the base name followed by the offset, here
    // 3.
    p.action = ACTION_EFFECT0_KNOB + 3;
    p.msb = {11, 2, 7, 64, 1};
    p.wheelMode = 7;
    p.reverse = true;
    p.steps = 1;
    p.ticks = 2;
    p.from = 3;
    p.to = 120;
    p.min = 4;
    p.max = 127;
    p.smoothing = 5;
    EXPECT_EQ(text(Control(p, false)),
              "CC ACTION: ACTION_EFFECT0_KNOB3, MSB: C11L01C02N07V64, LSB: C0-1L0-1C0-1N0-1V0-1, "
              "WheelMode: WHEELMODE_ABSOLUTE, reverse: true, steps: 1, ticks: 2, from: 3, "
              "to: 120, min: 4, max: 127, loop: false, smoothing: 5");
}

TEST(Control, BindingKindFollowsTheMsbMessage)
{
    // Both start at -1, a value neither call should leave behind, so an output that was not
    // written would show up. The second call must also replace the button type left by the first.
    int kind = -1;
    int buttonType = -1;
    Control(button(MidiButton::TOGGLE), false).bindingKind(kind, buttonType);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(buttonType, MidiButton::TOGGLE);

    MidiControlChange p;
    p.msb = {11, 1, 7, 0, 0};
    Control(p, false).bindingKind(kind, buttonType);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(buttonType, 0);
}

TEST(Control, IdentifyingMessageBeforeAndAfterAMatch)
{
    Control push(button(MidiButton::PUSH), false);
    // Before any match a push button is identified by its downDown message, value 127; after the
    // release has matched, by upDown with value 0.
    EXPECT_EQ(push.message().value, 127);
    EXPECT_EQ(push.message().action, ACTION_PLAY);
    push.process({9, 1, 36, 0, 0});
    EXPECT_EQ(push.message().value, 0);

    MidiControlChange p;
    p.action = ACTION_CROSSFADER;
    p.msb = {11, 1, 7, 10, 0};
    // No message is processed here, so the answer comes from the msb message of the part, joined
    // with the part's action.
    const Control fader(p, false);
    EXPECT_EQ(fader.message().note, 7);
    EXPECT_EQ(fader.message().action, ACTION_CROSSFADER);
}
