#pragma once

#include "mixer/MixerEffect.h"

// The mixer's volume and gain section: per channel the fader (with its meter read-outs), the gain and the automatic
// gain; globally the master gain and the master fader (with the master meters). The master fader's name is empty.
class MixerVolumeGainEffect : public MixerEffect
{
    Q_OBJECT

  public:
    enum MixerVolumeGainEffectParameter
    {
        ParameterVolume = 0,
        ParameterGain = 1,
        ParameterAutoGain = 2,
        ParameterMasterGain = 3,
        ParameterMasterVolume = 4,
    };
    Q_ENUM(MixerVolumeGainEffectParameter)

    // The properties of both faders. The meter read-outs are written from the engine side; a sixth property is held
    // and never written.
    enum MixerVolumeGainEffectVolumeProperty
    {
        PropertySlider = 0,
        PropertyVULeft = 1,
        PropertyVURight = 2,
        PropertyVULeftPeak = 3,
        PropertyVURightPeak = 4,
    };
    Q_ENUM(MixerVolumeGainEffectVolumeProperty)

    explicit MixerVolumeGainEffect(QObject* parent = nullptr);
};
