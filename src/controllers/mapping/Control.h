#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/MidiButton.h"
#include "controllers/mapping/MidiControlChange.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <cstdint>

namespace os::mapping
{

// A binding: one physical control of a controller tied to one action, as a button part (kind 1) or a control-change
// part (kind 2), with the run-time values the last matching message produced. Passed by value; copies keep the id, so
// a copy denotes the same binding (removal compares ids). Bindings carry no lock: a mapping's bindings are updated on
// the thread of the device that delivers the messages, one message at a time; the gears get copies.
class Control
{
  public:
    enum Kind : int
    {
        KIND_NONE = 0,
        KIND_BUTTON = 1,
        KIND_CONTROL_CHANGE = 2,
    };

    // Every constructor takes a fresh id from the process-wide counter (first id 1).
    Control();
    Control(const MidiButton& buttonP, bool changedP);
    Control(const MidiControlChange& controlChangeP, bool changedP);
    Control(const Control&) = default;
    // Copies every field, the id included, except the previous parts, which become empty in the target, and the
    // initialized flag: the target's next message starts it afresh, as a new binding's would.
    Control& operator=(const Control& other);
    ~Control() = default;

    // Hands an incoming message to the part and updates the run-time values. True when the binding matched and is
    // to be reported. A control-change binding's first changing message only records the starting state (false).
    bool process(const MidiLayeredMessage& incoming);

    // The part's action; 0 for kind 0.
    [[nodiscard]] int action() const;
    // Kind 1: the button's on state; kind 2: a non-zero value; else false.
    [[nodiscard]] bool isOn() const;
    // Kind 1 only.
    void setOn(bool on);
    // Kind 2: the last value normalised to 0..1 (reverse applied); kind 1: 1.0 when on, else 0.0; kind 0: 0.
    [[nodiscard]] float normalizedValue() const;
    // Bound of relativeSteps(false) either way.
    static constexpr int64_t kMaxRelativeSteps = int64_t{1} << 30;
    // The last relative step count after reverse, ticks and steps, within +-kMaxRelativeSteps; with `raw`, a control
    // change's count as decoded (before reverse, ticks and steps). A button's steps stay 0; kind 0 gives 0.
    [[nodiscard]] int relativeSteps(bool raw) const;
    [[nodiscard]] bool changed() const { return changed_; }

    // Settings of the control-change part, with the values a button binding answers.
    [[nodiscard]] int wheelMode() const; // 7 for a button, 0 for kind 0
    [[nodiscard]] int smoothing() const; // the field when kind 2 and above 0, else 1
    [[nodiscard]] int steps() const;     // likewise
    [[nodiscard]] int ticks() const;     // likewise
    [[nodiscard]] int from() const;      // kind 2: the field, else 0
    [[nodiscard]] int min() const;       // kind 2: the field, else 0
    [[nodiscard]] int to() const;        // kind 2: the field, else 1
    [[nodiscard]] int max() const;       // kind 2: the field, else 1
    [[nodiscard]] bool reverse() const;  // kind 2: the field, else false
    [[nodiscard]] bool loop() const;     // kind 2: the field, else false
    // Setters of the control-change part; they do nothing unless the kind is 2.
    void setWheelMode(int v);
    void setReverse(bool v);
    void setSteps(int v);
    void setTicks(int v);
    void setFrom(int v);
    void setTo(int v);
    void setMin(int v);
    void setMax(int v);
    void setLoop(bool v);
    void setSmoothing(int v);

    // Kind 1 only. 1 (push) or 2 (toggle): the button becomes a plain push or toggle button on its downDown message
    // (downUp and upUp emptied, upDown = downDown with value 0 or 127). 3: only the type. Other values: nothing.
    void setButtonType(int type);
    // The command of the control change's msb message, and of its lsb message when that is set.
    void setCommand(int command);

    // The identifying message: the last matched message once there is one; else the button's downDown or the
    // control change's msb with the part's action; for kind 0 an empty message with action 0.
    [[nodiscard]] MidiLayeredActionMessage message() const;
    [[nodiscard]] bool sameId(const Control& other) const { return id_ == other.id_; }
    [[nodiscard]] int64_t id() const { return id_; }
    [[nodiscard]] const String& controllerName() const { return controllerName_; }
    void setControllerName(const String& name) { controllerName_ = name; }
    [[nodiscard]] const HighResolutionTimestamp& timestamp() const { return timestamp_; }
    // Stores the counter value only; the frequency stays the one read at construction.
    void setTimestamp(const HighResolutionTimestamp& t) { timestamp_.counter = t.counter; }
    // How the binding is written to a file: kind 1 with its button type when the msb message is empty, else kind 2
    // with button type 0.
    void bindingKind(int& kind, int& buttonType) const;

    // Direct access for the editor models.
    [[nodiscard]] MidiButton& buttonPart() { return button_; }
    [[nodiscard]] const MidiButton& buttonPart() const { return button_; }
    [[nodiscard]] MidiControlChange& controlChangePart() { return controlChange_; }
    [[nodiscard]] const MidiControlChange& controlChangePart() const { return controlChange_; }
    [[nodiscard]] int kind() const { return kind_; }
    void setKind(int kind) { kind_ = kind; }

    // "BUTTON PUSH ACTION: ACTION_PLAY, downDown: ..., upDown: ..." or "CC ACTION: ..., MSB: ..., LSB: ...,
    // WheelMode: ..., reverse: ..., ...": a text dump for logs and the editor.
    [[nodiscard]] String toString() const;

  private:
    void updateNormalized();
    void updateRelativeSteps();

    bool initialized_ = false;
    MidiButton previousButton_;
    MidiControlChange previousControlChange_;
    int64_t id_ = 0;
    int tickAccumulator_ = 0;
    int rawSteps_ = 0;
    int steps_ = 0;
    float normalized_ = 0.0f;
    float previousNormalized_ = -1.0f;
    bool changed_ = false;
    MidiButton button_;
    MidiControlChange controlChange_;
    int kind_ = KIND_NONE;
    HighResolutionTimestamp timestamp_;
    MidiLayeredActionMessage message_;
    bool useStoredMessage_ = false;
    String controllerName_{""};
};

} // namespace os::mapping

Q_DECLARE_METATYPE(os::mapping::Control)
