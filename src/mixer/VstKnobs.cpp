/*
 * Mirrors a loaded plug-in's parameters as knobs of an effect description and keeps the two in
 * step. rebuild() creates the knobs and stamps them with their plug-in index; write() carries a
 * knob's value to the plug-in, and collect() brings reported values back. Both find the plug-in
 * parameter through indexOf(), so a parameter without the stamp is left alone.
 */
#include "mixer/VstKnobs.h"

#include "engine/fx/VstHost.h"
#include "engine/fx/VstWrapper.h"
#include "mixer/MixerEffect.h"
#include "mixer/MixerEffectParameter.h"
#include "mixer/MixerEffectParameterProperty.h"

#include <algorithm>

namespace vstknobs
{

namespace
{

constexpr const char* kIndexProperty = "vstParameterIndex";

QString textOf(const String& text)
{
    return QString::fromUtf8(text.c_str());
}

} // namespace

void rebuild(MixerEffect* description, engine::fx::VstWrapper& wrapper, const QString& path)
{
    engine::fx::VstHost& host = wrapper.host();
    // Taken before setParameters() replaces the list, so that the knobs to delete can still be
    // reached afterwards.
    const QList<MixerEffectParameter*> old = description->getParameterList();
    MixerEffectParameter* url = description->getParameterByName(QLatin1String(kPluginUrl));
    QList<MixerEffectParameter*> parameters;
    const bool loaded = host.isLoaded();
    if (url != nullptr) {
        url->setGlobalPropertyValue(0, path, false);
        url->setGlobalPropertyValue(1, loaded ? textOf(host.effectName()) : QString(), false);
        parameters.append(url);
    }
    // collect() uses the index as a bit number and an array position, so it must stay below
    // kReportedParameters.
    const int count = loaded ? std::min(host.numParams(), engine::fx::VstWrapper::kReportedParameters) : 0;
    for (int index = 0; index < count; ++index) {
        QString name = textOf(host.parameterName(index)).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Parameter %1").arg(index + 1);
        auto* knob = new MixerEffectParameter(name, MixerEffectParameter::TypeCenterAlignedKnob,
                                              MixerEffectParameter::ScopeGlobal, description);
        // Two properties per knob: 0 holds the value, 1 the plug-in's text for it.
        knob->addProperty(new MixerEffectParameterProperty(knob));
        knob->addProperty(new MixerEffectParameterProperty(knob));
        knob->setProperty(kIndexProperty, index);
        knob->setGlobalPropertyValue(0, static_cast<double>(host.parameterValue(index)), false);
        knob->setGlobalPropertyValue(1, textOf(host.parameterText(index)), false);
        parameters.append(knob);
    }
    description->setParameters(parameters);
    // The URL record was carried over into the new list, so it must survive this loop.
    for (MixerEffectParameter* parameter : old) {
        if (parameter != url)
            parameter->deleteLater();
    }
    // Drains pending reports; the next collect() would otherwise match them by index to the new
    // knobs.
    engine::fx::VstWrapper::ReportedValues stale{};
    (void)wrapper.takeReportedParameters(stale);
}

int indexOf(const MixerEffectParameter* parameter)
{
    if (parameter == nullptr)
        return -1;
    const QVariant index = parameter->property(kIndexProperty);
    return index.isValid() ? index.toInt() : -1;
}

void write(MixerEffectParameter* knob, engine::fx::VstWrapper& wrapper, double value)
{
    const int index = indexOf(knob);
    if (index < 0)
        return;
    wrapper.setPluginParameter(index, static_cast<float>(std::clamp(value, 0.0, 1.0)));
    // Read after the value was passed on, so that the text belongs to the new value.
    knob->setGlobalPropertyValue(1, textOf(wrapper.host().parameterText(index)), false);
}

void collect(MixerEffect* description, engine::fx::VstWrapper& wrapper)
{
    engine::fx::VstWrapper::ReportedValues values{};
    const uint32_t reported = wrapper.takeReportedParameters(values);
    if (reported == 0)
        return;
    for (MixerEffectParameter* knob : description->getParameterList()) {
        const int index = indexOf(knob);
        // Bit n of the mask stands for parameter n: index 3 tests 1u << 3, which is 8.
        if (index < 0 || (reported & (1u << index)) == 0)
            continue;
        knob->setGlobalPropertyValue(0, static_cast<double>(values[static_cast<size_t>(index)]), false);
        knob->setGlobalPropertyValue(1, textOf(wrapper.host().parameterText(index)), false);
    }
}

} // namespace vstknobs
