#pragma once

#include "mixer/MixerEffect.h"

// The mixer's filter section: one centred knob per channel. Not a QML type of its own.
class MixerComboFilterEffect : public MixerEffect
{
    Q_OBJECT

  public:
    explicit MixerComboFilterEffect(QObject* parent = nullptr);
};
