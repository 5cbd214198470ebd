// MIDI learn: the records that capture a controller's control for an action, and the storing of their results.
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/Mapper.h"
#include "controllers/mapping/MapperCallbacks.h"
#include "controllers/mapping/Mapping.h"
#include "controllers/mapping/WheelMode.h"
#include "os/file/LogFile.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace os::mapping
{

namespace
{

bool isNote(int command)
{
    return command == 8 || command == 9;
}

// The fine (least significant) half of a 14-bit control change whose coarse half is `coarse`: controller number 32
// above it, same channel and layer.
bool isFineHalf(const MidiLayeredMessage& coarse, const MidiLayeredMessage& message)
{
    return coarse.command == 11 && message.command == 11 && message.channel == coarse.channel &&
           message.layer == coarse.layer && coarse.note < 32 && message.note == coarse.note + 32;
}

// A scratch wheel turned through `stepSum` raw steps per revolution: 65536 / |stepSum|, at least 1 (a step count of
// 0 would silence the wheel).
int wheelSteps(int stepSum)
{
    const int64_t magnitude = std::llabs(static_cast<int64_t>(stepSum));
    return static_cast<int>(std::max<int64_t>(1, 65536 / magnitude));
}

// Replaces the binding `learned` stored, while it is still there, by its copy after `change`, under the mapping's
// lock (a learn refining what it stored).
template <typename Change>
void rewriteLearned(Mapping& mapping, const Control& learned, int type, int index, Change change)
{
    std::lock_guard guard(mapping);
    std::vector<Control> bound;
    mapping.findControls(learned.action(), type, index, bound);
    for (Control& control : bound) {
        if (!control.sameId(learned))
            continue;
        mapping.clearControl(control, type, index);
        change(control);
        mapping.setControl(control, type, index);
        break;
    }
}

} // namespace

LearnRecord* Mapper::addActionState(LearningStatusCallbackIf* receiver, int action, int type, int index)
{
    auto record = std::make_shared<LearnRecord>(receiver, action, type, index);
    std::lock_guard guard(learnLock_);
    active_.push_back(record);
    return record.get();
}

void Mapper::removeActionState(int action, int type, int index)
{
    const auto matches = [&](const RecordPtr& r) {
        return r->action == action && r->type == type && r->index == index;
    };
    std::lock_guard guard(learnLock_);
    std::erase_if(active_, matches);
    std::erase_if(finished_, matches);
}

void Mapper::removeActionStates(int action)
{
    const auto matches = [&](const RecordPtr& r) { return r->action == action; };
    std::lock_guard guard(learnLock_);
    std::erase_if(active_, matches);
    std::erase_if(finished_, matches);
}

void Mapper::removeLearnRecord(LearnRecord* record)
{
    const auto matches = [&](const RecordPtr& r) { return r.get() == record; };
    std::lock_guard guard(learnLock_);
    std::erase_if(active_, matches);
    std::erase_if(finished_, matches);
}

void Mapper::removeLearnRecordsOf(const LearningStatusCallbackIf* receiver)
{
    const auto matches = [&](const RecordPtr& r) { return r->receiver == receiver; };
    std::lock_guard guard(learnLock_);
    std::erase_if(active_, matches);
    std::erase_if(finished_, matches);
}

size_t Mapper::learnRecordCount()
{
    std::lock_guard guard(learnLock_);
    return active_.size();
}

bool Mapper::processLearn(const MidiLayeredMessage& message)
{
    bool taken = false;
    std::vector<RecordPtr> done;
    {
        std::lock_guard guard(learnLock_);
        finished_.clear();
        if (active_.empty())
            return false;
        std::vector<Control> wheels;
        bool wheelsFound = false;
        for (const RecordPtr& record : active_) {
            // A finished record has its result; until its receiver ends it, it takes nothing more.
            if (record->finished)
                continue;
            if (record->action == ACTION_SCRATCHWHEEL_RESOLUTION) {
                taken = learnResolution(*record, message) || taken;
                continue;
            }
            if (record->action == ACTION_TOUCH) {
                // The wheel's own messages are not learned as its touch button.
                if (!wheelsFound) {
                    mapping_->findControls(ACTION_SCRATCHWHEEL, type_, index_, wheels);
                    wheelsFound = true;
                }
                const bool fromWheel = std::any_of(wheels.begin(), wheels.end(), [&](const Control& wheel) {
                    const MidiControlChange& cc = wheel.controlChangePart();
                    return sameControl(message, cc.msb) || (!cc.lsb.isEmpty() && sameControl(message, cc.lsb));
                });
                if (fromWheel)
                    continue;
            }
            // A message the record has no use for (another control, a note for a fader) goes on to the bindings: a
            // learn waiting for its control never deafens the others.
            if (scratchCapture(*record, message) || learnFromMessage(*record, message))
                taken = true;
            if (record->learned && record->finished && !record->reported &&
                std::find(finished_.begin(), finished_.end(), record) == finished_.end())
                finished_.push_back(record);
        }
        for (const RecordPtr& record : finished_)
            record->reported = true;
        // Each finished record is reported once, whether or not its receiver ends it.
        done.swap(finished_);
    }
    // The records stay alive through their reports even when the receiver ends them.
    for (const RecordPtr& record : done) {
        storeResult(*record);
        if (record->receiver != nullptr)
            record->receiver->onLearningStatus(this, record.get());
    }
    return taken;
}

void Mapper::storeResult(LearnRecord& record)
{
    if (record.type == 0)
        return;
    if (record.action == ACTION_SCRATCHWHEEL_RESOLUTION) {
        if (record.stepSum == 0)
            return;
        // Each wheel binding is replaced by its copy with the new steps in one step, so a lookup never misses it.
        std::lock_guard guard(*mapping_);
        std::vector<Control> wheels;
        mapping_->findControls(ACTION_SCRATCHWHEEL, record.type, record.index, wheels);
        for (Control& wheel : wheels) {
            mapping_->clearControl(wheel, record.type, record.index);
            wheel.setSteps(wheelSteps(record.stepSum));
            mapping_->setControl(wheel, record.type, record.index);
        }
        return;
    }
    const bool fader = record.mode == LearnRecord::MODE_SLIDER;
    if (record.mode >= LearnRecord::MODE_SLIDER && record.mode <= LearnRecord::MODE_KNOB && !fader) {
        mapping_->setControl(record.learnedControl(), record.type, record.index);
        return;
    }
    if (record.mode != LearnRecord::MODE_BUTTON && !fader)
        return;
    // A button or a fader: the message right after may still refine it (refineLastLearned).
    const Control learned = record.learnedControl();
    mapping_->setControl(learned, record.type, record.index);
    std::lock_guard guard(learnLock_);
    lastLearned_ = learned;
    lastLearnedType_ = record.type;
    lastLearnedIndex_ = record.index;
    // The counter the next message will carry.
    lastLearnedCounter_ = counter_ == INT_MAX ? 0 : counter_ + 1;
}

void Mapper::refineLastLearned(const MidiLayeredMessage& message)
{
    Control learned;
    int type = 0;
    int index = 0;
    {
        // Only the message right after the learn counts: any message ends the chance.
        std::lock_guard guard(learnLock_);
        const bool next = lastLearnedCounter_ == counter_;
        lastLearnedCounter_ = -1;
        if (!next || (message.command != 8 && message.command != 11))
            return;
        learned = lastLearned_;
        type = lastLearnedType_;
        index = lastLearnedIndex_;
    }
    if (message.command == 11) {
        refineFader(learned, type, index, message);
        return;
    }
    const MidiLayeredActionMessage on = learned.message();
    if (learned.kind() != Control::KIND_BUTTON || learned.buttonPart().buttonType != MidiButton::PUSH ||
        on.command != 9 || on.channel != message.channel || on.note != message.note || on.layer != message.layer)
        return;
    rewriteLearned(*mapping_, learned, type, index, [&message](Control& control) {
        control.buttonPart().buttonType = MidiButton::CUSTOM;
        control.buttonPart().upDown = message;
    });
}

void Mapper::refineFader(const Control& learned, int type, int index, const MidiLayeredMessage& message)
{
    const MidiControlChange& cc = learned.controlChangePart();
    if (learned.kind() != Control::KIND_CONTROL_CHANGE || !cc.lsb.isEmpty() || !isFineHalf(cc.msb, message))
        return;
    // The fader's fine half followed at once: it is a 14-bit fader.
    rewriteLearned(*mapping_, learned, type, index, [&message](Control& control) {
        MidiControlChange& part = control.controlChangePart();
        part.lsb = message;
        part.lsb.value = 0;
        part.to = part.max = 16383;
    });
}

bool Mapper::learnFromMessage(LearnRecord& record, const MidiLayeredMessage& message)
{
    bool used = false;
    if (record.mode == LearnRecord::MODE_BUTTON) {
        MidiButton& button = record.button;
        if (!button.downDown.isEmpty())
            return false;
        const bool plainNote = message.command >= 8 && message.command <= 10;
        button.downDown = message;
        button.action = record.action;
        if (!record.toggle) {
            button.upDown = message;
            button.upDown.value = 0;
            button.buttonType = MidiButton::PUSH;
            if (!plainNote)
                button.downDown.value = 127;
        } else {
            button.upDown = message;
            button.buttonType = MidiButton::TOGGLE;
            if (!plainNote)
                button.downDown.value = button.upDown.value = 127;
        }
        record.learned = true;
        used = true;
    } else if (record.mode >= LearnRecord::MODE_SLIDER && record.mode <= LearnRecord::MODE_KNOB) {
        if (isNote(message.command))
            return false;
        record.cc.action = record.action;
        if (message.command == 10 || (message.command >= 12 && message.command <= 14))
            used = learnSingle(record, message);
        else if (message.command == 11)
            used = learnPair(record, message);
    } else {
        debugMessage("", "Unknown problem in LearningStatus");
    }
    if (record.learned)
        record.finished = true;
    return used;
}

bool Mapper::learnSingle(LearnRecord& record, const MidiLayeredMessage& message)
{
    // The record learns the control it heard first; other controls are not its business.
    if (!record.cc.msb.isEmpty() && !sameControl(record.cc.msb, message))
        return false;
    record.cc.msb = message;
    if (record.mode == LearnRecord::MODE_SLIDER) {
        learnFader(record);
        return true;
    }
    record.learned = record.detector().addSample(record.cc);
    if (record.learned)
        applyDetectedMode(record);
    return true;
}

bool Mapper::learnPair(LearnRecord& record, const MidiLayeredMessage& message)
{
    MidiControlChange& cc = record.cc;
    if (cc.msb.isEmpty()) {
        cc.msb = message;
        // A fader's value is absolute: its first message binds it (its fine half, when one follows at once, is added
        // by refineLastLearned).
        if (record.mode == LearnRecord::MODE_SLIDER)
            learnFader(record);
        return true;
    }
    // Either half updates its part: a 14-bit control's coarse half keeps moving after its fine half is known. The
    // fine half is the controller number 32 above the coarse one, on the same channel and layer.
    if (sameControl(message, cc.msb))
        cc.msb = message;
    else if (isFineHalf(cc.msb, message))
        cc.lsb = message;
    else
        return false;
    WheelModeDetector& detector = record.detector();
    record.learned = detector.addSample(cc);
    if (record.learned)
        applyDetectedMode(record);
    return true;
}

void Mapper::learnFader(LearnRecord& record)
{
    MidiControlChange& cc = record.cc;
    cc.wheelMode = WHEELMODE_ABSOLUTE;
    cc.ticks = 1;
    cc.steps = 1;
    cc.to = cc.max = cc.is14Bit() ? 16383 : 127;
    record.learned = true;
}

void Mapper::applyDetectedMode(LearnRecord& record)
{
    MidiControlChange& cc = record.cc;
    cc.wheelMode = record.detector().detectedMode();
    cc.ticks = 1;
    cc.steps = 1;
    if (cc.wheelMode == WHEELMODE_ABSOLUTE) {
        const bool wide = cc.msb.command == 14 || (cc.msb.command == 11 && !cc.lsb.isEmpty());
        cc.to = cc.max = wide ? 16383 : 127;
    }
    if (record.action == ACTION_SCRATCHWHEEL)
        cc.steps = 64;
}

bool Mapper::scratchCapture(LearnRecord& record, const MidiLayeredMessage& message)
{
    constexpr size_t kCaptured = 10;
    if (record.action != ACTION_SCRATCHWHEEL)
        return false;
    if (record.captured.size() < kCaptured) {
        record.captured.push_back(message);
        return true;
    }
    if (!record.captureDone) {
        for (const MidiLayeredMessage& captured : record.captured)
            static_cast<void>(learnFromMessage(record, captured));
        record.captureDone = true;
    }
    static_cast<void>(learnFromMessage(record, message));
    return true;
}

bool Mapper::learnResolution(LearnRecord& record, const MidiLayeredMessage& message)
{
    const int command = message.command;
    if (command != 8 && command != 9 && command != 11 && command != 14)
        return false;
    // The learn only looks: copies of the touch and wheel bindings take the message, so the bindings themselves see
    // it once, below in the lookup when the learn does not take it, or here for the wheel's turns it does take.
    const auto matching = [&](int action) {
        std::vector<Control> bound;
        mapping_->findControls(action, record.type, record.index, bound);
        std::vector<Control> hit;
        for (Control& copy : bound)
            if (copy.process(message))
                hit.push_back(copy);
        return hit;
    };
    if (isNote(command)) {
        for (const Control& control : matching(ACTION_TOUCH)) {
            if (control.isOn()) {
                record.touch = true;
                continue;
            }
            record.touch = false;
            // A touch released without a wheel step has nothing to measure: wait for the next touch.
            if (record.stepSum == 0)
                continue;
            record.learned = true;
            record.finished = true;
            const auto self =
                std::find_if(active_.begin(), active_.end(), [&](const RecordPtr& r) { return r.get() == &record; });
            if (!record.reported && self != active_.end() &&
                std::find(finished_.begin(), finished_.end(), *self) == finished_.end())
                finished_.push_back(*self);
        }
        return false;
    }
    if (matching(ACTION_SCRATCHWHEEL).empty())
        return false;
    // The turn is the learn's: the bindings take it here (a wheel's next step is measured from it) and nowhere else.
    std::vector<Control> found;
    mapping_->findControlsForMessage(message, record.type, record.index, found);
    bool take = false;
    for (const Control& control : found) {
        if (control.action() != ACTION_SCRATCHWHEEL)
            continue;
        take = true;
        if (record.touch) {
            const int64_t sum = static_cast<int64_t>(record.stepSum) + control.relativeSteps(true);
            record.stepSum = static_cast<int>(std::clamp<int64_t>(sum, INT_MIN + 1, INT_MAX));
        }
    }
    return take;
}

} // namespace os::mapping
