#pragma once

#include "platform/input/RawMouseSourceIf.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform::input
{

// In-process motion source for tests: motions are queued by the test and summed until the next read; reads can be
// made to fail. Either event-driven (waitForMotion() blocks until a motion, a failure or wake()) or polled.
class VirtualMouseSource : public RawMouseSourceIf
{
  public:
    // The value a failed read leaves in dx and dy, so that a reader passing it on is caught.
    static constexpr int32_t kFailedReadValue = 0x5A5A5A5A;

    explicit VirtualMouseSource(bool eventDriven);

    // Adds a motion to the sum the next read takes.
    void addMotion(int32_t dx, int32_t dy);
    // The next `count` reads fail (the pending motion stays for the read after them).
    void failReads(int count);
    // Makes waitForMotion() report the source lost.
    void loseSource();
    // Number of read() calls so far, failed ones included.
    [[nodiscard]] int readCount() const;

    [[nodiscard]] bool eventDriven() const override { return eventDriven_; }
    bool waitForMotion() override;
    void wake() override;
    bool read(int32_t& dx, int32_t& dy) override;

  private:
    const bool eventDriven_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    int64_t dx_ = 0;
    int64_t dy_ = 0;
    bool pending_ = false; // a motion (even one summing to 0) was added since the last read
    int failures_ = 0;
    int reads_ = 0;
    bool woken_ = false;
    bool lost_ = false;
};

} // namespace platform::input
