#include "controllers/mapping/MidiMessage.h"

#include <gtest/gtest.h>

#include <string>

using namespace os::mapping;

namespace
{

std::string text(const MidiMessage& m)
{
    return m.toString().c_str();
}

} // namespace

TEST(MidiMessage, KeyIdentifiesTheControl)
{
    struct Case
    {
        MidiMessage message;
        int key;
    };
    const Case cases[] = {
        {{9, 1, 36, 127}, 9360}, // note on: command, channel and note
        {{8, 1, 36, 0}, 9344},   // note off of the same key differs
        {{11, 2, 7, 64}, 1969},  // control change: the value takes no part
        {{11, 2, 7, 0}, 1969},
        {{14, 3, 0, 64}, 226}, // pitch bend: command and channel only
        {{14, 3, 99, 1}, 226},
        {{12, 1, 5, 99}, 192},                   // program change likewise
        {{15, 1, 2, 3}, 240 | 2 << 8 | 3 << 16}, // system: both data bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.message.key(), c.key) << text(c.message);
}

TEST(MidiMessage, UnsetCommandChannelAndNoteKeepOneKeyWhateverTheValue)
{
    const int key = MidiMessage(-1, -1, -1, -1).key();
    for (int value : {0, 1, 64, 127, 16383, -1})
        EXPECT_EQ(MidiMessage(-1, -1, -1, value).key(), key) << value;
}

TEST(MidiMessage, EmptyOnlyWhenEveryFieldIsUnset)
{
    EXPECT_TRUE(MidiMessage().isEmpty());
    EXPECT_FALSE(MidiMessage(0, 1, 0, 0).isEmpty());
    EXPECT_FALSE(MidiMessage(-1, -1, -1, 0).isEmpty());

    EXPECT_TRUE(MidiLayeredMessage().isEmpty());
    EXPECT_FALSE(MidiLayeredMessage(-1, -1, -1, -1, 0).isEmpty());
    // The layered emptiness holds through the base, and the action takes no part in it.
    const MidiLayeredActionMessage withAction(-1, -1, -1, -1, -1, 12);
    const MidiMessage& asBase = withAction;
    EXPECT_TRUE(asBase.isEmpty());
    EXPECT_FALSE(static_cast<const MidiMessage&>(MidiLayeredActionMessage(-1, -1, -1, -1, 3, 0)).isEmpty());
}

TEST(MidiMessage, Texts)
{
    EXPECT_EQ(text(MidiMessage(9, 9, 100, 0)), "C09N100V00");
    EXPECT_EQ(text(MidiMessage()), "C0-1N0-1V0-1");
    EXPECT_EQ(text(MidiMessage(9, 1, 36, 127)), "C01N36V127");
    EXPECT_EQ(text(MidiLayeredMessage(9, 1, 36, 127, 0)), "C09L00C01N36V127");
    EXPECT_EQ(text(MidiLayeredActionMessage(11, 16, 7, 5, 12, 3)), "C11L12C16N07V05");
    EXPECT_EQ(text(MidiLayeredMessage()), "C0-1L0-1C0-1N0-1V0-1");
}

TEST(MidiMessage, DataValueByCommand)
{
    EXPECT_EQ(MidiMessage(14, 1, 0, 64).dataValue(), 8192);
    EXPECT_EQ(MidiMessage(14, 1, 127, 127).dataValue(), 16383);
    EXPECT_EQ(MidiMessage(12, 1, 5, 99).dataValue(), 5);
    EXPECT_EQ(MidiMessage(13, 1, 70, 0).dataValue(), 70);
    EXPECT_EQ(MidiMessage(11, 1, 7, 42).dataValue(), 42);
    EXPECT_EQ(MidiMessage(9, 1, 36, 127).dataValue(), 127);
}

TEST(MidiMessage, ShortMessageWords)
{
    const MidiMessage in = MidiMessage::fromShortMessage(0x7F3C90);
    EXPECT_EQ(in.command, 9);
    EXPECT_EQ(in.channel, 1);
    EXPECT_EQ(in.note, 60);
    EXPECT_EQ(in.value, 127);
    // Velocity 0 stays a note on.
    const MidiMessage zero = MidiMessage::fromShortMessage(0x003C9F);
    EXPECT_EQ(zero.command, 9);
    EXPECT_EQ(zero.channel, 16);
    EXPECT_EQ(zero.value, 0);
    // A two-byte message leaves value 0.
    EXPECT_EQ(MidiMessage::fromShortMessage(0x05C0).value, 0);

    EXPECT_EQ(MidiMessage(11, 16, 7, 100).toShortMessage(), 0x6407BFu);

    for (int command = 8; command <= 15; ++command) {
        for (int channel = 1; channel <= 16; ++channel) {
            const MidiMessage m(command, channel, (command * 13) % 128, (channel * 37) % 128);
            const MidiMessage back = MidiMessage::fromShortMessage(m.toShortMessage());
            EXPECT_EQ(back.command, m.command);
            EXPECT_EQ(back.channel, m.channel);
            EXPECT_EQ(back.note, m.note);
            EXPECT_EQ(back.value, m.value);
        }
    }
}

TEST(MidiMessage, PackingKeepsUnsetFieldsInTheirOwnBits)
{
    // An unset channel or note must not turn the status byte into 0xFF (system reset) or clobber the other bytes.
    const uint32_t unsetChannel = MidiMessage(9, -1, 36, 100).toShortMessage();
    EXPECT_EQ(unsetChannel >> 4 & 0xF, 9u);
    EXPECT_EQ(unsetChannel >> 8 & 0xFF, 36u);
    EXPECT_EQ(unsetChannel >> 16 & 0xFF, 100u);
    EXPECT_EQ(unsetChannel >> 24, 0u);

    const uint32_t unsetNote = MidiMessage(11, 2, -1, 5).toShortMessage();
    EXPECT_EQ(unsetNote & 0xFF, 0xB1u);
    EXPECT_EQ(unsetNote >> 16, 5u);
    EXPECT_LT(unsetNote >> 8 & 0xFF, 0x80u); // a data byte never looks like a status byte
}
