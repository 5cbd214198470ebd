#pragma once

#include "engine/fx/ParameterModifierIf.h"

class FirFilter;
class StreamInfo;

namespace engine::fx
{

// The scratch modifier of a position engine: a rate modifier (ParameterModifierIf, whose setValue() sets its sample
// rate) with its own operations for the jog wheel's moves and touches, the deck's scratch settings and its state.
//
// Threads: addJogEvent(), setStreamInfo() and setBufferFrames() are called on the thread that reads the engine (the
// deck's audio thread); the other setters from control threads; the getters from any thread.
class ScratchPluginIf : public virtual ParameterModifierIf
{
  public:
    // Scratch states.
    enum State : int
    {
        kFree = 0,      // the speed passes through
        kTouched = 1,   // the platter is held and moved: the jog sets the speed
        kBending = 2,   // the jog nudges the playing speed
        kReleasing = 3, // the speed blends back to the playing speed
    };

    virtual ~ScratchPluginIf() = default;

    // One jog event: a movement `value`, whether the platter was touched, and the microseconds since the previous
    // event.
    virtual void addJogEvent(int value, int touched, int microseconds) noexcept = 0;
    virtual void setTouched(bool touched) = 0;
    [[nodiscard]] virtual bool isTouched() const = 0;
    // The period's stream information and beat-sync state (0 off, 1 master, 2 synced).
    virtual void setStreamInfo(const StreamInfo* info, int beatSyncState) noexcept = 0;
    // Settings: knob positions 0..1 except setBendSensitivity, whose value is stored as given.
    virtual void setSmoothing(double value) = 0;
    virtual void setSensitivity(double value) = 0;
    virtual void setStartTime(double value) = 0;
    virtual void setPlateMass(double value) = 0;
    virtual void setBendSensitivity(double value) = 0;
    // Bit 0: touch handling; bit 1: bending.
    virtual void setJogFlags(int flags) = 0;
    // Borrowed filters for the jog input and the released speed; they outlive their use here.
    virtual void setInputFilter(FirFilter* filter) = 0;
    virtual void setOutputFilter(FirFilter* filter) = 0;
    virtual void setBufferFrames(int frames) noexcept = 0;
    [[nodiscard]] virtual int bufferFrames() const = 0;
    [[nodiscard]] virtual int state() const = 0;
};

} // namespace engine::fx
