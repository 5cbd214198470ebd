#pragma once

#include <cstdint>

namespace engine::cache
{

// Receives the overlapping windows an OverlapBlockSplitter cuts from a stream of chunks.
//
// Threads: called on the thread that feeds the splitter, from inside OverlapBlockSplitter::process / flushEnd.
class OverlapBlockSplitterCallbackIf
{
  public:
    virtual ~OverlapBlockSplitterCallbackIf() = default;

    // One window of the splitter's window length (interleaved samples, valid during the call only) that starts at
    // frame `position`. `frames` of it are audio: the whole window, except for the windows at the track's end
    // (OverlapBlockSplitter::flushEnd), whose missing frames are zeros.
    virtual void windowReady(const float* samples, int32_t frames, int64_t position) = 0;
};

} // namespace engine::cache
