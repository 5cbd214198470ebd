#pragma once

namespace engine
{

// A pull node of the audio graph: produces interleaved 32-bit float audio on request.
//
// process() is called on the thread that pulls the node (an output device's audio thread, or a thread rendering the
// node directly). It writes `bytes` bytes (a whole number of frames of the node's channel count) into `buffer` and
// returns the byte count written. It must not allocate in steady state, must not block on anything but the short
// locks the engine allows on the audio path, and must not commit an edit of a list it is reading.
class DataReadIf
{
  public:
    virtual ~DataReadIf() = default;
    virtual int process(float* buffer, int bytes) noexcept = 0;
};

} // namespace engine
