#pragma once

#include "engine/fx/CurvePoint.h"

#include <QList>
#include <QMap>
#include <QString>

namespace engine::fx
{
class AudioEffectIf;
} // namespace engine::fx

// A clip's saved automation: effect name -> parameter name -> the points of that parameter's curve, in curve order.
// The deck fills it when it saves a timeline and reads it back when it restores one; the library stores it with the
// clip.
using FxParameterData = QMap<QString, QMap<QString, QList<CurvePoint>>>;

// Saving: puts the points of every parameter of `effect` that has a curve into data[effect name][parameter name]
// (replacing a list stored there). Off the audio thread.
void collectFxParameterData(engine::fx::AudioEffectIf& effect, FxParameterData& data);

// Restoring, for one effect just created on the clip: for every parameter name the effect holds, appends the points
// to the parameter's curve (created when needed), sets its automation mode to 2 and marks the curve changed. Names
// the effect does not hold are skipped (they are not applied to another parameter). Returns the number of parameters
// restored. Off the audio thread.
int restoreFxParameterData(engine::fx::AudioEffectIf& effect, const QMap<QString, QList<CurvePoint>>& parameters);
