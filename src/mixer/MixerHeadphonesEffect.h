#pragma once

#include "mixer/MixerEffect.h"

// The mixer's headphone cue: a cue button per channel, the cue/master mix and the headphone volume.
class MixerHeadphonesEffect : public MixerEffect
{
    Q_OBJECT

  public:
    enum MixerHeadphonesEffectParameter
    {
        ParameterCue = 0,
        ParameterMix = 1,
        ParameterVolume = 2,
    };
    Q_ENUM(MixerHeadphonesEffectParameter)

    explicit MixerHeadphonesEffect(QObject* parent = nullptr);
};
