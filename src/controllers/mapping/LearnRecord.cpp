/*
 * Keeps the state of one learning operation for an action: who is told about it, what kind of
 * control is expected and what has been received so far. The constructor derives the mode from the
 * action, and learnedControl() later uses it to choose between the button and the control change.
 */
#include "controllers/mapping/LearnRecord.h"

#include "controllers/mapping/Actions.h"

namespace os::mapping
{

LearnRecord::LearnRecord(LearningStatusCallbackIf* receiverP, int actionP, int typeP, int indexP)
    : receiver(receiverP)
    , action(actionP)
    , type(typeP)
    , index(indexP)
    , toggle(isToggleAction(actionP))
{
    const ActionType t = actionType(actionP);
    // The action type's number is used directly as the mode, so the two sets of constants must
    // stay in step. An action without a type is learned as a button.
    mode = t == ACTIONTYPE_NONE ? MODE_BUTTON : static_cast<int>(t);
}

LearnRecord::~LearnRecord() = default;

Control LearnRecord::learnedControl() const
{
    if (mode == MODE_BUTTON)
        return Control(button, false);
    // Relies on the modes from MODE_SLIDER to MODE_KNOB being consecutive. Any mode outside them,
    // other than a button, yields a default Control.
    if (mode >= MODE_SLIDER && mode <= MODE_KNOB)
        return Control(cc, false);
    return Control();
}

WheelModeDetector& LearnRecord::detector()
{
    // Created on first use, so records that never examine a wheel carry no detector; later calls
    // return the same one with what it has gathered.
    if (!wheelDetector)
        wheelDetector = std::make_unique<WheelModeDetector>();
    return *wheelDetector;
}

} // namespace os::mapping
