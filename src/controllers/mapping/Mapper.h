#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/LearnRecord.h"
#include "controllers/mapping/LightFeedback.h"
#include "controllers/mapping/Listener.h"
#include "controllers/mapping/MidiMessage.h"

#include <memory>
#include <mutex>
#include <vector>

namespace os::hid
{
class HidDeviceIf;
} // namespace os::hid

namespace os::mapping
{

class ActionCallbackIf;
class LearningStatusCallbackIf;
class Mapping;
class MappingManager;

// Connects one controller device to one gear: the device's messages reach the gear's bindings through it, and the
// gear's lights reach the device. Its identity is the device and mapping it serves and the submap (gear kind and
// type index) it looks messages up in. A Mapper made without a callback has no mapping; gears and tests use it as the
// sender of learn reports.
//
// Each message either goes to a running MIDI learn (a LearnRecord, which captures a control for an action and stores
// it in the mapping) or is looked up in the mapping: every binding it fires goes to the callback with its light echo,
// and the message is reported once as activity. Light output leaves only for the layer active on the device.
//
// Threads: the message operations run on the device's thread, one message at a time; the light, edit and learn
// operations on the GUI thread or the gears' threads. The mapping has its own lock; the learn records are guarded by
// the learn lock. Neither lock, nor the Listener's, is held while the callback's handleAction or midiActivity or a
// receiver's onLearningStatus runs. Learn results are stored in the mapping on the device thread.
class Mapper : public os::hid::Listener, public LightMessageIf
{
  public:
    // Without mapping (sends and stores nothing).
    Mapper(const String& deviceNameP, const String& mappingNameP, int typeP, int indexP);
    // Over the mapping that the manager (the process-wide one when null) holds for the device and mapping name,
    // created and read on first request. The device is kept for the owner.
    Mapper(ActionCallbackIf* callbackP, const String& deviceNameP, const String& mappingNameP, int typeP, int indexP,
           os::hid::HidDeviceIf* deviceP, MappingManager* manager = nullptr);
    Mapper(const Mapper&) = delete;
    Mapper& operator=(const Mapper&) = delete;
    // Removes itself as a light target first, so no queued light or running animation reaches it afterwards.
    ~Mapper() override;

    // The controller device's name (without a leading device number).
    [[nodiscard]] const String& deviceName() const { return deviceName_; }
    [[nodiscard]] const String& mappingName() const override { return mappingName_; }
    // The MapSubmapType of the gear it serves.
    [[nodiscard]] int submapType() const override { return type_; }
    // The gear's type index.
    [[nodiscard]] int submapTypeIndex() const override { return index_; }
    [[nodiscard]] Mapping* mapping() const { return mapping_; }
    [[nodiscard]] os::hid::HidDeviceIf* device() const { return device_; }

    // Device thread.
    void onMessage(const MidiLayeredMessage& message, int type, int index, const HighResolutionTimestamp& time,
                   DeviceDefinition* definition, bool& handled) override;
    void lightRequest(const std::vector<MidiMessage>& messages, int count, DeviceDefinition* definition) override;
    void emitActivity(const MidiLayeredMessage& message) override;
    // The controller came back: it gets the reset message, its lights off and the current state, as on attaching.
    void portReopened() override;

    // Light output: through the Listener, so only on the layer active on the device.
    using os::hid::Listener::send;
    void send(MidiLayeredActionMessage message) override;
    // The mapping's reset message on layer 0, when it has one that is a MIDI channel or system message (command 8..15).
    void sendResetMessage();
    // Every light of the mapping's submaps with value 0.
    void allLightsOff();
    // The current state of its submap's lights (Mapping::sendCurrentLights): what a controller that attaches again
    // must show.
    void sendCurrentLights();
    void sendMessage(const MidiLayeredMessage& message);
    void sendActionLight(int action, int value, int type, int index);

    // Bindings. A type of 0 or an index of -1 means this Mapper's own submap.
    // Stores a copy of the binding (ACTION_NOACTION is refused with a log line).
    void setControl(const Control& control, int type, int index);
    // Removes the binding and ends the learn of its action in that submap.
    void clearControl(const Control& control, int type, int index);
    void removeAction(int action, int type, int index);
    void setToggleState(int action, int type, int index, bool on);
    // Appends copies of the action's bindings in that submap, named after the device.
    void findControls(int action, int type, int index, std::vector<Control>& out);

    // MIDI learn (GUI thread). A record learns from the next messages until it is removed; once finished, its result
    // is stored and its receiver told once, on the device thread, and the receiver ends it from inside that call.
    LearnRecord* addActionState(LearningStatusCallbackIf* receiver, int action, int type, int index);
    void removeActionState(int action, int type, int index);
    void removeActionStates(int action);
    void removeLearnRecord(LearnRecord* record);
    // Ends every learn this receiver started (MIDI learn left); the records of other receivers stay.
    void removeLearnRecordsOf(const LearningStatusCallbackIf* receiver);
    // The records learning (for diagnostics and tests).
    [[nodiscard]] size_t learnRecordCount();

    // The number of messages handled, not counting layer switches (wraps from INT_MAX to 0).
    [[nodiscard]] int messageCount();

  private:
    using RecordPtr = std::shared_ptr<LearnRecord>;

    // Offers the message to the learn records; true when one of them took it (then it reaches no binding).
    bool processLearn(const MidiLayeredMessage& message);
    // Each: true when the record used the message (a message of another control, or a note for a control change,
    // is left to the bindings).
    bool learnFromMessage(LearnRecord& record, const MidiLayeredMessage& message);
    bool learnSingle(LearnRecord& record, const MidiLayeredMessage& message);
    bool learnPair(LearnRecord& record, const MidiLayeredMessage& message);
    // A fader learn is absolute and done with its first message.
    void learnFader(LearnRecord& record);
    // Scratch-wheel records: the first ten messages are only captured, then replayed.
    bool scratchCapture(LearnRecord& record, const MidiLayeredMessage& message);
    // Scratch-wheel resolution records: touch, turn, release.
    bool learnResolution(LearnRecord& record, const MidiLayeredMessage& message);
    void applyDetectedMode(LearnRecord& record);
    // Stores a finished record's result in the mapping.
    void storeResult(LearnRecord& record);
    // The message right after a learn may refine what it stored: a push button learned from a note-on becomes a
    // custom button when its note-off follows at once, and a fader learned from a control change becomes a 14-bit
    // fader when its fine half follows at once.
    void refineLastLearned(const MidiLayeredMessage& message);
    void refineFader(const Control& learned, int type, int index, const MidiLayeredMessage& message);
    void countMessage();
    [[nodiscard]] bool ownSubmap(int type, int index) const { return type == 0 || index == -1; }

    ActionCallbackIf* callback_ = nullptr;
    Mapping* mapping_ = nullptr;
    os::hid::HidDeviceIf* device_ = nullptr;
    int type_;
    int index_;
    String mappingName_;
    String deviceName_;

    // Under learnLock_.
    std::recursive_mutex learnLock_;
    int counter_ = 0;
    Control lastLearned_;
    int lastLearnedType_ = 0;
    int lastLearnedIndex_ = 0;
    int lastLearnedCounter_ = -1;
    std::vector<RecordPtr> active_;
    std::vector<RecordPtr> finished_;
};

} // namespace os::mapping
