#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/HidTranslation.h"
#include "controllers/mapping/MidiMessage.h"
#include "controllers/mapping/ModifierInput.h"

#include <QByteArray>

#include <cstdint>
#include <mutex>
#include <vector>

namespace os::mapping
{

// What a controller is beyond its messages, for one device and mapping name: the HID product strings and USB ids
// that identify it, the report translation table of a HID controller, and the hardware modifier inputs that switch
// its layers. Kept in a "_device.xml" file of the devices folder (the mapping manager owns the objects).
//
// Threads: one recursive lock guards everything in it. Every operation below takes it; the devices' receiving
// threads take it per message (processMessage), so a definition shared by two devices changes one message at a
// time, and the editor holds it (lock()/unlock(), std::lock_guard<DeviceDefinition> works) while it reads or
// changes the modifier inputs through the references below.
class DeviceDefinition
{
  public:
    // An empty definition filled from the file at the path. A missing, unreadable, oversized or malformed file, or
    // one without a "device" element, leaves it empty; all but a missing file are logged.
    DeviceDefinition(const String& pathP, const String& deviceP, const String& mappingNameP);
    // Saves (not forced): a changed definition reaches its file at the latest here.
    ~DeviceDefinition();
    DeviceDefinition(const DeviceDefinition&) = delete;
    // Copies every field but the lock, the changed mark included; the copy then counts as not saved.
    DeviceDefinition& operator=(const DeviceDefinition& other);

    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }

    // The mapping name and file path a copied definition takes.
    void setNameAndPath(const String& mappingNameP, const String& pathP);

    [[nodiscard]] bool acceptsProduct(const String& productString);
    [[nodiscard]] bool isHid();
    [[nodiscard]] int vendorId();
    [[nodiscard]] int productId();
    [[nodiscard]] std::vector<String> productStrings();
    // A copy of the table, for a device's working copy.
    [[nodiscard]] HidTranslation translation();
    [[nodiscard]] String deviceName();
    [[nodiscard]] String mappingName();
    [[nodiscard]] String path();
    [[nodiscard]] String name();
    [[nodiscard]] String type();

    // The modifier inputs; the caller holds the lock while it uses them.
    [[nodiscard]] std::vector<ModifierInput>& modifierInputs() { return modifierInputs_; }

    // Editing, for the mapping editor. Each marks the definition changed.
    void addModifierInput(const String& inputName);
    // Nothing when the index is not below the count.
    void removeModifierInput(int index);
    void addModifierControl(int index, const Control& control);
    void addModifierMessage(int index, const MidiMessage& message);
    // The editor's change mark, after it changed the modifier inputs through the reference.
    void setChanged(bool changedP = true);
    // Changed by an edit since it was read (saving keeps the mark).
    [[nodiscard]] bool isChanged();
    // Changed since it was read or last written.
    [[nodiscard]] bool hasUnsavedChanges();

    // Offers the message to every modifier input in order; appends to `touched` the index of each whose switch took
    // it and copies into `modifierControl` the last control that did. True when any took it.
    bool processModifierInputs(const MidiMessage& message, std::vector<int>& touched, Control& modifierControl);
    // The layer of a message: the states of the modifier inputs whose map matches it, the first input the most
    // significant digit (each input counts stateCount states); 0 when none matches.
    [[nodiscard]] int currentLayer(const MidiMessage& message);
    [[nodiscard]] MidiLayeredMessage layeredMessage(const MidiMessage& message);
    // A message's way through the modifiers in one step under the lock: the modifier states take it, then it gets
    // its layer; a message that operated a modifier becomes command 31.
    MidiLayeredMessage processMessage(const MidiMessage& message, std::vector<int>& touched, Control& modifierControl);
    // The map messages and state count of the modifier input at the index (for the lights of its layers); false
    // when there is none.
    bool modifierLights(int index, std::vector<MidiMessage>& messages, int& stateCount);

    // Writes the file when the definition was changed or `force` is set: a sibling is written and renamed over the
    // file, so a failure (logged) leaves the old file whole. True when written.
    bool save(bool force);
    // The file's bytes as save() writes them.
    [[nodiscard]] QByteArray toBytes();

  private:
    void read();
    template <typename Edit> void editInput(int index, Edit edit);

    std::recursive_mutex mutex_;
    std::mutex saveMutex_;
    bool changed_ = false;
    bool unsaved_ = false;
    uint64_t changeCount_ = 0;
    String device_{""};
    String path_{""};
    String name_{""};
    String mappingName_{""};
    String type_{""};
    int vid_ = 0;
    int pid_ = 0;
    HidTranslation translation_;
    bool hid_ = false;
    std::vector<ModifierInput> modifierInputs_;
    std::vector<String> productStrings_;
};

// What the HID manager admits: the ids and product strings of one definition with a translation table.
struct HidDeviceId
{
    int vendorId = 0;
    int productId = 0;
    std::vector<String> productStrings;
};

} // namespace os::mapping
