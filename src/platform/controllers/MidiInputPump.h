#pragma once

#include "platform/controllers/MidiPorts.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>

namespace platform::controllers
{

// Carries one input port's messages from the backend's thread to the device's "MIDI In thread". The backend's side
// (push, through sink()) only copies up to three bytes into a single-producer ring and wakes the thread: no lock, no
// allocation, so it may run on JACK's process thread. The thread packs each message (packShortMessage: a note on with
// velocity 0 stays a note on) and calls the handler with the word. System exclusive messages go no further; those
// that answer the identity request are counted.
//
// The ring holds kSlots messages: far more than a JACK cycle can deliver, and seconds of the fastest controller while
// the thread is held up (a client busy with a huge mapping). Only a ring that is still full then drops, and counts.
//
// The thread can also run a timer for its owner (setTimer), between messages.
class MidiInputPump
{
  public:
    // How many messages wait at most for the thread.
    static constexpr size_t kSlots = size_t{1} << 16;
    using Handler = std::function<void(uint32_t word)>;
    // Returns how long to wait before it runs again; zero (or less) ends it.
    using Timer = std::function<std::chrono::milliseconds()>;

    explicit MidiInputPump(Handler handler);
    // Stops the thread (after what is queued has been handled).
    ~MidiInputPump();
    MidiInputPump(const MidiInputPump&) = delete;
    MidiInputPump& operator=(const MidiInputPump&) = delete;

    // The backend side; one producer thread at a time.
    void push(const uint8_t* bytes, size_t count);
    [[nodiscard]] MidiBytesSink sink();
    [[nodiscard]] uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
    // Identity replies (system exclusive F0 7E <device> 06 02 ...) seen so far.
    [[nodiscard]] uint64_t identityReplies() const { return identityReplies_.load(std::memory_order_acquire); }
    // Runs `timer` on the MIDI In thread after `first`, then after each delay it returns, until it returns zero or
    // the pump goes. Replaces a timer set before. Any thread.
    void setTimer(std::chrono::milliseconds first, Timer timer);
    // The MIDI In thread's id, for checks that dispatch does not run elsewhere.
    [[nodiscard]] std::thread::id threadId() const { return thread_.get_id(); }

  private:
    struct Slot
    {
        uint8_t count = 0;
        uint8_t bytes[3] = {};
    };
    using Clock = std::chrono::steady_clock;

    void run();
    // Runs the timer when it is due; returns when it is due next (max: none).
    Clock::time_point runTimerIfDue();

    Handler handler_;
    std::array<Slot, kSlots> ring_{};
    std::atomic<size_t> head_{0}; // next slot to write (producer)
    std::atomic<size_t> tail_{0}; // next slot to read (consumer)
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> identityReplies_{0};
    std::mutex timerLock_; // the timer and its time; never taken on the backend's side
    Timer timer_;
    Clock::time_point timerDue_ = Clock::time_point::max();
    uint64_t timerSerial_ = 0; // tells a timer from the one that replaced it
    std::atomic<bool> running_{true};
    std::counting_semaphore<> wake_{0};
    std::thread thread_;
};

} // namespace platform::controllers
