// The deck's controller actions: a controller's button presses, fader values and wheel movements turned into the
// deck's operations, on the controller's device thread.
#include "deck/PlayerGear.h"

#include "controllers/mapping/Control.h"
#include "controllers/mapping/WheelMode.h"
#include "deck/PlayerWindowIf.h"
#include "engine/timeline/JogInput.h"
#include "engine/timeline/TimelineContainer.h"

#include <algorithm>
#include <cmath>
#include <limits>

using os::mapping::Actions;
using os::mapping::Control;

namespace
{

// In this mode the faders and the loop wheel take the control's normalized value as a position; in
// other modes they take its relative steps.
constexpr int kAbsoluteWheelMode = 7;
constexpr int64_t kSeekStepFrames = 44100;
constexpr float kSeekRampMilliseconds = 50.0f;
constexpr double kBpmCentre = 120.0;
constexpr double kBpmSpan = 20.0;
// Twenty relative steps change the tempo by 1 BPM.
constexpr double kBpmStep = 1.0 / 20.0;

QString toQString(const String& text)
{
    return QString::fromUtf8(text.c_str());
}

} // namespace

void PlayerGear::midiActivity(os::mapping::MidiLayeredActionMessage /*message*/) {}

// Turns one controller message into one deck operation. The gear lock is taken here once and held
// to the end, which is what the helpers ending in Locked rely on. Cases in the switch return; what
// falls out of it is tried against the numbered button ranges.
void PlayerGear::handleAction(Control control)
{
    const int action = control.action();
    // The range test relies on the order in which the actions are declared: an action outside
    // these two ends is ignored.
    if (action < Actions::ACTION_PLAY || action > Actions::ACTION_TIMELINE_HOTCUE_CLEAR10)
        return;
    // Handled before the lock and the container check, because it concerns the window alone: it
    // works without a timeline and is passed to the GUI thread.
    if (action == Actions::ACTION_MAXIMIZE) {
        if (control.isOn())
            onGuiThread([this] { queuedAction(Actions::ACTION_MAXIMIZE); });
        return;
    }
    const bool on = control.isOn();
    Lock guard(lock_);
    if (container_ == nullptr)
        return;
    switch (action) {
    case Actions::ACTION_PLAY:
        // During a preview, a play message of either kind drops the preview flag and refreshes the
        // lights from playing_; neither playLocked nor stopLocked is called.
        if (previewActive_) {
            previewActive_ = false;
            postToggle(Actions::ACTION_PLAY, playing_);
            postButton(QStringLiteral("ACTION_CUE"), false);
            postLight(Actions::ACTION_DECK_PLAYING, 127);
        } else if (on) {
            playLocked();
        } else {
            stopLocked();
        }
        return;
    case Actions::ACTION_CUE:
        // The first argument tells the two cue families apart: 0 for the plain cue actions, 1 for
        // the timeline ones. Press and release are both passed on.
        cueLocked(0, on);
        postButton(QStringLiteral("ACTION_CUE"), on);
        return;
    case Actions::ACTION_CUP:
        cupLocked(0, on);
        return;
    case Actions::ACTION_TIMELINE_CUE:
        cueLocked(1, on);
        postButton(QStringLiteral("ACTION_TIMELINE_CUE"), on);
        return;
    case Actions::ACTION_TIMELINE_CUP:
        cupLocked(1, on);
        return;
    case Actions::ACTION_SNAPTOGRID:
        setSnapLocked(!container_->isSnapToGridEnabled());
        return;
    case Actions::ACTION_SYNC:
        if (on) // a deck in sync (followed or leading, as a lone deck that asked for sync does) leaves it
            setSyncLocked(!(syncOn_ || masterOn_));
        return;
    case Actions::ACTION_MASTER:
        if (on) {
            container_->setSyncState(!masterOn_ ? engine::BeatSyncClientAbs::kMaster : engine::BeatSyncClientAbs::kOff);
            applySyncStateLocked();
        }
        return;
    case Actions::ACTION_TOUCH:
        // Jog mode swallows the press but not the release, so a touch that began before jog mode
        // was switched on still ends.
        if (on && jogMode_)
            return;
        container_->setJogTouch(on);
        return;
    case Actions::ACTION_LOOP_LENGTH_INC:
    case Actions::ACTION_LOOP_LENGTH_DEC:
        if (!on)
            return;
        // At either end of the range the index stays and a running loop is not set again; the
        // display is refreshed all the same.
        if (action == Actions::ACTION_LOOP_LENGTH_INC ? loopLengthIndex_ < kLoopLengthCount - 1
                                                      : loopLengthIndex_ > 0) {
            loopLengthIndex_ += action == Actions::ACTION_LOOP_LENGTH_INC ? 1 : -1;
            // A running loop takes the new length at once. Without one, the length just waits for
            // the next loop.
            if (container_->hasLoop())
                setLoopLocked();
        }
        showLoopLengthLocked();
        return;
    case Actions::ACTION_LOOP:
        if (on)
            setLoopLocked();
        else
            clearLoopLocked();
        return;
    case Actions::ACTION_LOOP_ROLL: {
        container_->setLoopRoll(on);
        // Read back from the container, so that the window shows the state the container reports
        // and not the one asked for.
        const bool roll = container_->isLoopRoll();
        postWindow([roll](PlayerWindowIf& window) {
            window.invokeContentMethod(QStringLiteral("setLoopRoll"), roll);
            window.callUtilityWindowFunction(QStringLiteral("ACTION_DECK_OPTIONS"), QStringLiteral("setLoopRollOn"),
                                             roll);
        });
        return;
    }
    case Actions::ACTION_KEYLOCK:
        setKeylockLocked(!container_->isKeylockOn());
        return;
    case Actions::ACTION_PITCHRANGE:
        if (on) {
            nextPitchRangeLocked();
            showPitchRangeLocked();
        }
        return;
    case Actions::ACTION_PITCHBEND_INC:
        setBendLocked(true, on);
        return;
    case Actions::ACTION_PITCHBEND_DEC:
        setBendLocked(false, on);
        return;
    case Actions::ACTION_EDITMODE:
        postWindow([](PlayerWindowIf& window) {
            // The window holds the edit mode, so it is read inside the posted call, not on the
            // device thread.
            const bool editMode = !window.getEditMode();
            window.setEditMode(editMode);
            window.setButtonState(QStringLiteral("ACTION_EDITMODE"), editMode);
        });
        return;
    case Actions::ACTION_SCRATCHWHEEL:
        jogWheelLocked(control, false);
        return;
    case Actions::ACTION_BENDWHEEL:
        jogWheelLocked(control, true);
        return;
    case Actions::ACTION_SEEKWHEEL: {
        // Three steps forward seek 3 * 44100 = 132300 frames ahead, two back seek 88200 frames
        // behind. Zero steps must not seek, as that would restart playback at the current position
        // with a ramp.
        const int steps = control.relativeSteps(false);
        if (steps != 0)
            container_->requestSeek(container_->playPosition() + steps * kSeekStepFrames, kSeekRampMilliseconds);
        return;
    }
    case Actions::ACTION_LOOPWHEEL:
        loopWheelLocked(control);
        return;
    case Actions::ACTION_PITCH:
        pitchFaderLocked(control);
        return;
    case Actions::ACTION_BPM:
        bpmFaderLocked(control);
        return;
    case Actions::ACTION_CLIP_NEXT:
        if (on)
            container_->jumpToNextItem();
        return;
    case Actions::ACTION_CLIP_PREV:
        if (on)
            container_->jumpToItemStart();
        return;
    case Actions::ACTION_HOTCUE_NEXT:
    case Actions::ACTION_HOTCUE_PREV:
        // The two flags choose which hot cues compete: clip and timeline here, clip alone and
        // timeline alone in the next two pairs.
        if (on)
            seekNearestHotcueLocked(action == Actions::ACTION_HOTCUE_NEXT, true, true);
        return;
    case Actions::ACTION_CLIP_HOTCUE_NEXT:
    case Actions::ACTION_CLIP_HOTCUE_PREV:
        if (on)
            seekNearestHotcueLocked(action == Actions::ACTION_CLIP_HOTCUE_NEXT, true, false);
        return;
    case Actions::ACTION_TIMELINE_HOTCUE_NEXT:
    case Actions::ACTION_TIMELINE_HOTCUE_PREV:
        if (on)
            seekNearestHotcueLocked(action == Actions::ACTION_TIMELINE_HOTCUE_NEXT, false, true);
        return;
    default:
        break;
    }
    // Each group of ten must have consecutive action values, since the offset from its first
    // action is the slot index: ACTION_LOOP1 + 3 becomes index 3.
    if (action >= Actions::ACTION_LOOP1 && action <= Actions::ACTION_LOOP1 + 9) {
        fixedLoopLocked(action - Actions::ACTION_LOOP1, on);
    } else if (action >= Actions::ACTION_HOTCUE_JUMP1 && action <= Actions::ACTION_HOTCUE_JUMP1 + 9) {
        hotcueLocked(0, action - Actions::ACTION_HOTCUE_JUMP1, on);
    } else if (action >= Actions::ACTION_TIMELINE_HOTCUE_JUMP1 && action <= Actions::ACTION_TIMELINE_HOTCUE_JUMP1 + 9) {
        hotcueLocked(1, action - Actions::ACTION_TIMELINE_HOTCUE_JUMP1, on);
    } else if (action >= Actions::ACTION_HOTCUE_CLEAR1 && action <= Actions::ACTION_HOTCUE_CLEAR1 + 9) {
        if (on) {
            container_->clearHotcue(0, action - Actions::ACTION_HOTCUE_CLEAR1);
            postLight(action, 127);
        }
    } else if (action >= Actions::ACTION_TIMELINE_HOTCUE_CLEAR1 && action <= Actions::ACTION_TIMELINE_HOTCUE_CLEAR10) {
        if (on) {
            container_->clearHotcue(1, action - Actions::ACTION_TIMELINE_HOTCUE_CLEAR1);
            postLight(action, 127);
        }
    }
}

// Passes wheel movement to the container's jog input, for scratching or, with bend set, for
// bending.
void PlayerGear::jogWheelLocked(const Control& control, bool bend)
{
    // The control's smoothing is in tenths: 5 becomes 0.5. It is compared before the step count is
    // looked at, so a changed value is taken even from a message without movement, and the
    // settings are passed on just when it differs.
    const double smoothing = static_cast<double>(control.smoothing()) / 10.0;
    if (scratch_.smoothing != smoothing) {
        scratch_.smoothing = smoothing;
        passScratchSettingsLocked();
    }
    const int steps = control.relativeSteps(false);
    if (steps == 0)
        return;
    int mode = engine::timeline::JogInput::kUntouched;
    if (!bend) {
        // A controller on the touch list reports the hand itself through ACTION_TOUCH. For others
        // the movement has to stand for the touch, which then lasts until the wheel is idle.
        mode = touchControllers_.contains(toQString(control.controllerName()))
                   ? engine::timeline::JogInput::kTouchFromScratch
                   : engine::timeline::JogInput::kTouchedUntilIdle;
    }
    container_->jogMove(steps, static_cast<uint64_t>(control.timestamp().counter), mode);
}

void PlayerGear::loopWheelLocked(const Control& control)
{
    if (control.wheelMode() == kAbsoluteWheelMode) {
        // The fraction is cut off: 0.5 gives 4.5 and so index 4, and index 9 needs the full value
        // of 1. The clamp keeps the index within the length table.
        const int index = static_cast<int>(control.normalizedValue() * 9.0f);
        loopLengthIndex_ = std::clamp(index, 0, kLoopLengthCount - 1);
    } else {
        const int steps = control.relativeSteps(false);
        if (steps == 0)
            return;
        // Steps beyond the ends are lost: index 2 with -5 steps becomes 0.
        loopLengthIndex_ = std::clamp(loopLengthIndex_ + steps, 0, kLoopLengthCount - 1);
    }
    if (container_->hasLoop())
        setLoopLocked();
    showLoopLengthLocked();
}

void PlayerGear::pitchFaderLocked(const Control& control)
{
    // pitchRange_ is in percent, pitch_ a fraction. With a range of 8, an absolute value of 0.75
    // gives (1.5 - 1) * 0.08 = 0.04; a relative step moves a hundredth of the range, 0.0008.
    const double range = pitchRange_ / 100.0;
    double pitch = pitch_;
    if (control.wheelMode() == kAbsoluteWheelMode)
        pitch = (static_cast<double>(control.normalizedValue()) * 2.0 - 1.0) * range;
    else
        pitch = pitch_ + range * control.relativeSteps(false) / 100.0;
    // A relative fader stays within the range; no pitch makes the deck stand still or run backwards.
    pitch = std::clamp(pitch, -range, range);
    // The clamp lets NaN through, so it is caught here. With a range of 100 the lowest fader
    // position gives 1 - 1 = 0, which is refused too, and the earlier pitch stays.
    if (!std::isfinite(pitch) || 1.0 + pitch <= 0.0)
        return;
    pitch_ = pitch;
    // While a bend button is held, the new pitch is remembered in pitch_ but neither applied nor
    // shown, so the fader does not override the bend.
    if (bendDown_ || bendUp_)
        return;
    applyPitchLocked(pitch_);
    showPitchFactorLocked();
}

void PlayerGear::bpmFaderLocked(const Control& control)
{
    double bpm = 0.0;
    if (control.wheelMode() == kAbsoluteWheelMode) {
        const auto offset = static_cast<float>((static_cast<double>(control.normalizedValue()) * 2.0 - 1.0) * kBpmSpan);
        bpm = kBpmCentre + static_cast<double>(offset);
    } else {
        // Relative steps start from the grid's present tempo: four steps at 128 give 128.2.
        bpm = container_->gridBpm() + control.relativeSteps(false) * kBpmStep;
    }
    if (!std::isfinite(bpm) || bpm <= 0.0)
        return;
    container_->setBpm(bpm, false);
    showTempoLocked();
}

void PlayerGear::fixedLoopLocked(int index, bool on)
{
    // A release matters in loop roll alone, and there just for the button whose length is still
    // selected. Press 3, press 5, release 3: the loop of 5 goes on until 5 is released.
    if (!on) {
        if (container_->isLoopRoll() && loopLengthIndex_ == index)
            clearLoopLocked();
        return;
    }
    // The button of the selected length toggles the loop; another button selects its length and
    // sets the loop, whether or not one was running.
    if (loopLengthIndex_ == index) {
        if (container_->hasLoop())
            clearLoopLocked();
        else
            setLoopLocked();
        return;
    }
    loopLengthIndex_ = index;
    setLoopLocked();
    showLoopLengthLocked();
}

// Seeks to the closest set hot cue strictly ahead of or behind the play position; without one the
// deck stays where it is.
void PlayerGear::seekNearestHotcueLocked(bool next, bool clipScope, bool timelineScope)
{
    const int64_t position = container_->playPosition();
    int64_t best = std::numeric_limits<int64_t>::max();
    bool found = false;
    int64_t target = 0;
    for (int index = 0; index < 10; ++index) {
        for (int scope = 0; scope < 2; ++scope) {
            if ((scope == 0 && !clipScope) || (scope == 1 && !timelineScope))
                continue;
            // An unset hot cue is no target.
            if (!container_->hasHotcue(scope, index))
                continue;
            const int64_t h = container_->hotcuePosition(scope, index);
            // The distance is positive in the wanted direction. At position 1000 with cues at 400,
            // 1000 and 1500, next gives -600, 0 and 500 and picks 1500, while previous picks 400.
            // Leaving out 0 keeps repeated presses from sticking to the cue just reached.
            const int64_t d = next ? h - position : position - h;
            if (d > 0 && d < best) {
                best = d;
                target = h;
                found = true;
            }
        }
    }
    if (found)
        container_->requestSeek(target, 0.0f);
}

// The GUI thread half of handleAction, for the window action it posts.
void PlayerGear::queuedAction(Actions actionP)
{
    if (actionP != Actions::ACTION_MAXIMIZE)
        return;
    if (PlayerWindowIf* window = windowFace())
        window->bringToFrontAndToggleMaximized();
}
