// GearOptions: the mapped actions on their way to the gear, and the gear's lights, button states and MIDI-learn
// commands on their way to the controllers.

#include "workspace/GearOptions.h"

#include "common/PostToThread.h"

#include <algorithm>
#include <cmath>

void GearOptions::handleAction(os::mapping::Control control)
{
    if (gearCallback_ != nullptr)
        gearCallback_->handleAction(std::move(control));
}

namespace
{
GearOptions::ActivitySink& activitySink()
{
    static GearOptions::ActivitySink sink;
    return sink;
}
} // namespace

void GearOptions::midiActivity(os::mapping::MidiLayeredActionMessage message)
{
    common::postToThread(this, [this, message] { midiActivityChanged(message); });
}

void GearOptions::setActivitySink(ActivitySink sink)
{
    activitySink() = std::move(sink);
}

void GearOptions::midiActivityChanged(os::mapping::MidiLayeredActionMessage message)
{
    if (activitySink())
        activitySink()(message);
}

void GearOptions::sendActionValue(int action, int value)
{
    deviceListModel_->sendActionLight(action, value);
}

void GearOptions::sendActionLevel(int action, double level)
{
    // A light value is one MIDI data byte: a level outside 0..1 is kept at the nearer end, and NaN is dark.
    const double scaled = std::isnan(level) ? 0.0 : std::clamp(level, 0.0, 1.0) * 127.0;
    sendActionValue(action, static_cast<int>(scaled));
}

void GearOptions::setActionLight(int action, int section, int typeIndex, bool on)
{
    deviceListModel_->setToggleState(action, section, typeIndex, on);
}

void GearOptions::setActionMode(int action, int value, int section, int typeIndex)
{
    deviceListModel_->visitActionMessages(action, value, section, typeIndex);
}

void GearOptions::notifyDevices()
{
    deviceListModel_->notifyMappers();
}

void GearOptions::startLearning(int action)
{
    deviceListModel_->addActionState(action);
}

void GearOptions::cancelLearning(int action, int section, int typeIndex)
{
    deviceListModel_->removeActionState(action, section, typeIndex);
}

void GearOptions::endLearning(int action)
{
    deviceListModel_->removeActionStates(action);
}

void GearOptions::endAllLearning()
{
    deviceListModel_->removeAllActionStates();
}

void GearOptions::clearLearned(int action, int section, int typeIndex)
{
    deviceListModel_->removeActionBindings(action, section, typeIndex);
}
