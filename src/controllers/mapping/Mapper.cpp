/*
 * Routes each device message either into a running learn or through the mapping's bindings to the
 * callback, and carries light output back to the device. onMessage sets the order: layer switches
 * are settled first, then the previous learn may be refined, then the learn records are offered
 * the message, and only then are bindings looked up. The counter advanced at the end ties a learn
 * to the message right after it. Most other methods forward to the mapping when there is one, and
 * light messages leave through the Listener's send.
 */
#include "controllers/mapping/Mapper.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/MapperCallbacks.h"
#include "controllers/mapping/Mapping.h"
#include "controllers/mapping/MappingManager.h"
#include "os/file/LogFile.h"

#include <climits>

namespace os::mapping
{

namespace
{
// The command a device gives a message that operated a layer (modifier) input.
constexpr int kLayerSwitchCommand = 31;
} // namespace

Mapper::Mapper(const String& deviceNameP, const String& mappingNameP, int typeP, int indexP)
    : type_(typeP)
    , index_(indexP)
    , mappingName_(mappingNameP)
    , deviceName_(deviceNameP)
{}

Mapper::Mapper(ActionCallbackIf* callbackP, const String& deviceNameP, const String& mappingNameP, int typeP,
               int indexP, os::hid::HidDeviceIf* deviceP, MappingManager* manager)
    : callback_(callbackP)
    , device_(deviceP)
    , type_(typeP)
    , index_(indexP)
    , mappingName_(mappingNameP)
    , deviceName_(deviceNameP)
{
    MappingManager& owner = manager != nullptr ? *manager : *MappingManager::instance();
    mapping_ = owner.getMapping(deviceNameP, mappingNameP);
    // The lookup uses the name as passed in; from here on the mapping's own form of it replaces
    // that name and is what fired and found controls carry.
    if (mapping_ != nullptr) {
        std::lock_guard guard(*mapping_);
        deviceName_ = mapping_->deviceName();
    }
}

Mapper::~Mapper()
{
    if (mapping_ != nullptr)
        mapping_->removeLightTarget(this);
}

// The wrap must match the one in storeResult, which predicts the next count. With counter_ at 41
// during a learn it stores 42, this makes 42, and refineLastLearned finds them equal on the next
// message.
void Mapper::countMessage()
{
    std::lock_guard guard(learnLock_);
    counter_ = counter_ == INT_MAX ? 0 : counter_ + 1;
}

int Mapper::messageCount()
{
    std::lock_guard guard(learnLock_);
    return counter_;
}

void Mapper::onMessage(const MidiLayeredMessage& message, int type, int index, const HighResolutionTimestamp& time,
                       DeviceDefinition* /*definition*/, bool& handled)
{
    // Returns without counting or refining, so a layer switch between a learn and its follow-up
    // message does not end the chance to refine.
    if (message.command == kLayerSwitchCommand) {
        if (!handled && callback_ != nullptr) {
            handled = true;
            callback_->midiActivity(MidiLayeredActionMessage(message, ACTION_LAYER_SWITCH));
        }
        return;
    }
    // Must come before the learn steps, which use mapping_ unchecked.
    if (mapping_ == nullptr) {
        countMessage();
        return;
    }
    // Has to run before processLearn: a learn finishing there expects the next count, so refining
    // afterwards would see a mismatch and discard the chance at once.
    refineLastLearned(message);
    if (processLearn(message)) {
        countMessage();
        return;
    }
    std::vector<Control> found;
    mapping_->findControlsForMessage(message, type, index, found);
    for (Control& control : found) {
        // Only a changed control acts and echoes its light, but an unchanged one still counts as
        // activity below.
        if (control.changed()) {
            control.setTimestamp(time);
            control.setControllerName(deviceName_);
            if (callback_ != nullptr)
                callback_->handleAction(control);
            mapping_->sendControlLight(this, type, index, control);
        }
        // With two bindings found, both may reach handleAction, yet only the first one's action is
        // reported. A handled already true on entry suppresses just this report.
        if (!handled && callback_ != nullptr) {
            handled = true;
            callback_->midiActivity(MidiLayeredActionMessage(message, control.action()));
        }
    }
    countMessage();
}

void Mapper::lightRequest(const std::vector<MidiMessage>& messages, int count, DeviceDefinition* /*definition*/)
{
    if (mapping_ != nullptr)
        mapping_->resendLights(messages, count);
}

void Mapper::portReopened()
{
    // The order matters: switching the lights off last would blank the state just sent.
    sendResetMessage();
    allLightsOff();
    sendCurrentLights();
}

void Mapper::emitActivity(const MidiLayeredMessage& message)
{
    if (callback_ != nullptr)
        callback_->midiActivity(MidiLayeredActionMessage(message, ACTION_NOACTION));
}

void Mapper::send(MidiLayeredActionMessage message)
{
    // The qualified call reaches the base version; a plain send would pick this override again and
    // recurse without end.
    os::hid::Listener::send(message);
}

void Mapper::sendResetMessage()
{
    if (mapping_ == nullptr)
        return;
    MidiMessage reset;
    {
        std::lock_guard guard(*mapping_);
        reset = mapping_->resetMessage();
    }
    // Only a message a controller can take goes out: a mapping that never set one keeps the initial command 0 (no
    // status byte at all), which would reach the device as three zero bytes every time a gear attaches.
    if (reset.command >= 8 && reset.command <= 15)
        os::hid::Listener::send(MidiLayeredMessage(reset, 0));
}

void Mapper::allLightsOff()
{
    if (mapping_ == nullptr)
        return;
    // Copied under the mapping's lock, sent after it: the device's container has locks of its own.
    std::vector<MidiLayeredActionMessage> outputs;
    {
        std::lock_guard guard(*mapping_);
        std::vector<MapLight*> lights;
        mapping_->allLights(lights);
        for (const MapLight* light : lights)
            outputs.push_back(light->outMessage);
    }
    for (MidiLayeredActionMessage& out : outputs) {
        // Only the local copy is zeroed, so the mapping's stored message keeps its value.
        out.value = 0;
        os::hid::Listener::send(out);
    }
}

void Mapper::sendCurrentLights()
{
    if (mapping_ != nullptr)
        mapping_->sendCurrentLights(this, type_, index_);
}

void Mapper::sendMessage(const MidiLayeredMessage& message)
{
    os::hid::Listener::send(message);
}

void Mapper::sendActionLight(int action, int value, int type, int index)
{
    if (mapping_ != nullptr)
        mapping_->sendActionLight(this, action, value, type, index);
}

void Mapper::setControl(const Control& control, int type, int index)
{
    if (control.action() == ACTION_NOACTION) {
        log_message("", "Trying to add mapping to ACTION_NOACTION. Should not happen and will be ignored.");
        return;
    }
    if (mapping_ == nullptr)
        return;
    // Either marker replaces both values: in a Mapper for type 1, index 0, a call with type 2 and
    // index -1 stores into (1, 0).
    if (ownSubmap(type, index))
        mapping_->setControl(control, type_, index_);
    else
        mapping_->setControl(control, type, index);
}

void Mapper::clearControl(const Control& control, int type, int index)
{
    // Resolved up front because removeActionState compares type and index exactly.
    if (ownSubmap(type, index)) {
        type = type_;
        index = index_;
    }
    if (mapping_ != nullptr)
        mapping_->clearControl(control, type, index);
    removeActionState(control.action(), type, index);
}

void Mapper::removeAction(int action, int type, int index)
{
    if (mapping_ != nullptr)
        mapping_->removeAction(action, type, index);
}

void Mapper::setToggleState(int action, int type, int index, bool on)
{
    if (mapping_ != nullptr)
        mapping_->setToggleState(action, type, index, on);
}

void Mapper::findControls(int action, int type, int index, std::vector<Control>& out)
{
    if (mapping_ == nullptr)
        return;
    // Entries the caller already had in out keep their names; only those appended from here on are
    // renamed.
    const size_t first = out.size();
    mapping_->findControls(action, type, index, out);
    for (size_t i = first; i < out.size(); ++i)
        out[i].setControllerName(deviceName_);
}

} // namespace os::mapping
