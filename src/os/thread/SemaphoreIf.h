#pragma once

namespace os::thread
{

// Result of a wait that ran out of time .
constexpr int kWaitTimeout = 258;
// Result of a wait that took a count.
constexpr int kWaitTaken = 0;

class SemaphoreIf
{
public:
    virtual ~SemaphoreIf() = default;
    virtual int post() = 0;
    // Waits up to `milliseconds` (0: without limit).
    virtual int wait(unsigned milliseconds) = 0;
};

} // namespace os::thread
