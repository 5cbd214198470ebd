#pragma once

#include <cstdint>

namespace platform::input
{

// Relative mouse motion, independent of the cursor, read by the raw mouse reader's thread.
//
// An event-driven source blocks in waitForMotion() until it has data or wake() is called; a polling source is read
// every few milliseconds. read() and waitForMotion() are called only by the reader thread; wake() by any thread.
class RawMouseSourceIf
{
  public:
    virtual ~RawMouseSourceIf() = default;

    // True when waitForMotion() blocks until data arrives; false when the source must be polled.
    [[nodiscard]] virtual bool eventDriven() const = 0;
    // Event-driven sources: blocks until motion may be available or wake() was called. False when the source is lost
    // for good (the reader then ends its loop).
    virtual bool waitForMotion() = 0;
    // Ends a waitForMotion() under way, or makes the next one return at once.
    virtual void wake() = 0;
    // Takes the motion summed since the previous read. False when the read failed; dx and dy are then unspecified.
    virtual bool read(int32_t& dx, int32_t& dy) = 0;
};

} // namespace platform::input
