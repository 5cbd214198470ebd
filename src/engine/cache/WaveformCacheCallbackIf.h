#pragma once

#include <cstdint>

namespace engine::cache
{

// What the waveform's level tables (WaveformLevels) need from their owner, the waveform generator: peaks computed
// from audio for the finest level, and the lock that guards every table.
//
// Threads: called on the drawing thread (the GUI thread) while a level entry is built. computePeak is never called
// with the table lock held.
class WaveformCacheCallbackIf
{
  public:
    virtual ~WaveformCacheCallbackIf() = default;

    // The peak pair (maximum byte << 8 | minimum byte) of `framesPerUnit` frames from frame `position`; false when
    // that audio is not available (yet).
    virtual bool computePeak(double position, double framesPerUnit, uint16_t& peak) = 0;
    // Enter / leave the tables' critical section (recursive).
    virtual void lockTables() = 0;
    virtual void unlockTables() = 0;
};

} // namespace engine::cache
