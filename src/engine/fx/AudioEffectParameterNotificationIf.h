#pragma once

#include "base/primitives/String.h"

class EffectParameter;

namespace engine::fx
{

// How a parameter record reaches the effect that holds it (EffectParameter::ownerM).
//
// addParameter and removeParameter run on the thread that builds or destroys the effect, never while another thread
// uses the effect's parameter operations. valueText runs on the thread that asks for a display text (GUI or
// controller thread), never on the audio thread.
class AudioEffectParameterNotificationIf
{
  public:
    // Appends the record to the effect's parameter list.
    virtual void addParameter(EffectParameter* record) = 0;
    // Removes the first list entry that is this pointer; nothing when absent.
    virtual void removeParameter(EffectParameter* record) = 0;
    // The display text of `value` for that record, written into `text`.
    virtual void valueText(String& text, const EffectParameter& record, double value) = 0;

  protected:
    ~AudioEffectParameterNotificationIf() = default;
};

} // namespace engine::fx
