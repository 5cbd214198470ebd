#pragma once

#include <QString>

class MixerEffect;
class MixerEffectParameter;

namespace engine::fx
{
class VstWrapper;
} // namespace engine::fx

// The knobs of a VST plug-in in an effects unit. The engine keeps its one record ("Plugin URL"); the unit's
// description of the plug-in effect gets, after it, one centred knob per plug-in parameter (the first
// VstWrapper::kReportedParameters), named and valued (normalised, 0 to 1) through the host. A knob's property 1 shows
// the plug-in's value text, and property 1 of "Plugin URL" the plug-in's name. GUI thread.
namespace vstknobs
{

inline constexpr const char* kEffectName = "VstWrapper";
inline constexpr const char* kPluginUrl = "Plugin URL";

// Replaces the description's knobs with those of the plug-in the wrapper now holds (none when it holds none); the
// old knobs are deleted later. Reports of the plug-in older than this are dropped.
void rebuild(MixerEffect* description, engine::fx::VstWrapper& wrapper, const QString& path);
// The plug-in parameter a knob of rebuild() stands for; -1 for any other parameter.
[[nodiscard]] int indexOf(const MixerEffectParameter* parameter);
// Passes a knob's value to the plug-in and shows the plug-in's text for it.
void write(MixerEffectParameter* knob, engine::fx::VstWrapper& wrapper, double value);
// Copies the values the plug-in reported since the last call into the knobs, without writing them back.
void collect(MixerEffect* description, engine::fx::VstWrapper& wrapper);

} // namespace vstknobs
