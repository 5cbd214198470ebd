// MIDI ports: short message packing both ways, the program's port names, the input pump's thread and queue, and the
// virtual backend's ports.

#include "platform/controllers/MidiInputPump.h"
#include "platform/controllers/VirtualMidiBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace platform::controllers;

TEST(MidiPacking, BytesBecomeWordsAndBack)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        bool packs;
        uint32_t word;
    };
    const Case cases[] = {
        {"note on", {0x90, 36, 127}, true, 0x7F2490},
        {"note on with velocity 0 stays a note on", {0x91, 36, 0}, true, 0x002491},
        {"control change", {0xB0, 7, 64}, true, 0x4007B0},
        {"program change has one data byte", {0xC2, 5}, true, 0x05C2},
        {"clock is a system message", {0xF8}, true, 0xF8},
        {"system exclusive is ignored", {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7}, false, 0},
        {"a stray data byte is ignored", {0x24, 0x7F}, false, 0},
        {"nothing", {}, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t word = 0;
        EXPECT_EQ(packShortMessage(c.bytes.data(), c.bytes.size(), word), c.packs) << c.name;
        if (c.packs) {
            EXPECT_EQ(word, c.word) << c.name;
        }
    }
}

TEST(MidiPacking, OutputsSendThreeBytesButTwoForProgramChangeAndChannelPressure)
{
    struct Case
    {
        uint32_t word;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {0x7F2490, {0x90, 36, 127}},  {0x0005C2, {0xC2, 5}},        {0x0040D0, {0xD0, 64}},
        {0x7F7FE0, {0xE0, 127, 127}}, {0xFFFFB0, {0xB0, 127, 127}}, // data bytes keep their 7 bits
    };
    for (const Case& c : cases) {
        uint8_t bytes[3] = {};
        const size_t n = unpackShortMessage(c.word, bytes);
        EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + n), c.bytes) << std::hex << c.word;
    }
    EXPECT_EQ(std::vector<uint8_t>(std::begin(kIdentityRequest), std::end(kIdentityRequest)),
              (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
}

TEST(MidiNames, AlsaNumbersAreDroppedAndRepeatedNamesNumbered)
{
    const std::pair<const char*, const char*> alsa[] = {
        {"Deck Ctrl:Deck Ctrl MIDI 1 24:0", "Deck Ctrl:Deck Ctrl MIDI 1"},
        {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
        {"No numbers here", "No numbers here"},
        {"Ends in a word a:b", "Ends in a word a:b"},
        {"Colon only 12:", "Colon only 12:"},
    };
    for (const auto& [raw, name] : alsa)
        EXPECT_EQ(alsaPortName(raw), name) << raw;

    std::vector<MidiPortInfo> ports = {{"Pad", "a"}, {"Pad", "b"}, {"Deck", "c"}, {"Pad", "d"}};
    numberDuplicateNames(ports);
    std::vector<std::string> names;
    for (const auto& p : ports)
        names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Pad", "2- Pad", "Deck", "3- Pad"}));

    // The program's own clients are left out of the lists; a peer whose name only begins alike is not.
    const std::pair<const char*, bool> own[] = {
        {"Kestro:Kestro in", true},
        {"Kestro in Peer/ctrl out:Kestro in", true},
        {"Kestro out Peer/lights in:Kestro out", true},
        {"Kestro:Kestro in 128:0", true},
        {"Kestro-01:Kestro out", false}, // a numbered client is another program's: ours keep their names
        {"Kestro in:x", false},
        {"Kestro Test Ctrl:midi out", false},
        {"Kestro-:x", false},
        {"Kestro", false},
        {"KestroX:out", false},
        {"Peer:Kestro in", false},
    };
    for (const auto& [raw, ours] : own)
        EXPECT_EQ(isOwnPortName(raw), ours) << raw;
}

// The JACK clients of a controller's ports are named after the peer port, the same at every start; a long name is
// cut to the server's limit and keeps a mark of the whole name, so that peers whose names begin alike stay apart.
TEST(MidiPorts, JackMidiClientsAreNamedAfterTheirPeerPort)
{
    EXPECT_EQ(jackMidiClientName(true, "Peer:ctrl out", 63), "Kestro in Peer/ctrl out");
    EXPECT_EQ(jackMidiClientName(false, "Peer:lights in", 63), "Kestro out Peer/lights in");
    // A bridged ALSA port: its colons all become slashes, so that the client's name holds none.
    EXPECT_EQ(jackMidiClientName(true, "a2j:Pad [20] (capture): Pad MIDI 1", 63),
              "Kestro in a2j/Pad [20] (capture)/ Pad MIDI 1");

    const std::string stem = "a2j:A Controller With A Very Long Name [24] (capture): A Controller With";
    const std::string first = jackMidiClientName(true, stem + " A Very Long Name MIDI 1", 63);
    const std::string second = jackMidiClientName(true, stem + " A Very Long Name MIDI 2", 63);
    EXPECT_EQ(first.size(), 63u);
    EXPECT_EQ(second.size(), 63u);
    EXPECT_NE(first, second);
    EXPECT_EQ(first.substr(0, 55), second.substr(0, 55));
    EXPECT_EQ(first, jackMidiClientName(true, stem + " A Very Long Name MIDI 1", 63)) << "the same every time";
    EXPECT_TRUE(isOwnPortName(first + ":Kestro in"));

    // Cut at a character boundary: "é" is two bytes, and the cut never leaves half of one.
    std::string peer = "Peer:" + std::string(30, 'x');
    for (int i = 0; i < 6; ++i)
        peer += "\xC3\xA9";
    const std::string accented = jackMidiClientName(true, peer, 54);
    EXPECT_EQ(accented.substr(0, accented.find(" #")), "Kestro in Peer/" + std::string(30, 'x')) << accented;
}

TEST(MidiInputPump, MessagesArePackedOnTheMidiInThreadInOrder)
{
    std::mutex mutex;
    std::condition_variable done;
    std::vector<uint32_t> words;
    std::vector<std::thread::id> threads;
    {
        MidiInputPump pump([&](uint32_t word) {
            std::lock_guard guard(mutex);
            words.push_back(word);
            threads.push_back(std::this_thread::get_id());
            done.notify_all();
        });
        const std::vector<std::vector<uint8_t>> input = {{0x90, 36, 127}, {0xF0, 1, 2, 0xF7}, {0x80, 36, 0}, {0xF8}};
        for (const auto& m : input)
            pump.push(m.data(), m.size());
        std::unique_lock guard(mutex);
        ASSERT_TRUE(done.wait_for(guard, std::chrono::seconds(5), [&] { return words.size() == 3; }));
        EXPECT_EQ(threads.front(), pump.threadId());
    }
    EXPECT_EQ(words, (std::vector<uint32_t>{0x7F2490, 0x002480, 0xF8}));
    EXPECT_NE(threads.front(), std::this_thread::get_id());
}

// System exclusive messages reach no handler, whole or cut short; those that answer the identity request are
// counted, and what follows a cut one is a message of its own.
TEST(MidiInputPump, SystemExclusiveMessagesAreLeftOutAndIdentityRepliesCounted)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        uint64_t replies;
    };
    const Case cases[] = {
        {"an identity reply", {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x00, 0x20, 0x29, 0x01, 0x00, 0x02, 0x00, 0xF7}, 1},
        {"an identity reply cut after its kind", {0xF0, 0x7E, 0x10, 0x06, 0x02}, 1},
        {"the identity request", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}, 0},
        {"cut before its kind", {0xF0, 0x7E, 0x00, 0x06}, 0},
        {"another maker's message", {0xF0, 0x00, 0x20, 0x29, 0x02, 0x06, 0x02, 0xF7}, 0},
        {"a lone start", {0xF0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::mutex mutex;
        std::vector<uint32_t> words;
        uint64_t replies = 0;
        {
            MidiInputPump pump([&](uint32_t word) {
                std::lock_guard guard(mutex);
                words.push_back(word);
            });
            pump.push(c.bytes.data(), c.bytes.size());
            const uint8_t note[3] = {0x90, 60, 127};
            pump.push(note, 3);
            replies = pump.identityReplies();
        }
        EXPECT_EQ(replies, c.replies);
        EXPECT_EQ(words, (std::vector<uint32_t>{0x7F3C90}));
    }
}

// The owner's timer runs on the MIDI In thread, again after each wait it returns, until it returns zero; one set
// later replaces it.
TEST(MidiInputPump, TheTimerRunsOnTheMidiInThreadUntilItEnds)
{
    MidiInputPump pump([](uint32_t) {});
    std::atomic<int> runs{0};
    std::atomic<bool> elsewhere{false};
    pump.setTimer(std::chrono::milliseconds(0), [&] {
        elsewhere = elsewhere || std::this_thread::get_id() != pump.threadId();
        return ++runs < 3 ? std::chrono::milliseconds(1) : std::chrono::milliseconds(0);
    });
    const auto waitFor = [](const std::function<bool()>& condition) {
        for (int i = 0; i < 10000 && !condition(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return runs == 3; }));
    EXPECT_FALSE(elsewhere);

    std::atomic<int> later{0};
    pump.setTimer(std::chrono::hours(1), [&] { return ++runs, std::chrono::milliseconds(0); });
    pump.setTimer(std::chrono::milliseconds(0), [&] { return ++later, std::chrono::milliseconds(0); });
    ASSERT_TRUE(waitFor([&] { return later == 1; }));
    EXPECT_EQ(runs, 3) << "the timer it replaced never ran, nor did the first one again";
}

TEST(MidiInputPump, AFullQueueDropsAndCounts)
{
    std::mutex gate;
    std::unique_lock hold(gate);
    std::atomic<int> handled{0};
    auto pump = std::make_unique<MidiInputPump>([&](uint32_t) {
        std::lock_guard wait(gate); // the first message holds the thread until the queue has overflowed
        ++handled;
    });
    const uint8_t note[3] = {0x90, 1, 1};
    constexpr size_t pushed = MidiInputPump::kSlots + 476;
    for (size_t i = 0; i < pushed; ++i)
        pump->push(note, 3);
    const uint64_t dropped = pump->dropped();
    EXPECT_GE(dropped, pushed - MidiInputPump::kSlots - 1u);
    hold.unlock();
    pump.reset(); // handles what was queued before it returns
    EXPECT_EQ(static_cast<size_t>(handled.load()) + dropped, pushed);
}

TEST(VirtualMidiBackend, PortsOpenByIdentityDeliverAndRecord)
{
    VirtualMidiBackend backend;
    const std::string in1 = backend.addInput("Pad", 0x1234, 0x0001);
    const std::string in2 = backend.addInput("Pad");
    const std::string out = backend.addOutput("Pad Out", 0, 0, 1);
    ASSERT_EQ(backend.inputs().size(), 2u);
    EXPECT_EQ(backend.inputs()[1].name, "2- Pad");
    EXPECT_EQ(backend.inputs()[0].vendorId, 0x1234);

    std::vector<std::vector<uint8_t>> got;
    auto input = backend.openInput(in2, [&](const uint8_t* b, size_t n) { got.emplace_back(b, b + n); });
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(backend.openInput(in2, nullptr), nullptr) << "a port opens once";
    EXPECT_FALSE(backend.deliver(in1, {0x90, 1, 1})) << "not open";
    EXPECT_TRUE(backend.deliver(in2, {0x90, 2, 2}));
    EXPECT_EQ(got, (std::vector<std::vector<uint8_t>>{{0x90, 2, 2}}));
    input.reset();
    EXPECT_FALSE(backend.deliver(in2, {0x90, 2, 2}));

    auto output = backend.openOutput(out);
    ASSERT_NE(output, nullptr);
    const uint8_t m[3] = {0xB0, 1, 2};
    EXPECT_TRUE(output->send(m, 3));
    EXPECT_FALSE(output->send(m, 3)) << "full";
    EXPECT_EQ(output->dropped(), 1u);
    EXPECT_EQ(backend.sent(out).size(), 1u);

    backend.setOpenFails(in1, true);
    EXPECT_EQ(backend.openInput(in1, nullptr), nullptr);
    EXPECT_EQ(backend.openInput("virtual:in:99", nullptr), nullptr);
}
