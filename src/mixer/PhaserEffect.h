/*
 * Adds to MixerEffect a numbering of the phaser's parameters, which Q_ENUM registers with Qt's
 * meta-object system, and a constructor.
 */
#pragma once

#include "mixer/MixerEffect.h"

// The phaser of an effects unit.
class PhaserEffect : public MixerEffect
{
    Q_OBJECT

  public:
    enum PhaserEffectParameter
    {
        ParameterMix = 0,
        ParameterRange = 1,
        ParameterDepth = 2,
        ParameterSpeed = 3,
        ParameterOscMode = 4,
    };
    Q_ENUM(PhaserEffectParameter)

    explicit PhaserEffect(QObject* parent = nullptr);
};
