#pragma once

#include "mixer/MixerEffect.h"

// The frequency mix between the two crossfader sides: a side per channel and a position per band.
class MixerFrequencyMixEffect : public MixerEffect
{
    Q_OBJECT

  public:
    enum MixerFrequencyMixEffectParameter
    {
        ParameterAssignment = 0,
        ParameterHighPosition = 1,
        ParameterMidPosition = 2,
        ParameterLowPosition = 3,
    };
    Q_ENUM(MixerFrequencyMixEffectParameter)

    explicit MixerFrequencyMixEffect(QObject* parent = nullptr);
};
