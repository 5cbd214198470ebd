#pragma once

#include "mixer/MixerEffect.h"

// The mixer's equaliser section: three band knobs and three kill buttons per channel.
class MixerEqEffect : public MixerEffect
{
    Q_OBJECT

  public:
    enum MixerEqEffectParameter
    {
        ParameterHigh = 0,
        ParameterMid = 1,
        ParameterLow = 2,
        ParameterHighKill = 3,
        ParameterMidKill = 4,
        ParameterLowKill = 5,
    };
    Q_ENUM(MixerEqEffectParameter)

    explicit MixerEqEffect(QObject* parent = nullptr);
};
