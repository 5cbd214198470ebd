/*
 * Holds one device's identity, report table and modifier inputs in memory, and runs MIDI messages
 * through the modifiers. A message is first offered to the modifier switches, which may change
 * state, and then gets a layer number computed from those states. Edits and messages share one
 * recursive lock, so public methods call each other while already holding it. Edits go through
 * setChanged(), whose marks and counter tell save() whether to write and whether the file is still
 * up to date afterwards.
 */
#include "controllers/mapping/DeviceDefinition.h"

#include <algorithm>
#include <cstdint>

namespace os::mapping
{

// read() runs without the lock, as no other thread can know the object yet. It leaves the change
// marks false, so a definition that is merely loaded is not written back by the destructor.
DeviceDefinition::DeviceDefinition(const String& pathP, const String& deviceP, const String& mappingNameP)
    : device_(deviceP)
    , path_(pathP)
    , mappingName_(mappingNameP)
{
    read();
}

// save(false) goes by changed_, which a successful save does not clear, so an edited definition is
// written here once more. No other thread may still be using the object.
DeviceDefinition::~DeviceDefinition()
{
    save(false);
}

DeviceDefinition& DeviceDefinition::operator=(const DeviceDefinition& other)
{
    // Without this return, assigning an object to itself would mark it as unsaved.
    if (this == &other)
        return *this;
    // scoped_lock takes both locks without deadlock even when two threads assign in opposite
    // directions. The const_cast is needed because locking changes the source's mutex.
    std::scoped_lock guard(mutex_, const_cast<DeviceDefinition&>(other).mutex_);
    // The mark comes from the source and save(false) goes by it, so a copy of an unedited
    // definition reaches its file only by a forced save or after an edit.
    changed_ = other.changed_;
    unsaved_ = true;
    // The counter is this object's own and is not copied. Raising it tells a save in progress here
    // that its bytes are out of date.
    ++changeCount_;
    device_ = other.device_;
    path_ = other.path_;
    name_ = other.name_;
    mappingName_ = other.mappingName_;
    type_ = other.type_;
    vid_ = other.vid_;
    pid_ = other.pid_;
    translation_ = other.translation_;
    hid_ = other.hid_;
    modifierInputs_ = other.modifierInputs_;
    productStrings_ = other.productStrings_;
    return *this;
}

// Call this after an assignment, which overwrites both fields with the source's; otherwise the
// copy would save over the source's file. It does not mark the definition changed.
void DeviceDefinition::setNameAndPath(const String& mappingNameP, const String& pathP)
{
    std::lock_guard guard(mutex_);
    mappingName_ = mappingNameP;
    path_ = pathP;
}

bool DeviceDefinition::acceptsProduct(const String& productString)
{
    std::lock_guard guard(mutex_);
    return std::find(productStrings_.begin(), productStrings_.end(), productString) != productStrings_.end();
}

// Each getter returns by value, so the caller gets a copy made under the lock and can use it after
// the lock is released.
#define KESTRO_LOCKED_GETTER(type, getter, field)                                                                      \
    type DeviceDefinition::getter()                                                                                    \
    {                                                                                                                  \
        std::lock_guard guard(mutex_);                                                                                 \
        return field;                                                                                                  \
    }
KESTRO_LOCKED_GETTER(bool, isHid, hid_)
KESTRO_LOCKED_GETTER(int, vendorId, vid_)
KESTRO_LOCKED_GETTER(int, productId, pid_)
KESTRO_LOCKED_GETTER(std::vector<String>, productStrings, productStrings_)
KESTRO_LOCKED_GETTER(HidTranslation, translation, translation_)
KESTRO_LOCKED_GETTER(String, deviceName, device_)
KESTRO_LOCKED_GETTER(String, mappingName, mappingName_)
KESTRO_LOCKED_GETTER(String, path, path_)
KESTRO_LOCKED_GETTER(String, name, name_)
KESTRO_LOCKED_GETTER(String, type, type_)
KESTRO_LOCKED_GETTER(bool, isChanged, changed_)
KESTRO_LOCKED_GETTER(bool, hasUnsavedChanges, unsaved_)
#undef KESTRO_LOCKED_GETTER

void DeviceDefinition::setChanged(bool changedP)
{
    std::lock_guard guard(mutex_);
    changed_ = changedP;
    if (changedP) {
        unsaved_ = true;
        // save() compares this counter before and after writing, which a plain flag could not
        // replace: an edit made during the write would be lost when the flag is cleared.
        ++changeCount_;
    }
}

void DeviceDefinition::addModifierInput(const String& inputName)
{
    std::lock_guard guard(mutex_);
    ModifierInput input;
    input.name = inputName;
    modifierInputs_.push_back(input);
    // setChanged() takes the lock again, which works because the mutex is recursive.
    setChanged(true);
}

void DeviceDefinition::removeModifierInput(int index)
{
    std::lock_guard guard(mutex_);
    if (index >= 0 && static_cast<size_t>(index) < modifierInputs_.size()) {
        modifierInputs_.erase(modifierInputs_.begin() + index);
        setChanged(true);
    }
}

// Common path of the indexed edits: the callback runs under the lock on an existing input, and the
// change is marked afterwards. An index out of range does nothing and leaves the marks alone.
template <typename Edit> void DeviceDefinition::editInput(int index, Edit edit)
{
    std::lock_guard guard(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= modifierInputs_.size())
        return;
    edit(modifierInputs_[static_cast<size_t>(index)]);
    setChanged(true);
}

void DeviceDefinition::addModifierControl(int index, const Control& control)
{
    editInput(index, [&](ModifierInput& input) { input.modSwitch.addControl(control); });
}

void DeviceDefinition::addModifierMessage(int index, const MidiMessage& message)
{
    editInput(index, [&](ModifierInput& input) { input.map.addMessage(message); });
}

bool DeviceDefinition::processModifierInputs(const MidiMessage& message, std::vector<int>& touched,
                                             Control& modifierControl)
{
    std::lock_guard guard(mutex_);
    bool any = false;
    for (size_t i = 0; i < modifierInputs_.size(); ++i) {
        // There is no early exit: every switch must see the message to keep its state current,
        // even after another one has taken it.
        if (modifierInputs_[i].modSwitch.process(message, modifierControl)) {
            touched.push_back(static_cast<int>(i));
            any = true;
        }
    }
    return any;
}

int DeviceDefinition::currentLayer(const MidiMessage& message)
{
    std::lock_guard guard(mutex_);
    // A mixed-radix number, the first matching input the most significant digit (Horner's rule). Counted in
    // unsigned arithmetic: absurd state counts wrap instead of overflowing.
    uint32_t layer = 0;
    for (const ModifierInput& input : modifierInputs_) {
        if (!input.map.matches(message))
            continue;
        // For example, two matching inputs with 2 and 3 states, now in states 1 and 2, give 0 * 2
        // + 1 = 1 and then 1 * 3 + 2 = 5.
        layer =
            layer * static_cast<uint32_t>(input.modSwitch.stateCount) + static_cast<uint32_t>(input.modSwitch.state);
    }
    return static_cast<int>(layer);
}

MidiLayeredMessage DeviceDefinition::layeredMessage(const MidiMessage& message)
{
    return MidiLayeredMessage(message, currentLayer(message));
}

MidiLayeredMessage DeviceDefinition::processMessage(const MidiMessage& message, std::vector<int>& touched,
                                                    Control& modifierControl)
{
    std::lock_guard guard(mutex_);
    // The caller's vector may already hold indices from earlier messages, so growth, not being
    // non-empty, shows that this message operated a modifier.
    const size_t before = touched.size();
    // The switches go first, so a message that changes a modifier gets the layer of the new state.
    // The outer lock keeps other threads from changing a state between the two steps.
    processModifierInputs(message, touched, modifierControl);
    MidiLayeredMessage layered = layeredMessage(message);
    if (touched.size() > before)
        layered.command = 31;
    return layered;
}

bool DeviceDefinition::modifierLights(int index, std::vector<MidiMessage>& messages, int& stateCount)
{
    std::lock_guard guard(mutex_);
    if (index < 0 || static_cast<size_t>(index) >= modifierInputs_.size())
        return false;
    const ModifierInput& input = modifierInputs_[static_cast<size_t>(index)];
    messages = input.map.messages;
    stateCount = input.modSwitch.stateCount;
    return true;
}

} // namespace os::mapping
