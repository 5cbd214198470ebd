// The system backend against the ALSA sequencer: a virtual sequencer port made by another client is listed under its
// name without numbers and passes messages both ways. Skipped where there is no sequencer (containers).

#include "platform/controllers/MidiInputPump.h"
#include "platform/controllers/MidiPorts.h"

#include <RtMidi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace platform::controllers;

TEST(AlsaSequencer, AVirtualPortIsListedByNameAndCarriesMessages)
{
    if (access("/dev/snd/seq", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq is missing or not accessible)";
    // Declared outside the try block, since the virtual ports last only as long as these objects
    // and must stay open to the end of the test.
    std::unique_ptr<RtMidiOut> controller;
    std::unique_ptr<RtMidiIn> lights;
    try
    {
        // Directions are mirrored: what this client sends from is an input to the backend, and
        // what it listens on is an output.
        controller = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, "Deck Ctrl");
        controller->openVirtualPort("Deck Ctrl MIDI In");
        lights = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, "Deck Ctrl");
        lights->openVirtualPort("Deck Ctrl MIDI Out");
    }
    catch (const RtMidiError& e)
    {
        GTEST_SKIP() << "the ALSA sequencer refused a client: " << e.getMessage();
    }
    MidiBackendIf& backend = systemMidiBackend();
    std::string inIdentity;
    for (const auto& p : backend.inputs())
        if (p.name == "Deck Ctrl:Deck Ctrl MIDI In")
            inIdentity = p.identity;
    std::string outIdentity;
    for (const auto& p : backend.outputs())
        if (p.name == "Deck Ctrl:Deck Ctrl MIDI Out")
            outIdentity = p.identity;
    // An identity is still empty if no port had exactly the expected name, for instance because
    // the sequencer's numbers were left on its end.
    ASSERT_FALSE(inIdentity.empty());
    ASSERT_FALSE(outIdentity.empty());

    // The pump runs its handler on a thread of its own, so the words need a lock. Both are
    // declared before the pump because its handler refers to them until it is destroyed.
    std::mutex mutex;
    std::vector<uint32_t> words;
    MidiInputPump pump([&](uint32_t w) {
        std::lock_guard guard(mutex);
        words.push_back(w);
    });
    // Opened after the pump and so closed before it: the port feeds the pump's sink and must not
    // outlive it.
    auto input = backend.openInput(inIdentity, pump.sink());
    auto output = backend.openOutput(outIdentity);
    ASSERT_TRUE(input && output);
    // Packed with the status in the low byte: 0x90, 36 (0x24) and 0 become 0x002490, still a note
    // on despite velocity 0.
    const std::vector<unsigned char> press{0x90, 36, 0};
    controller->sendMessage(&press);
    const uint8_t light[3] = {0xB0, 7, 127};
    EXPECT_TRUE(output->send(light, 3));
    std::vector<unsigned char> got;
    // getMessage does not wait and leaves the vector empty when nothing has come, so this asks up
    // to 200 times, 10 ms apart.
    for (int i = 0; i < 200 && got.empty(); ++i)
    {
        lights->getMessage(&got);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, (std::vector<unsigned char>{0xB0, 7, 127}));
    for (int i = 0; i < 200; ++i)
    {
        {
            // The inner block frees the lock before the sleep; held across it, it would keep the
            // pump's thread from adding the word.
            std::lock_guard guard(mutex);
            if (!words.empty())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard guard(mutex);
    EXPECT_EQ(words, (std::vector<uint32_t>{0x002490}));
}
