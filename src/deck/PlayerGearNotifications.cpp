// What flows back into the deck gear: its timeline's state notifications, its settings and MIDI learn.
#include "deck/PlayerGear.h"

#include "controllers/mapping/LearnRecord.h"
#include "controllers/mapping/Mapper.h"
#include "controllers/mapping/MidiLearnState.h"
#include "controllers/mapping/WheelMode.h"
#include "deck/PlayerWindowIf.h"
#include "engine/timeline/TimelineContainer.h"
#include "os/file/Settings.h"
#include "workspace/GearOptions.h"

#include <QVariantMap>

#include <cstdlib>

using os::mapping::Actions;

namespace
{

QString toQString(const String& text)
{
    return QString::fromUtf8(text.c_str());
}

// The actions whose learned control the skin shows by its message.
bool showsControlId(int action)
{
    // Both tests rely on the declared order of the actions: an action inserted between these ends
    // is shown as well.
    return (action >= Actions::ACTION_CUE && action <= Actions::ACTION_TIMELINE_CUP) ||
           (action >= Actions::ACTION_CLIP_NEXT && action <= Actions::ACTION_TIMELINE_HOTCUE_PREV);
}

} // namespace

// ---- state notifications (notification thread: posted, applied on the GUI thread) -------------------------------

void PlayerGear::onBeatSyncStateChange(int /*state*/)
{
    // The reported state is not carried along; applySyncStateLocked runs under the lock, as it
    // does after a press of the master button.
    onGuiThread([this] {
        Lock guard(lock_);
        applySyncStateLocked();
    });
}

void PlayerGear::onTimelineLoopingChange(bool looping, int64_t loopIn, int64_t loopOut)
{
    // The values are captured for the later call, and the signal is emitted without the gear lock.
    onGuiThread([this, looping, loopIn, loopOut] { emit onLoopingChangeSignal(looping, loopIn, loopOut); });
}

void PlayerGear::onContainerPlayPitchChange(double playbackRate)
{
    // The window shows a percentage: a rate of 1.04 becomes 4, a rate of 0.95 becomes -5. The sync
    // follow-up below gets the rate itself.
    const double percent = (playbackRate - 1.0) * 100.0;
    postWindow([percent](PlayerWindowIf& window) { window.setPitch(percent); });
    onGuiThread([this, playbackRate] {
        Lock guard(lock_);
        followSyncedPitchLocked(playbackRate);
    });
}

void PlayerGear::onContainerEmpty()
{
    onGuiThread([this] {
        Lock guard(lock_);
        if (options() != nullptr)
            postLight(Actions::ACTION_DECK_EMPTY, 127);
        // From here on positionChangedLocked leaves the cue light alone, until the timeline has a
        // clip again.
        empty_ = true;
        // The list holds clip addresses. Forgetting them lets a later clip at a reused address
        // count as a new play.
        playedClips_.clear();
    });
}

void PlayerGear::onContainerNotEmpty()
{
    onGuiThread([this] {
        Lock guard(lock_);
        postLight(Actions::ACTION_DECK_LOADED, 127);
        postLight(Actions::ACTION_DECK_PLAYING, 0);
        postLight(Actions::ACTION_DECK_CAN_SET_CUE, 127);
        // Must agree with the light just posted, because positionChangedLocked posts a change only
        // when this flag differs from what it wants.
        canSetCueLit_ = true;
        empty_ = false;
    });
}

void PlayerGear::onBpmGridChange(double bpm)
{
    postWindow([bpm](PlayerWindowIf& window) { window.setTempo(bpm); });
}

void PlayerGear::onPlayStateChange(int state)
{
    // State 1 alone is acted on, by marking the deck as stopped; other states change nothing here.
    if (state != 1)
        return;
    onGuiThread([this] {
        Lock guard(lock_);
        // Brings the gear's own flag into line when the container stops, so that the button, the
        // toggle and the playing light do not stay on.
        playing_ = false;
        postButton(QStringLiteral("ACTION_PLAY"), false);
        postToggle(Actions::ACTION_PLAY, false);
        postLight(Actions::ACTION_DECK_PLAYING, 0);
    });
}

void PlayerGear::onTimelinePositionChange(int64_t position, bool /*jumped*/)
{
    onGuiThread([this, position] {
        // Declared outside the locked block so that the path outlives it and the signal can be
        // emitted after the lock is released.
        QString played;
        {
            Lock guard(lock_);
            played = playedClipLocked(position);
            positionChangedLocked(position);
        }
        // The library counts the play: not under the gear lock.
        if (!played.isEmpty())
            emit trackPlayed(played);
    });
}

// Keeps the light for setting a cue right while the deck stands still: out exactly on cue 0, lit
// anywhere else. A playing or empty deck is left alone.
void PlayerGear::positionChangedLocked(int64_t position)
{
    if (playing_ || empty_ || container_ == nullptr)
        return;
    // With the cue at 5000, position 5000 turns the light off and 5001 turns it on again. A deck
    // without a cue counts as away from it. Comparing with canSetCueLit_ avoids posting the same
    // state for every position.
    const bool atCue = container_->hasCue(0) && position == container_->cuePosition(0);
    if (atCue && canSetCueLit_)
        setCanSetCueLocked(false);
    else if (!atCue && !canSetCueLit_)
        setCanSetCueLocked(true);
}

// ---- settings ----------------------------------------------------------------------------------------------------

void PlayerGear::saveSettings()
{
    // Taken as one copy, so the four scratch values written below belong together.
    const ScratchSettings scratch = scratchSettings();
    os::file::Settings settings;
    settings.beginGroup(settingsGroupName());
    settings.setValue(QStringLiteral("scratchBendSensitivity"), scratch.bendSensitivity);
    settings.setValue(QStringLiteral("scratchPlatemass"), scratch.plateMass);
    settings.setValue(QStringLiteral("scratchWheelSensitivity"), scratch.sensitivity);
    settings.setValue(QStringLiteral("scratchWheelStartTime"), scratch.startTime);
    settings.setValue(QStringLiteral("loopRoll"), isLoopRollOn());
    settings.setValue(QStringLiteral("jogMode"), getJogMode());
    settings.endGroup();
}

// Reads back under the group and key names that saveSettings writes; a missing key gives the
// default beside it.
void PlayerGear::loadSettings()
{
    os::file::Settings settings;
    settings.beginGroup(settingsGroupName());
    // Held across all the assignments, so the device thread cannot jog with half of the settings
    // loaded.
    Lock guard(lock_);
    // Smoothing is not stored. It starts at 0.2 and is replaced by jogWheelLocked once a wheel
    // message brings another value.
    scratch_.smoothing = 0.2;
    scratch_.sensitivity = settings.value(QStringLiteral("scratchWheelSensitivity"), 0.3).toDouble();
    scratch_.startTime = settings.value(QStringLiteral("scratchWheelStartTime"), 0.05).toDouble();
    scratch_.plateMass = settings.value(QStringLiteral("scratchPlatemass"), 0.1).toDouble();
    scratch_.bendSensitivity = settings.value(QStringLiteral("scratchBendSensitivity"), 0.2).toDouble();
    // Called after all the scratch fields are set, so they are passed on together.
    passScratchSettingsLocked();
    jogMode_ = settings.value(QStringLiteral("jogMode"), false).toBool();
    settings.endGroup();
}

// ---- MIDI learn --------------------------------------------------------------------------------------------------

void PlayerGear::onMidiLearnButton(QString action)
{
    if (action.isEmpty() || options() == nullptr)
        return;
    // The skin names the action as text, which is turned into its number here. Starting needs the
    // action alone; cancelling and clearing also give the section and the type index.
    options()->startLearning(os::mapping::actionFromName(String(action.toUtf8().constData())));
}

void PlayerGear::onMidiLearnButtonCancel(QString action)
{
    if (action.isEmpty() || options() == nullptr)
        return;
    options()->cancelLearning(os::mapping::actionFromName(String(action.toUtf8().constData())), kSection, typeIndex());
}

void PlayerGear::onMidiLearnButtonClear(QString action)
{
    if (action.isEmpty() || options() == nullptr)
        return;
    options()->clearLearned(os::mapping::actionFromName(String(action.toUtf8().constData())), kSection, typeIndex());
}

// Shows which control an action was learned to. Actions that showsControlId does not list are
// dropped here, so callers need not check first.
void PlayerGear::showControlId(int action, const QString& message)
{
    if (!showsControlId(action))
        return;
    const QString actionText = toQString(os::mapping::actionName(action));
    postWindow([actionText, message](PlayerWindowIf& window) {
        QVariantMap map;
        map.insert(QStringLiteral("actionId"), actionText);
        map.insert(QStringLiteral("controlId"), message);
        window.invokeContentMethod(QStringLiteral("setControlId"), map);
    });
}

// Takes the gear lock itself, and is called without it by the learn methods below. Each name is
// kept once, so a single removeOne in setLearnState is enough to forget a controller.
void PlayerGear::addTouchController(const QString& name)
{
    Lock guard(lock_);
    if (!touchControllers_.contains(name))
        touchControllers_.append(name);
}

// Reports an action's learn state to the skin and, for the touch action, keeps the controller list
// from which jogWheelLocked picks its touch mode.
void PlayerGear::setLearnState(os::mapping::Control control, int state)
{
    const int action = control.action();
    const QString actionText = toQString(os::mapping::actionName(action));
    const QString stateText = midiLearnStateText(state);
    // The texts are made before posting and captured by value, so the posted call does not need
    // the control.
    onGuiThread([this, actionText, stateText] { setMidiLearnButtonState(actionText, stateText); });
    if (stateText != QLatin1String("clear"))
        showControlId(action, toQString(control.message().toString()));
    if (action == Actions::ACTION_TOUCH) {
        const QString name = toQString(control.controllerName());
        // State 0 takes the controller off the touch list and state 1 puts it on; other states
        // leave the list as it is.
        if (state == 0) {
            Lock guard(lock_);
            touchControllers_.removeOne(name);
        } else if (state == 1) {
            addTouchController(name);
        }
    }
}

void PlayerGear::onMidilearnStateRangeClear(Actions first, Actions last)
{
    onGuiThread([this, first, last] { setMidiLearnClearRange(first, last); });
}

// Shows a finished learn and then ends it. What the posted calls need is copied out of the record
// first, since they may run after the record is gone.
void PlayerGear::onLearningStatus(os::mapping::Mapper* mapper, os::mapping::LearnRecord* record)
{
    if (record == nullptr)
        return;
    const int action = record->action;
    const os::mapping::Control learned = record->learnedControl();
    const QString actionText = toQString(os::mapping::actionName(action));
    const QString message = toQString(learned.message().toString());
    onGuiThread([this, actionText] { setMidiLearnButtonState(actionText, QStringLiteral("set")); });
    switch (action) {
    case Actions::ACTION_TOUCH:
        // Without a mapper there is no device name to add, but the touch information is still
        // shown.
        if (mapper != nullptr)
            addTouchController(toQString(mapper->deviceName()));
        onGuiThread([this, message] { setTouchInformation(message); });
        break;
    case Actions::ACTION_SCRATCHWHEEL: {
        const QString mode = toQString(os::mapping::wheelModeName(learned.wheelMode()));
        onGuiThread([this, mode] { setWheelMode(mode); });
        break;
    }
    case Actions::ACTION_LOOPWHEEL: {
        const QString mode = toQString(os::mapping::wheelModeName(learned.wheelMode()));
        onGuiThread([this, mode] { setLoopWheelMode(mode); });
        break;
    }
    case Actions::ACTION_SCRATCHWHEEL_RESOLUTION: {
        // The sign gives only the direction of the turn: a sum of -600 and one of 600 both give a
        // resolution of 600.
        const int resolution = std::abs(record->stepSum);
        onGuiThread([this, resolution] { setWheelResolution(resolution); });
        break;
    }
    default:
        showControlId(action, message);
        break;
    }
    // The learn ends inside this call (the record goes with it).
    if (GearOptions* options = this->options())
        options->endLearning(action);
}
