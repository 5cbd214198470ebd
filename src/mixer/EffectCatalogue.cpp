// The constructors of the concrete effect descriptions: what the skin shows for each mixer section and each effect
// of an effects unit. The parameter order is the index order of the models and of the mixer's controller table.

#include "mixer/CompressorEffect.h"
#include "mixer/EqEffect.h"
#include "mixer/MixerComboFilterEffect.h"
#include "mixer/MixerCrossfaderEffect.h"
#include "mixer/MixerEqEffect.h"
#include "mixer/MixerFrequencyMixEffect.h"
#include "mixer/MixerHeadphonesEffect.h"
#include "mixer/MixerVolumeGainEffect.h"
#include "mixer/PhaserEffect.h"

#include <QQmlEngine>

namespace
{

using P = MixerEffectParameter;

constexpr P::ParameterScope kPerSignal = P::ScopePerSignal;
constexpr P::ParameterScope kGlobal = P::ScopeGlobal;

// The number of properties each fader carries: the fader value, four meter read-outs and one spare.
constexpr int kFaderProperties = 6;

} // namespace

// Each band's kill switch sits three places after its knob: HIGH is index 0 and HIGH KILL 3, LOW
// is 2 and LOW KILL 5. A new entry between them would break that distance as well as the indexes.
MixerEqEffect::MixerEqEffect(QObject* parent)
    : MixerEffect(parent)
{
    setName(QStringLiteral("EQ"));
    setColumns(1);
    setQmlSource(QStringLiteral("qrc:/data/components/mixer/EqPanel.qml"));
    setType(EffectEq);
    setParameters({
        createParameter(QStringLiteral("HIGH"), P::TypeCenterAlignedKnob, kPerSignal),
        createParameter(QStringLiteral("MID"), P::TypeCenterAlignedKnob, kPerSignal),
        createParameter(QStringLiteral("LOW"), P::TypeCenterAlignedKnob, kPerSignal),
        createParameter(QStringLiteral("HIGH KILL"), P::TypeToggleButton, kPerSignal),
        createParameter(QStringLiteral("MID KILL"), P::TypeToggleButton, kPerSignal),
        createParameter(QStringLiteral("LOW KILL"), P::TypeToggleButton, kPerSignal),
    });
}

MixerComboFilterEffect::MixerComboFilterEffect(QObject* parent)
    : MixerEffect(parent)
{
    setName(QStringLiteral("Filter"));
    setColumns(1);
    setQmlSource(QStringLiteral("qrc:/data/components/mixer/ComboFilterPanel.qml"));
    setType(EffectFilter);
    setParameters({createParameter(QStringLiteral("Knob"), P::TypeCenterAlignedKnob, kPerSignal)});
}

// Builds its list step by step instead of with setParameters. The resulting indexes are Volume 0,
// GAIN 1, AUTO 2, MASTER 3 and an unnamed fader 4; the first three are per signal, the last two
// global.
MixerVolumeGainEffect::MixerVolumeGainEffect(QObject* parent)
    : MixerEffect(parent)
{
    setName(QStringLiteral("Volume & Gain"));
    setColumns(1);
    setType(EffectVolumeGain);

    const auto addFader = [this](const QString& name, P::ParameterType type, P::ParameterScope scope) {
        MixerEffectParameter* fader = createParameter(name, type, scope);
        QList<MixerEffectParameterProperty*> readOuts;
        // Counting starts at 1 because the fader value itself is the first of the six properties,
        // so five objects are added here.
        for (int i = 1; i < kFaderProperties; ++i)
            readOuts.append(new MixerEffectParameterProperty(fader));
        fader->setProperties(readOuts);
        addParameter(fader);
    };
    // One at a time: the panel sees each parameter arrive.
    addFader(QStringLiteral("Volume"), P::TypeLeftAlignedKnob, kPerSignal);
    addParameter(createParameter(QStringLiteral("GAIN"), P::TypeLeftAlignedKnob, kPerSignal));
    addParameter(createParameter(QStringLiteral("AUTO"), P::TypeToggleButton, kPerSignal));
    addParameter(createParameter(QStringLiteral("MASTER"), P::TypeLeftAlignedKnob, kGlobal));
    // Has no name to show, but still takes index 4. Like Volume it carries read-outs, which GAIN,
    // AUTO and MASTER do not.
    addFader(QString(), P::TypeCenterAlignedKnob, kGlobal);
    // Set last here, once all five parameters are in the list; the other mixer sections set their
    // source before their parameters.
    setQmlSource(QStringLiteral("qrc:/data/components/mixer/VolumeGainPanel.qml"));
}

// Only CUE is per signal; MIX and VOLUME are global.
MixerHeadphonesEffect::MixerHeadphonesEffect(QObject* parent)
    : MixerEffect(parent)
{
    setName(QStringLiteral("Headphones"));
    setColumns(1);
    setQmlSource(QStringLiteral("qrc:/data/components/mixer/HeadphonesPanel.qml"));
    setType(EffectHeadphones);
    setParameters({
        createParameter(QStringLiteral("CUE"), P::TypeToggleButton, kPerSignal),
        createParameter(QStringLiteral("MIX"), P::TypeCenterAlignedKnob, kGlobal),
        createParameter(QStringLiteral("VOLUME"), P::TypeLeftAlignedKnob, kGlobal),
    });
}

// Index 0 is a toggle held per signal, index 1 the one global slider position. The selection model
// is not created here; it stays unset until setSelectionModel is called.
MixerCrossfaderEffect::MixerCrossfaderEffect(QObject* parent)
    : MixerEffect(parent)
{
    setName(QStringLiteral("Crossfader"));
    setColumns(1);
    setQmlSource(QStringLiteral("qrc:/data/components/mixer/CrossfaderPanel.qml"));
    setType(EffectCrossfader);
    setParameters({
        createParameter(QStringLiteral("SelectedChannels"), P::TypeToggleButton, kPerSignal),
        createParameter(QStringLiteral("Position"), P::TypeHorizontalSlider, kGlobal),
    });
}

// Deletes at once, where setSelectionModel defers the deletion of a replaced model. Deleting null
// does nothing, so an effect that never received a model needs no check.
MixerCrossfaderEffect::~MixerCrossfaderEffect()
{
    delete selectionModel_.data();
}

// Takes ownership of the model; null clears the current one.
void MixerCrossfaderEffect::setSelectionModel(MixerCrossfaderSignalSelectionModel* model)
{
    // Without this return, setting the same model again would schedule the deletion of the very
    // model that stays in use.
    if (model == selectionModel_)
        return;
    MixerCrossfaderSignalSelectionModel* old = selectionModel_;
    // The description decides when the model goes, never QML's collector.
    if (model != nullptr)
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    // The new model is stored and announced before the old one is given up, so handlers of the
    // signal already read the new pointer. deleteLater keeps the old object alive until control
    // returns to the event loop, which covers code still using it during this call.
    selectionModel_ = model;
    emit selectionModelChanged();
    if (old != nullptr)
        old->deleteLater();
}

// Laid out like the crossfader, with the single position split into three global sliders: high at
// index 1, mid at 2 and low at 3. Index 0 remains the per-signal toggle.
MixerFrequencyMixEffect::MixerFrequencyMixEffect(QObject* parent)
    : MixerEffect(parent)
{
    setName(QStringLiteral("Frequency Mix"));
    setColumns(1);
    setQmlSource(QStringLiteral("qrc:/data/components/mixer/FrequencyMixPanel.qml"));
    setType(EffectFrequencyMix);
    setParameters({
        createParameter(QStringLiteral("SelectedChannels"), P::TypeToggleButton, kPerSignal),
        createParameter(QStringLiteral("HighPosition"), P::TypeHorizontalSlider, kGlobal),
        createParameter(QStringLiteral("MidPosition"), P::TypeHorizontalSlider, kGlobal),
        createParameter(QStringLiteral("LowPosition"), P::TypeHorizontalSlider, kGlobal),
    });
}

// Shares the type EffectEq with MixerEqEffect, so the type alone does not tell the two apart. Here
// the three knobs are global, there are no kill switches, and no panel source is set.
EqEffect::EqEffect(QObject* parent)
    : MixerEffect(parent)
{
    setName(QStringLiteral("EQ"));
    setColumns(1);
    setType(EffectEq);
    setParameters({
        createParameter(QStringLiteral("HIGH"), P::TypeCenterAlignedKnob, kGlobal),
        createParameter(QStringLiteral("MID"), P::TypeCenterAlignedKnob, kGlobal),
        createParameter(QStringLiteral("LOW"), P::TypeCenterAlignedKnob, kGlobal),
    });
}

// Four knobs take the indexes 0 to 3. The toggle at index 4 also gets the texts of its two
// options, LIN before LOG.
PhaserEffect::PhaserEffect(QObject* parent)
    : MixerEffect(parent)
{
    setName(QStringLiteral("Phaser"));
    setColumns(1);
    setType(EffectPhaser);
    setParameters({
        createParameter(QStringLiteral("Mix"), P::TypeCenterAlignedKnob, kGlobal),
        createParameter(QStringLiteral("Range"), P::TypeCenterAlignedKnob, kGlobal),
        createParameter(QStringLiteral("Depth"), P::TypeCenterAlignedKnob, kGlobal),
        createParameter(QStringLiteral("Speed"), P::TypeCenterAlignedKnob, kGlobal),
        createParameter(QStringLiteral("Osc mode"), P::TypeToggleButton, kGlobal,
                        {QStringLiteral("LIN"), QStringLiteral("LOG")}),
    });
}

// The order has to match CompressorEffectParameter: Threshold is 0, Mode 4 and Knee mode 5. An
// entry inserted before Mode would leave the enum pointing at the wrong parameters. Both modes are
// push buttons with two option texts each, unlike the phaser's toggle.
CompressorEffect::CompressorEffect(QObject* parent)
    : MixerEffect(parent)
{
    setName(QStringLiteral("Compressor"));
    setColumns(1);
    setType(EffectCompressor);
    setParameters({
        createParameter(QStringLiteral("Threshold"), P::TypeCenterAlignedKnob, kGlobal),
        createParameter(QStringLiteral("Ratio"), P::TypeCenterAlignedKnob, kGlobal),
        createParameter(QStringLiteral("Attack"), P::TypeCenterAlignedKnob, kGlobal),
        createParameter(QStringLiteral("Release"), P::TypeCenterAlignedKnob, kGlobal),
        createParameter(QStringLiteral("Mode"), P::TypePushButton, kGlobal,
                        {QStringLiteral("Peak"), QStringLiteral("RMS")}),
        createParameter(QStringLiteral("Knee mode"), P::TypePushButton, kGlobal,
                        {QStringLiteral("Soft"), QStringLiteral("Hard")}),
    });
}
