#pragma once

#include "mixer/MixerEffect.h"

// The equaliser of an effects unit: three global band knobs.
class EqEffect : public MixerEffect
{
    Q_OBJECT

  public:
    enum EqEffectParameter
    {
        ParameterHigh = 0,
        ParameterMid = 1,
        ParameterLow = 2,
    };
    Q_ENUM(EqEffectParameter)

    explicit EqEffect(QObject* parent = nullptr);
};
