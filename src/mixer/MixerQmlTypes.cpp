/*
 * Ties the mixer and effects classes to their three points of use: QML, which reaches them by
 * registered name, the gear factory and the window cache. registerMixerQmlTypes fills Qt's
 * process-wide type registries, while the two install functions store maker functions that run
 * later, when a gear or window of that type is wanted. A gear and its window are made apart from
 * each other and share only the gear type number, so both makers must be installed under the same
 * one.
 */
#include "mixer/MixerQmlTypes.h"

#include "mixer/CompressorEffect.h"
#include "mixer/EffectsGear.h"
#include "mixer/EffectsModel.h"
#include "mixer/EffectsWindow.h"
#include "mixer/EqEffect.h"
#include "mixer/MixerCrossfaderEffect.h"
#include "mixer/MixerCrossfaderSignalSelectionModel.h"
#include "mixer/MixerEqEffect.h"
#include "mixer/MixerFrequencyMixEffect.h"
#include "mixer/MixerGear.h"
#include "mixer/MixerHeadphonesEffect.h"
#include "mixer/MixerModel.h"
#include "mixer/MixerSignalModel.h"
#include "mixer/MixerVolumeGainEffect.h"
#include "mixer/MixerWindow.h"
#include "mixer/PhaserEffect.h"
#include "mixer/UiEffectModel.h"
#include "mixer/VstPluginModel.h"
#include "workspace/GearFactory.h"
#include "workspace/WindowCache.h"

#include <QMetaType>
#include <QtQml/qqml.h>

// Two registries are filled here. The qmlRegister calls make the names usable in QML documents,
// and the qRegisterMetaType calls let pointers travel in a QVariant or a queued signal. A class
// that needs both appears in both lists.
void registerMixerQmlTypes()
{
    constexpr const char* kUri = "IXO";
    qmlRegisterType<EffectsModel>(kUri, 1, 0, "EffectsModel");
    qmlRegisterType<UiEffectModel>(kUri, 1, 0, "UiEffectModel");
    qmlRegisterType<VstPluginModel>(kUri, 1, 0, "VstPluginModel");
    qmlRegisterType<MixerEffect>(kUri, 1, 0, "MixerEffect");
    qmlRegisterType<MixerEffectParameter>(kUri, 1, 0, "MixerEffectParameter");
    qmlRegisterType<MixerEffectParameterProperty>(kUri, 1, 0, "MixerEffectParameterProperty");
    qmlRegisterType<MixerEqEffect>(kUri, 1, 0, "MixerEqEffect");
    qmlRegisterType<MixerCrossfaderEffect>(kUri, 1, 0, "MixerCrossfaderEffect");
    qmlRegisterType<MixerVolumeGainEffect>(kUri, 1, 0, "MixerVolumeGainEffect");
    qmlRegisterType<MixerHeadphonesEffect>(kUri, 1, 0, "MixerHeadphonesEffect");
    qmlRegisterType<MixerFrequencyMixEffect>(kUri, 1, 0, "MixerFrequencyMixEffect");
    qmlRegisterType<EqEffect>(kUri, 1, 0, "EqEffect");
    qmlRegisterType<PhaserEffect>(kUri, 1, 0, "PhaserEffect");
    qmlRegisterType<CompressorEffect>(kUri, 1, 0, "CompressorEffect");
    qmlRegisterType<MixerSignalModel>(kUri, 1, 0, "MixerSignalModel");
    qmlRegisterType<MixerCrossfaderSignalSelectionModel>(kUri, 1, 0, "MixerCrossfaderSignalSelectionModel");
    // The mixer gear makes the one mixer and hands it to its window; QML only binds to it.
    qmlRegisterUncreatableType<MixerModel>(kUri, 1, 0, "MixerModel", QStringLiteral("MixerModel is made by the mixer"));

    // The text given must match the way the type is spelled in signal and slot signatures, because
    // Qt looks argument types up by that name when it queues a call.
    qRegisterMetaType<MixerEffect*>("MixerEffect*");
    qRegisterMetaType<MixerEffectParameter*>("MixerEffectParameter*");
    qRegisterMetaType<MixerEffectParameterProperty*>("MixerEffectParameterProperty*");
    qRegisterMetaType<MixerSignalModel*>("MixerSignalModel*");
    qRegisterMetaType<MixerModel*>("MixerModel*");
    qRegisterMetaType<UiEffectModel*>("UiEffectModel*");
    qRegisterMetaType<EffectsModel*>("EffectsModel*");
    qRegisterMetaType<MixerCrossfaderSignalSelectionModel*>("MixerCrossfaderSignalSelectionModel*");
    qRegisterMetaType<os::mapping::Actions>("os::mapping::Actions");
}

void installMixerMakers(GearFactory& factory, WindowCache& windows)
{
    // The maker captures nothing, so it can outlive this call. It does not use the QML context.
    // The gear is returned as a bare pointer and no copy is kept here.
    factory.setGearMaker(GEARTYPE_MIXER, [](int typeIndex, GearFactory* gearFactory, QQmlContext* /*rootContext*/) {
        return new MixerGear(typeIndex, gearFactory);
    });
    // The window is made without its gear; MixerWindow looks the gear up whenever it needs it and
    // copes with there being none.
    windows.setWindowMaker(GEARTYPE_MIXER, [](WindowManager* windowManager, const QColor& colour) {
        return new MixerWindow(windowManager, colour);
    });
}

void installEffectsMakers(GearFactory& factory, WindowCache& windows)
{
    // Follows the same pattern as the mixer's makers, under its own type number, so neither
    // installation depends on the other or on their order.
    factory.setGearMaker(GEARTYPE_EFFECTS, [](int typeIndex, GearFactory* gearFactory, QQmlContext* /*rootContext*/) {
        return new EffectsGear(typeIndex, gearFactory);
    });
    windows.setWindowMaker(GEARTYPE_EFFECTS, [](WindowManager* windowManager, const QColor& colour) {
        return new EffectsWindow(windowManager, colour);
    });
}
