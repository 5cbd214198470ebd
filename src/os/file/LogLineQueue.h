#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>

namespace os::file
{

// Formats "prefix + message + line end" into `out`, never past `capacity` bytes (terminator included). A message
// that does not fit is cut at a character boundary so that the line still ends with its line end. Returns the
// line's length. No allocation and no lock for ordinary conversions (%s, %d, %f, ...). capacity >= 2.
uint32_t formatLogLine(char* out, uint32_t capacity, const char* prefix, const char* format, va_list args) noexcept;

// The hand-over of log lines from audio threads to the log's writer: a bounded multi-producer queue of fixed slots
// (a turn counter per slot). It never allocates, never takes a lock and never waits.
//
// push: any thread. pop, takeDropped: the consumer side (the log's writer; several consumers are safe).
class LogLineQueue
{
public:
    static constexpr uint32_t kSlots = 64;
    // Bytes of a slot, terminator included: longer lines are cut to fit.
    static constexpr uint32_t kLineBytes = 1024;

    constexpr LogLineQueue() = default;
    LogLineQueue(const LogLineQueue&) = delete;
    LogLineQueue& operator=(const LogLineQueue&) = delete;

    // Formats the line into a free slot. False when every slot is taken: the line is dropped and counted.
    bool push(const char* prefix, const char* format, va_list args) noexcept;
    // Copies the oldest line (NUL-terminated, at most kLineBytes) into `line` and returns its length; 0 when the
    // queue is empty.
    uint32_t pop(char* line) noexcept;
    // The number of lines dropped since the last call.
    uint64_t takeDropped() noexcept;

    // The process-wide queue that log_message uses on audio threads, drained by the log's writer thread.
    static LogLineQueue& audio() noexcept;

private:
    struct Slot
    {
        // 2t: free for the producer of turn t; 2t + 1: holds the line of turn t.
        std::atomic<uint64_t> turn{0};
        uint32_t length = 0;
        char text[kLineBytes]{};
    };

    Slot slots_[kSlots];
    alignas(64) std::atomic<uint64_t> head_{0};
    alignas(64) std::atomic<uint64_t> tail_{0};
    std::atomic<uint64_t> dropped_{0};
};

} // namespace os::file
