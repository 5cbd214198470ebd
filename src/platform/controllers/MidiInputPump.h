#pragma once

#include "platform/controllers/MidiPorts.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <semaphore>
#include <string>
#include <thread>

namespace platform::controllers
{

// Carries one input port's messages from the backend's thread to the device's "MIDI In thread". The backend's side
// (push, through sink()) only copies up to three bytes into a single-producer ring and wakes the thread: no lock, no
// allocation, so it may run on JACK's process thread. The thread packs each message (packShortMessage: system
// exclusive is ignored, a note on with velocity 0 stays a note on) and calls the handler with the word and the time
// it was taken from the queue. A full ring drops the message and counts it.
class MidiInputPump
{
  public:
    using Handler = std::function<void(uint32_t word)>;

    explicit MidiInputPump(Handler handler);
    // Stops the thread (after what is queued has been handled).
    ~MidiInputPump();
    MidiInputPump(const MidiInputPump&) = delete;
    MidiInputPump& operator=(const MidiInputPump&) = delete;

    // The backend side; one producer thread at a time.
    void push(const uint8_t* bytes, size_t count);
    [[nodiscard]] MidiBytesSink sink();
    [[nodiscard]] uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // The MIDI In thread's id, for checks that dispatch does not run elsewhere.
    [[nodiscard]] std::thread::id threadId() const { return thread_.get_id(); }

  private:
    struct Slot
    {
        uint8_t count = 0;
        uint8_t bytes[3] = {};
    };
    static constexpr size_t kSlots = 1024;

    void run();

    Handler handler_;
    std::array<Slot, kSlots> ring_{};
    std::atomic<size_t> head_{0}; // next slot to write (producer)
    std::atomic<size_t> tail_{0}; // next slot to read (consumer)
    std::atomic<uint64_t> dropped_{0};
    std::atomic<bool> running_{true};
    std::counting_semaphore<> wake_{0};
    std::thread thread_;
};

} // namespace platform::controllers
