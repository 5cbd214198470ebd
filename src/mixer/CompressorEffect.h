/*
 * Names the indexes of the compressor's six parameters for Qt's meta-object system; the numbers
 * must follow the order of the constructor's parameter list.
 */
#pragma once

#include "mixer/MixerEffect.h"

// The compressor of an effects unit.
class CompressorEffect : public MixerEffect
{
    Q_OBJECT

  public:
    enum CompressorEffectParameter
    {
        ParameterThreshold = 0,
        ParameterRatio = 1,
        ParameterAttack = 2,
        ParameterRelease = 3,
        ParameterMode = 4,
        ParameterKneeMode = 5,
    };
    Q_ENUM(CompressorEffectParameter)

    explicit CompressorEffect(QObject* parent = nullptr);
};
