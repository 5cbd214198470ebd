#pragma once

#include "engine/AlignedFloatBuffer.h"

#include <cstdint>

namespace engine
{

class DataReadIf;

// The past output of a node that several consumers read (a shared node). The node's process() runs once per new
// span of frames; every consumer is served its span, by frame position, from up to 200 of its requests' worth of
// past output.
//
// Caller: the consumers of the node, each holding the node's history lock for the whole of serve() or release(). The
// ring grows on first use (and when a larger request comes) and is otherwise kept: a steady request size allocates
// nothing.
class HistoryRing
{
  public:
    static constexpr int kPeriods = 200; // the ring holds 200 requests of the largest size asked

    // Writes the node's output for frames [position, position + bytes / frameBytes) into `destination`, running the
    // node's process() for the frames the ring does not hold yet. When the ring cannot be allocated the destination
    // is silenced.
    void serve(DataReadIf& node, int64_t position, float* destination, int bytes, int frameBytes) noexcept;
    // Frees the ring (the node went back to a single consumer).
    void release() noexcept;
    [[nodiscard]] int64_t sizeBytes() const noexcept { return size_; }

  private:
    void restart(int64_t position) noexcept;
    // Runs the node for `bytes` new bytes at the write offset (through the staging buffer when they wrap).
    void produce(DataReadIf& node, int64_t bytes) noexcept;
    // Copies `frames` frames from ring frame index `from` (wrapping) to `destination`.
    void copyOut(int64_t from, int64_t frames, float* destination) const noexcept;

    AlignedFloatBuffer ring_;
    int64_t size_ = 0;     // bytes
    int64_t capacity_ = 0; // frames
    AlignedFloatBuffer staging_;
    int64_t filled_ = 0;      // bytes
    int64_t writeOffset_ = 0; // bytes
    int64_t endPosition_ = 0; // stream position of the frame after the newest one
    int frameBytes_ = 0;
};

} // namespace engine
