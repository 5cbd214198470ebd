#pragma once

// An effects-unit gear in a private audio graph, its controllers replaced by a journal (learn commands, lights).

#include "../workspace/FakeDeviceListModel.h"
#include "PrivateEngine.h"

#include "mixer/EffectsGear.h"
#include "mixer/EffectsModel.h"
#include "mixer/MixerEffectParameter.h"
#include "support/ControlMakers.h"
#include "workspace/GearWindow.h"

#include <QCoreApplication>
#include <QStringList>

#include <memory>

namespace kestro::test
{

// Constructed, attached to `window` when one is given (as the window manager attaches it) and initialised, as the
// gear factory does it; the controllers write into `journal`.
inline std::unique_ptr<EffectsGear> makeEffectsGear(ConnectionManager* connections, SourceGearRegistry* registry,
                                                    QStringList* journal, GearWindow* window = nullptr)
{
    EffectsGear::Services services;
    services.engine = privateEngine(connections, registry);
    services.makeDeviceListModel = [journal](MidilearnStateCallbackIf*, os::mapping::ActionCallbackIf*,
                                             os::mapping::LearningStatusCallbackIf*, int, int) -> DeviceListModelIf* {
        return new FakeDeviceListModel({}, journal);
    };
    auto made = std::make_unique<EffectsGear>(0, nullptr, nullptr, services);
    made->setWindow(window);
    if (window != nullptr)
        window->setGear(made.get());
    made->initialize();
    return made;
}

// The names of a chain's descriptions, in chain order.
inline QStringList chainOf(const UiEffectModel& model)
{
    QStringList names;
    for (const MixerEffect* effect : model.effects())
        names.append(effect->getName());
    return names;
}

// Runs what is queued to the GUI thread.
inline void runQueued()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace kestro::test
