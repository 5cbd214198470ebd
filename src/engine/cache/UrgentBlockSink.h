#pragma once

namespace engine::cache
{

class Hotspot;

// Where a hotspot hands over the blocks an audio-thread read found missing (the cache system): the receiver has them
// decoded ahead of every other work, at once.
//
// urgentBlock() runs on the audio thread: it must not lock, allocate, wait or touch a file. It returns false when the
// hand-over is full (the hotspot then hands its blocks over again at its next miss).
class UrgentBlockSink
{
  public:
    virtual bool urgentBlock(Hotspot* hotspot) noexcept = 0;

  protected:
    ~UrgentBlockSink() = default;
};

} // namespace engine::cache
