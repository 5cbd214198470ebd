#pragma once

#include <cstdint>

namespace engine::fx
{

// The plug-in wrapper's face towards its VstHost.
//
// setPluginParameter: any thread but the audio thread (GUI, controller). pluginParameterChanged: the thread the
// plug-in reports on (its editor's thread, the GUI thread, or the audio thread inside its processing), so an
// implementation neither blocks nor allocates.
class VSTWrapperEffectCallbacksIf
{
  public:
    virtual ~VSTWrapperEffectCallbacksIf() = default;
    // Passes a normalised value (0 to 1) to the plug-in's parameter `index`.
    virtual void setPluginParameter(int32_t index, float value) = 0;
    // The plug-in reports that its parameter `index` changed to `value` (audioMasterAutomate).
    virtual void pluginParameterChanged(int32_t index, float value) = 0;
};

} // namespace engine::fx
