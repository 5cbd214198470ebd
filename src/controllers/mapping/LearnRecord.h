#pragma once

#include "controllers/mapping/Control.h"
#include "controllers/mapping/MidiButton.h"
#include "controllers/mapping/MidiControlChange.h"
#include "controllers/mapping/MidiMessage.h"
#include "controllers/mapping/WheelModeDetector.h"

#include <memory>
#include <vector>

namespace os::mapping
{

class LearningStatusCallbackIf;

// One MIDI learn of one action for one submap, owned by the mapper that runs it. Started and ended on the GUI thread,
// fed on the device thread under the mapper's learn lock; handed to the receiver when finished.
class LearnRecord
{
  public:
    // The mode follows the action's control type (a button for actions of type NONE); the toggle flag follows
    // isToggleAction.
    LearnRecord(LearningStatusCallbackIf* receiverP, int actionP, int typeP, int indexP);
    LearnRecord(const LearnRecord&) = delete;
    LearnRecord& operator=(const LearnRecord&) = delete;
    ~LearnRecord();

    enum Mode : int
    {
        MODE_BUTTON = 1,
        MODE_SLIDER = 2,
        MODE_WHEEL = 3,
        MODE_KNOB = 4,
    };

    // The learned binding: made from the button part for a button learn, from the control-change part for a
    // slider, wheel or knob learn, else an empty Control. Each call makes a new binding (a fresh id).
    [[nodiscard]] Control learnedControl() const;
    // The detector, created on first use.
    WheelModeDetector& detector();

    LearningStatusCallbackIf* receiver = nullptr; // borrowed
    int action = 0;                               // os::mapping::Actions
    int type = 0;                                 // MapSubmapType
    int index = 0;                                // the gear's type index
    MidiButton button;
    MidiControlChange cc;
    int mode = MODE_BUTTON;
    bool toggle = false;
    std::unique_ptr<WheelModeDetector> wheelDetector; // null until the first sample
    bool learned = false;
    bool touch = false; // resolution learn: the wheel is touched
    // Resolution learn: the raw relative steps turned while touched; this is the learned resolution.
    int stepSum = 0;
    std::vector<MidiLayeredMessage> captured; // scratch-wheel capture, at most 10
    bool captureDone = false;
    bool finished = false;
    bool reported = false;
};

} // namespace os::mapping
