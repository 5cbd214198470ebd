#pragma once

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/MidiMessage.h"

// The faces through which gears, the device list model and the mapping editor take part in controller input. The
// mapper holds borrowed pointers to them and calls them on the device thread (the system's MIDI callback thread or the
// "HID Thread"); an implementation queues whatever must touch the UI to the GUI thread.

namespace os::mapping
{

class Mapper;
class LearnRecord;

// Receives the actions of a mapper's bindings.
class ActionCallbackIf
{
  public:
    virtual ~ActionCallbackIf() = default;
    // A binding fired; the Control is a snapshot.
    virtual void handleAction(Control control) = 0;
    // One controller message and the action it reached: ACTION_LAYER_SWITCH for a layer switch, ACTION_NOACTION
    // when nothing is bound.
    virtual void midiActivity(MidiLayeredActionMessage message) = 0;
};

// Receives the end of a MIDI learn.
class LearningStatusCallbackIf
{
  public:
    virtual ~LearningStatusCallbackIf() = default;
    // A learn record of this receiver finished and its result is stored. Called with the mapper's learn lock
    // released: the receiver reads the record (action, type, index, learnedControl(), stepSum) and ends the learn of
    // that action from inside the call, which destroys the record.
    virtual void onLearningStatus(Mapper* mapper, LearnRecord* record) = 0;
};

} // namespace os::mapping

// Shows which actions of a gear have a learned binding (global namespace, as the gears name it).
class MidilearnStateCallbackIf
{
  public:
    virtual ~MidilearnStateCallbackIf() = default;
    // The learn state of the Control's action: 0 "clear", 1 "set" (midiLearnStateText).
    virtual void setLearnState(os::mapping::Control control, int state) = 0;
    // Clears the learn states of the actions first .. last.
    virtual void onMidilearnStateRangeClear(os::mapping::Actions first, os::mapping::Actions last) = 0;
};
