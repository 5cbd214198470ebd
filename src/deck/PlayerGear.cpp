/*
 * Turns deck commands into timeline calls and reports the outcome to the window and the controller
 * lights. A public slot takes the recursive gear lock and typically hands over to a method ending
 * in Locked, which changes the timeline, updates the gear's own members and posts feedback, often
 * read back from the timeline first. Posts wait in one queue that drainGuiQueue empties on the GUI
 * thread, so the last post for a button or light decides what it shows. The playing and preview
 * flags link the buttons, the cues and the transport, while the stored pitch links the fader,
 * bend, keylock and sync code. The constructor makes the timeline, and initialize registers it and
 * creates the options that light feedback and loop roll need.
 */
#include "deck/PlayerGear.h"

#include "deck/PlayerWindowIf.h"
#include "deck/TimelineItemCreatorThread.h"
#include "engine/StreamInfo.h"
#include "engine/fx/BeatSyncPlugin.h"
#include "engine/fx/ScratchPlugin.h"
#include "engine/timeline/BpmGrid.h"
#include "engine/timeline/TimelineContainer.h"
#include "library/Library.h"
#include "os/file/Settings.h"
#include "workspace/GearOptions.h"
#include "workspace/GearWindow.h"
#include "workspace/SourceGearRegistry.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <iterator>

using engine::timeline::TimelineContainer;
using os::mapping::Actions;

namespace
{

// The skin sends these ids to buttonClicked and gets the same ids back through postButton, so both
// directions depend on one spelling.
const QString kPlay = QStringLiteral("ACTION_PLAY");
const QString kCue = QStringLiteral("ACTION_CUE");
const QString kLoop = QStringLiteral("ACTION_LOOP");

// Jog flags of the scratch modifier: bit 0 the platter may be touched, bit 1 an untouched jog bends.
constexpr int kJogFlags = 3;

// Guards tempos and speed factors. Zero, negative values, infinities and NaN are all turned away,
// so a pitch of -1.0, which makes a factor of 0, never reaches the timeline through the checks
// that use this.
bool usableFactor(double value)
{
    return std::isfinite(value) && value > 0.0;
}

} // namespace

PlayerGear::PlayerGear(int typeIndex, GearFactory* factory, QQmlContext* rootContext, QObject* parent)
    : PlayerGear(typeIndex, factory, rootContext, parent, Services{})
{}

PlayerGear::PlayerGear(int typeIndex, GearFactory* factory, QQmlContext* rootContext, QObject* parent,
                       Services services)
    : Gear(typeIndex, factory, parent)
    , services_(std::move(services))
    , rootContext_(rootContext)
{
    // The timeline comes first because the clip creator is handed a raw pointer to it. The
    // destructor takes them down in the opposite order.
    container_ = std::make_unique<TimelineContainer>(services_.connections, services_.cache);
    container_->setStateCallback(this);
    container_->setPitchRange(pitchRange_ / 100.0); // beat sync stays within it
    creator_ = std::make_unique<TimelineItemCreatorThread>(container_.get(), services_.cache, services_.connections);
    if (Library* lib = library())
        connect(this, &PlayerGear::trackPlayed, lib, &Library::increasePlayCount, Qt::UniqueConnection);
}

PlayerGear::~PlayerGear()
{
    // The creator fills the timeline: it ends before the timeline goes.
    creator_.reset();
    GearOptions* options = this->options();
    // The gear's pointer is cleared before the object is deleted, so the gear does not keep a
    // pointer to freed options.
    setOptions(nullptr);
    delete options;
    if (container_ != nullptr) {
        SourceGearRegistry* registry =
            services_.registry != nullptr ? services_.registry : SourceGearRegistry::instance();
        // The registry is keyed by the address of the timeline's plain face, so the entry has to
        // go while the timeline still exists to give that address.
        registry->erase(&container_->plainFace());
        // Taken back before the timeline is destroyed, so that tearing it down does not report
        // into a gear that is itself half gone.
        container_->setStateCallback(nullptr);
        container_.reset();
    }
}

// ---- feedback ----------------------------------------------------------------------------------------------------

void PlayerGear::onGuiThread(std::function<void()> work)
{
    std::lock_guard<std::mutex> guard(guiQueueLock_);
    guiQueue_.push_back(std::move(work));
    // One event serves a whole burst: with ten pieces of work pushed before the GUI thread gets to
    // run, only the first posts a drain and the other nine just join the queue.
    if (drainPosted_)
        return;
    drainPosted_ = true;
    // Posted under the lock: whoever finds drainPosted_ set knows the drain is already in the GUI thread's queue, so
    // what the GUI thread posts runs at its next pass of events, not whenever a stalled notifier gets to post.
    // By name: the toolkit makes the event itself, and the work crosses threads through the queue's lock only.
    QMetaObject::invokeMethod(this, "drainGuiQueue", Qt::QueuedConnection);
}

void PlayerGear::drainGuiQueue()
{
    // The queue is swapped out under the lock and run after the lock is released, so a step may
    // itself queue more work without deadlock. Because the flag is cleared in the same locked
    // section, such work posts a new drain and runs in a later pass, not in this loop.
    std::vector<std::function<void()>> work;
    {
        std::lock_guard<std::mutex> guard(guiQueueLock_);
        work.swap(guiQueue_);
        drainPosted_ = false;
    }
    for (const std::function<void()>& step : work)
        step();
}

void PlayerGear::post(Feedback feedback)
{
    // The window and the options are looked up when the work runs, not when it is queued. Either
    // can be null by then, which is why the helpers below test them before use.
    onGuiThread([this, feedback = std::move(feedback)] { feedback(windowFace(), options()); });
}

void PlayerGear::postButton(const QString& id, bool on)
{
    post([id, on](PlayerWindowIf* window, GearOptions*) {
        if (window != nullptr)
            window->setButtonState(id, QVariant(on));
    });
}

void PlayerGear::postLight(int action, int value)
{
    post([action, value](PlayerWindowIf*, GearOptions* options) {
        if (options != nullptr)
            options->sendActionValue(action, value);
    });
}

void PlayerGear::postToggle(int action, bool on)
{
    const int typeIndex = this->typeIndex();
    post([action, on, typeIndex](PlayerWindowIf*, GearOptions* options) {
        if (options != nullptr)
            options->setActionLight(action, kSection, typeIndex, on);
    });
}

void PlayerGear::postWindow(std::function<void(PlayerWindowIf& window)> call)
{
    post([call = std::move(call)](PlayerWindowIf* window, GearOptions*) {
        if (window != nullptr)
            call(*window);
    });
}

PlayerWindowIf* PlayerGear::windowFace() const
{
    // A face set explicitly wins. Otherwise the cast yields null when the gear has no window or
    // its window does not implement the interface, and feedback for the window is then dropped.
    if (windowFace_ != nullptr)
        return windowFace_;
    return dynamic_cast<PlayerWindowIf*>(window());
}

void PlayerGear::setWindowFace(PlayerWindowIf* face)
{
    windowFace_ = face;
}

// ---- lifecycle ---------------------------------------------------------------------------------------------------

void PlayerGear::initialize()
{
    // A library published after the gear was made (UniqueConnection: counted once either way).
    if (Library* lib = library())
        connect(this, &PlayerGear::trackPlayed, lib, &Library::increasePlayCount, Qt::UniqueConnection);
    if (container_ == nullptr)
        return;
    // Gives the empty deck's grid a starting tempo. showState does not show it until the deck
    // holds something.
    container_->setBpm(120.0, false);
    SourceGearRegistry* registry = services_.registry != nullptr ? services_.registry : SourceGearRegistry::instance();
    (*registry)[&container_->plainFace()] = this;
    auto* options =
        new GearOptions(this, this, this, settingsGroupName(), &container_->plainFace(), kSection, typeIndex(), uuid(),
                        services_.connections, registry, services_.makeDeviceListModel);
    // Has to precede setLoopRollOn further down: setLoopRollLocked returns without doing anything
    // while the gear has no options, and the saved loop roll setting would be lost.
    setOptions(options);
    options->loadControllerSelection();
    {
        os::file::Settings settings;
        settings.beginGroup(settingsGroupName());
        const bool loopRoll = settings.value(QStringLiteral("loopRoll"), false).toBool();
        settings.endGroup();
        setLoopRollOn(loopRoll);
    }
    setSnapToGridEnabled(true);
    container_->positionWrapper().scratch().setJogFlags(kJogFlags);
    // The controllers report every bound action's learn state, ACTION_TOUCH among them: that fills the list of
    // controllers whose jogs have a touch sensor (setLearnState).
    if (DeviceListModelIf* devices = options->deviceListModel())
        devices->refreshMidiLearnStates();
}

void PlayerGear::loadUrls(const QList<QUrl>& urls)
{
    if (creator_ != nullptr)
        creator_->setUrls(urls);
}

bool PlayerGear::loadTracks(const QList<QUrl>& urls, bool replace)
{
    // Clearing has to come before the new request, because it also discards requests made earlier.
    // In the other order it would throw away the very clips being loaded.
    if (replace)
        clearTimeline();
    loadUrls(urls);
    // True means that the request was handed on, not that the clips are in the timeline: they are
    // built on the creator thread.
    return true;
}

void PlayerGear::clearTimeline()
{
    // Not under the gear lock: removing the clips waits for the notification thread.
    if (creator_ != nullptr)
        creator_->clear();
}

// ---- read-outs ---------------------------------------------------------------------------------------------------

PlayerGear::ScratchSettings PlayerGear::scratchSettings() const
{
    // Returns a copy made under the lock, so the five values belong together even if a setter runs
    // right after.
    Lock guard(lock_);
    return scratch_;
}

bool PlayerGear::isPlaying() const
{
    Lock guard(lock_);
    return playing_;
}

bool PlayerGear::isPreviewActive() const
{
    Lock guard(lock_);
    return previewActive_;
}

bool PlayerGear::isEmpty() const
{
    Lock guard(lock_);
    return empty_;
}

bool PlayerGear::isSyncOn() const
{
    Lock guard(lock_);
    return syncOn_;
}

bool PlayerGear::isMasterOn() const
{
    Lock guard(lock_);
    return masterOn_;
}

double PlayerGear::pitch() const
{
    Lock guard(lock_);
    return pitch_;
}

int PlayerGear::pitchRange() const
{
    Lock guard(lock_);
    return pitchRange_;
}

int PlayerGear::loopLengthIndex() const
{
    Lock guard(lock_);
    return loopLengthIndex_;
}

QStringList PlayerGear::touchControllers() const
{
    Lock guard(lock_);
    return touchControllers_;
}

QString PlayerGear::loopLengthName(int index)
{
    // The order must match kScale in setLoopLocked: index 3 is "1/4" here and divides the beat by
    // 4 there, index 7 is "4" and multiplies it by 4.
    static const char* const names[kLoopLengthCount] = {"1/32", "1/16", "1/8", "1/4", "1/2", "1", "2", "4", "8", "16"};
    // The empty string is the answer for an unknown index, and showLoopLengthLocked relies on it
    // to send nothing.
    if (index < 0 || index >= kLoopLengthCount)
        return {};
    return QString::fromLatin1(names[index]);
}

// ---- buttons -----------------------------------------------------------------------------------------------------

void PlayerGear::buttonClicked(QString button)
{
    Lock guard(lock_);
    if (container_ == nullptr)
        return;
    if (button == kPlay) {
        // Play pressed during a preview turns the preview into normal playback without a stop.
        // With cue held down, this clears the preview flag, so the later release of cue finds no
        // preview in cueLocked and the deck plays on. The playing light, which playLocked held
        // back during the preview, is lit here instead.
        if (previewActive_) {
            previewActive_ = false;
            postButton(kCue, false);
            if (playing_)
                postLight(Actions::ACTION_DECK_PLAYING, 127);
            else
                postButton(kPlay, false);
        } else if (playing_) {
            stopLocked();
        } else {
            playLocked();
        }
    } else if (button == kCue) {
        cueLocked(0, true);
    } else if (button == QLatin1String("ACTION_TIMELINE_CUE")) {
        cueLocked(1, true);
    } else if (button == kLoop) {
        if (container_->hasLoop())
            clearLoopLocked();
        else
            setLoopLocked();
    } else if (button == QLatin1String("ACTION_KEYLOCK")) {
        setKeylockLocked(!container_->isKeylockOn());
    } else if (button == QLatin1String("ACTION_TAPTEMPO")) {
        container_->tapTempo();
    } else if (button == QLatin1String("ACTION_SNAPTOGRID")) {
        setSnapLocked(!container_->isSnapToGridEnabled());
    } else if (button == QLatin1String("ACTION_SYNC")) {
        // A deck in sync (followed or leading, as a lone deck that asked for sync does) leaves it.
        setSyncLocked(!(syncOn_ || masterOn_));
    } else if (button == QLatin1String("ACTION_MASTER")) {
        // Pressing master again turns sync off altogether. The flags are not set here:
        // applySyncStateLocked takes them from the state the timeline reports afterwards.
        container_->setSyncState(!masterOn_ ? engine::BeatSyncClientAbs::kMaster : engine::BeatSyncClientAbs::kOff);
        applySyncStateLocked();
    }
}

void PlayerGear::buttonUp(QString button)
{
    Lock guard(lock_);
    if (button == kCue)
        cueLocked(0, false);
    else if (button == QLatin1String("ACTION_TIMELINE_CUE"))
        cueLocked(1, false);
}

// ---- transport ---------------------------------------------------------------------------------------------------

void PlayerGear::play()
{
    Lock guard(lock_);
    playLocked();
}

void PlayerGear::stop()
{
    Lock guard(lock_);
    stopLocked();
}

// Starts playback unless the deck already plays, so a second call changes nothing. A caller that
// wants a preview must set previewActive_ beforehand, since that flag decides whether the playing
// light comes on.
void PlayerGear::playLocked()
{
    if (container_ == nullptr || playing_)
        return;
    if (empty_) {
        // An empty deck does not start, so the play button is sent back to off.
        postButton(kPlay, false);
    } else {
        container_->play(false);
        playing_ = true;
        if (!previewActive_)
            postLight(Actions::ACTION_DECK_PLAYING, 127);
        postButton(kPlay, true);
        setCanSetCueLocked(false);
    }
    postToggle(Actions::ACTION_PLAY, playing_);
}

void PlayerGear::stopLocked()
{
    if (container_ == nullptr)
        return;
    if (!empty_) {
        container_->stop(false);
        playing_ = false;
        postLight(Actions::ACTION_DECK_PLAYING, 0);
        // The light tells what a press of cue would do on the stopped deck. Away from the cue
        // point, or with no cue, a press sets one and the light is on. Exactly on the cue point a
        // press starts a preview, so it is off.
        const bool atCue = container_->hasCue(0) && container_->cuePosition(0) == container_->playPosition();
        setCanSetCueLocked(!atCue);
    }
    postButton(kPlay, false);
    postToggle(Actions::ACTION_PLAY, playing_);
}

void PlayerGear::setCanSetCueLocked(bool lit)
{
    postLight(Actions::ACTION_DECK_CAN_SET_CUE, lit ? 127 : 0);
    canSetCueLit_ = lit;
}

// ---- cues --------------------------------------------------------------------------------------------------------

void PlayerGear::clipcue(bool downP)
{
    Lock guard(lock_);
    cueLocked(0, downP);
}

void PlayerGear::timelinecue(bool downP)
{
    Lock guard(lock_);
    cueLocked(1, downP);
}

void PlayerGear::clipcup(bool downP)
{
    Lock guard(lock_);
    cupLocked(0, downP);
}

void PlayerGear::timelinecup(bool downP)
{
    Lock guard(lock_);
    cupLocked(1, downP);
}

void PlayerGear::cliphotcue(int indexP, bool downP)
{
    Lock guard(lock_);
    hotcueLocked(0, indexP, downP);
}

void PlayerGear::timelinehotcue(int indexP, bool downP)
{
    Lock guard(lock_);
    hotcueLocked(1, indexP, downP);
}

// Handles one cue button for scope 0 (clip) or 1 (timeline). Pressed on a stopped deck, it
// previews from the cue when the deck stands exactly on it, and otherwise sets the cue at the play
// position. Pressed in normal playback, it stops and returns to the cue; pressed during a preview,
// it restarts from the cue. A release matters only during a preview, which it ends by stopping and
// going back.
void PlayerGear::cueLocked(int scope, bool down)
{
    if (container_ == nullptr)
        return;
    if (down) {
        if (!playing_) {
            if (container_->hasCue(scope) && container_->cuePosition(scope) == container_->playPosition()) {
                // Set before playLocked so that the playing light stays off during the preview.
                previewActive_ = true;
                playLocked();
            } else {
                container_->setCue(scope, container_->playPosition());
            }
        } else if (!previewActive_) {
            stopLocked();
            // The seek follows the stop, so stopLocked still compares the old position and may
            // light the can-set-cue light. The post at the end of the method comes later in the
            // queue and turns it off again.
            container_->requestSeek(container_->cuePosition(scope), 0.0f);
        } else {
            container_->requestSeek(container_->cuePosition(scope), 0.0f);
        }
    } else {
        if (!playing_ || !previewActive_)
            return;
        stopLocked();
        container_->requestSeek(container_->cuePosition(scope), 0.0f);
        previewActive_ = false;
    }
    setCanSetCueLocked(false);
}

// Unlike cueLocked, this starts real playback that goes on after the button is released, and
// releases are ignored. While the deck plays, a press jumps to the cue and keeps playing. On a
// stopped deck it plays from the cue if it stands there, and otherwise sets the cue at the play
// position.
void PlayerGear::cupLocked(int scope, bool down)
{
    if (container_ == nullptr || !down)
        return;
    if (playing_) {
        container_->requestSeek(container_->cuePosition(scope), 0.0f);
        return;
    }
    if (container_->hasCue(scope) && container_->cuePosition(scope) == container_->playPosition())
        playLocked();
    else
        container_->setCue(scope, container_->playPosition());
    setCanSetCueLocked(false);
}

// Indexes 0 to 9 are accepted for either scope, and others are ignored. A press on an empty slot
// stores the play position and lights the slot. A press on a filled one jumps there, and on a
// stopped deck it also starts a preview that lasts while the button is held.
void PlayerGear::hotcueLocked(int scope, int index, bool down)
{
    if (container_ == nullptr || index < 0 || index >= 10)
        return;
    const int firstLight = scope == 1 ? Actions::ACTION_TIMELINE_HOTCUE_SET1 : Actions::ACTION_HOTCUE_SET1;
    const auto setHere = [&] {
        container_->setHotcue(scope, index, container_->playPosition());
        postLight(firstLight + index, 127);
    };
    if (!playing_ || previewActive_) {
        if (down) {
            if (container_->hasHotcue(scope, index)) {
                container_->requestSeek(container_->hotcuePosition(scope, index), 0.0f);
                previewActive_ = true;
                // Remembers which button owns the preview. If 2 is held and 5 is pressed, the
                // preview moves to 5. Letting go of 2 then does nothing, and letting go of 5 stops
                // the deck and returns it to hot cue 5.
                previewHotcue_ = index;
                playLocked();
            } else {
                setHere();
            }
        } else if (previewActive_ && index == previewHotcue_) {
            previewActive_ = false;
            stopLocked();
            container_->requestSeek(container_->hotcuePosition(scope, index), 0.0f);
        }
    } else if (down) {
        if (container_->hasHotcue(scope, index))
            container_->requestSeek(container_->hotcuePosition(scope, index), 0.0f);
        else
            setHere();
    }
}

// ---- loops -------------------------------------------------------------------------------------------------------

void PlayerGear::setLoopEnabled(bool enabled)
{
    Lock guard(lock_);
    if (enabled)
        setLoopLocked();
    else
        clearLoopLocked();
}

// Sets a new loop from the beat grid, or resizes the running one to the chosen length. The work is
// done in two steps: first a span of one whole beat is found, then its length is scaled by the
// loop length index.
void PlayerGear::setLoopLocked()
{
    if (container_ == nullptr)
        return;
    const StreamInfo info = container_->currentStreamInfo();
    const int64_t p = info.position();
    const int64_t b = info.beatLength();
    const int64_t c = info.nextBeatLength();
    const int64_t a = info.beatOffset();
    const bool looping = container_->hasLoop();
    int64_t start = 0;
    int64_t end = 0;
    bool ahead = false;
    if (looping) {
        // The span stored when this method started the loop is the unscaled beat, so a new length
        // is worked out from the full beat. Going from 1/8 to 1/4 gives a quarter of the beat, not
        // a quarter of the eighth.
        start = loopStart_;
        end = loopEnd_;
    } else {
        // A beat of no length gives no loop.
        if (b <= 0 || c <= 0)
            return;
        // Picks the nearer beat. With a beat of 22050 and p = 50000, a is 5900, less than 11025,
        // so the span is 44100 to 66150, the current beat. With p = 59100, a is 15000, so the span
        // starts at the next beat, 66150, and takes that beat's length.
        if (a < b / 2) {
            start = p - a;
            end = start + b;
        } else {
            start = p - a + b;
            end = start + c;
            ahead = true;
        }
        loopStart_ = start;
        loopEnd_ = end;
    }
    int64_t length = end - start;
    static constexpr int kScale[kLoopLengthCount] = {32, 16, 8, 4, 2, 1, 2, 4, 8, 16};
    const int index = std::clamp(loopLengthIndex_, 0, kLoopLengthCount - 1);
    // Indexes 0 to 4 are fractions of a beat and divide; from 5 on they are whole beats and
    // multiply. A beat of 22050 gives 2756 at index 2 and 44100 at index 6.
    if (index < 5)
        length /= kScale[index];
    else
        length *= kScale[index];
    // Without snapping, the beat grid supplies only the length. A new loop starts at the play
    // position, and a running loop keeps its present start.
    if (!container_->isSnapToGridEnabled())
        start = looping ? container_->loopIn() : p;
    if (end == 0 && start == 0)
        return;
    // Integer division can reach zero: a beat of 20 divided by 32 leaves no length, and no loop is
    // set.
    if (length <= 0)
        return;
    if (ahead) {
        container_->setLoopNearPosition(start, start + length);
        container_->markLoopChanged();
    } else if (looping) {
        // A running loop only gets a new length here; its start and its enabled state are not
        // touched.
        container_->setPendingLoopLength(length);
    } else {
        container_->setLoopIn(start);
        container_->setLoopOut(start + length);
        container_->setLoopEnabled(true);
    }
    // The button and the light follow what the timeline reports after the change, not what was
    // requested.
    const bool hasLoop = container_->hasLoop();
    postButton(kLoop, hasLoop);
    postToggle(Actions::ACTION_LOOP, hasLoop);
}

void PlayerGear::clearLoopLocked()
{
    if (container_ == nullptr)
        return;
    container_->setLoopEnabled(false);
    postButton(kLoop, false);
    postToggle(Actions::ACTION_LOOP, false);
}

void PlayerGear::showLoopLengthLocked()
{
    const QString name = loopLengthName(loopLengthIndex_);
    if (name.isEmpty())
        return;
    postWindow([name](PlayerWindowIf& window) { window.setLoopLength(name); });
}

void PlayerGear::setLoopLength(QString length)
{
    Lock guard(lock_);
    for (int index = 0; index < kLoopLengthCount; ++index) {
        if (loopLengthName(index) == length) {
            loopLengthIndex_ = index;
            // A loop that is running takes the new length at once. Otherwise only the index is
            // kept, for the next loop that is set.
            if (container_ != nullptr && container_->hasLoop())
                setLoopLocked();
            break;
        }
    }
    // The skin shows the length the deck loops by, also when it asked for one the deck does not know.
    showLoopLengthLocked();
}

bool PlayerGear::isLoopRollOn()
{
    return container_ == nullptr || container_->isLoopRoll();
}

void PlayerGear::setLoopRollOn(bool on)
{
    Lock guard(lock_);
    setLoopRollLocked(on);
}

void PlayerGear::setLoopRollLocked(bool on)
{
    // Without options this does nothing, so it has an effect only once initialize has installed
    // them.
    if (container_ == nullptr || options() == nullptr)
        return;
    container_->setLoopRoll(on);
    const bool roll = container_->isLoopRoll();
    postToggle(Actions::ACTION_LOOP_ROLL, roll);
    postWindow([roll](PlayerWindowIf& window) { window.invokeContentMethod(QStringLiteral("setLoopRoll"), roll); });
}

// ---- sync, tempo and pitch ---------------------------------------------------------------------------------------

void PlayerGear::setSyncEnabled(bool enabled)
{
    Lock guard(lock_);
    setSyncLocked(enabled);
}

void PlayerGear::setSyncLocked(bool on)
{
    if (container_ == nullptr)
        return;
    // The range is settled before the sync state changes. On a refusal the method leaves here, and
    // the notice and the button have already been posted by refuseSyncLocked.
    if (on && !fitSyncRangeLocked(container_->syncTempoRatio()))
        return;
    container_->setSyncState(on ? engine::BeatSyncClientAbs::kSynced : engine::BeatSyncClientAbs::kOff);
    applySyncStateLocked();
}

// Makes room for a sync by widening the deck's range where needed, and never narrows it. On a deck
// at 8, a range of 0.16 becomes 16 percent and is taken over; on a deck already at 32 the same
// result changes nothing.
bool PlayerGear::fitSyncRangeLocked(double ratio)
{
    // Written as a negation so that NaN counts as an unknown ratio too.
    if (!(ratio > 0.0))
        return true; // no tempo to match yet: the engine widens the range once a master plays
    const double range = engine::fx::BeatSyncPlugin::rangeFor(ratio);
    if (range == 0.0) {
        refuseSyncLocked(ratio);
        return false;
    }
    // Rounded, not truncated, because a fraction times 100 may land just below the whole number
    // that is meant.
    const int percent = static_cast<int>(std::lround(range * 100.0));
    if (percent > pitchRange_) {
        pitchRange_ = percent;
        container_->setPitchRange(range);
        showPitchRangeLocked();
    }
    return true;
}

void PlayerGear::refuseSyncLocked(double ratio)
{
    // There is a sync to end only when the deck is already following. When fitSyncRangeLocked
    // refuses a request on an unsynced deck, the state is left alone and just the button and the
    // notice go out.
    if (container_ != nullptr && container_->syncState() == engine::BeatSyncClientAbs::kSynced) {
        container_->setSyncState(engine::BeatSyncClientAbs::kOff);
        applySyncStateLocked();
    }
    postButton(QStringLiteral("ACTION_SYNC"), false);
    // A ratio of 1.6 becomes +60.0 and 0.4 becomes 60.0 with a minus sign. The sign is chosen
    // separately and the number printed without one, so the proper minus character can be used.
    const double percent = (ratio - 1.0) * 100.0;
    const QString notice = QStringLiteral("Sync refused: the tempo needs %1%2 %, beyond \u00b150 %")
                               .arg(percent >= 0.0 ? QStringLiteral("+") : QStringLiteral("\u2212"))
                               .arg(std::fabs(percent), 0, 'f', 1);
    postWindow([notice](PlayerWindowIf& window) { window.invokeContentMethod(QStringLiteral("showNotice"), notice); });
}

void PlayerGear::followSyncedPitchLocked(double playbackRate)
{
    if (container_ == nullptr || !syncOn_)
        return;
    if (container_->syncOutOfRange()) {
        refuseSyncLocked(container_->syncTempoRatio());
        return;
    }
    // The deck plays the tempo the sync set: that is its pitch now, and it keeps it when the sync ends.
    if (std::isfinite(playbackRate) && usableFactor(playbackRate))
        pitch_ = playbackRate - 1.0;
    const int percent = static_cast<int>(std::lround(container_->pitchRange() * 100.0));
    // Only a value from kPitchRanges is adopted, because nextPitchRangeLocked looks the current
    // range up in that table and could not move on from a value missing there.
    if (percent != pitchRange_ &&
        std::find(std::begin(kPitchRanges), std::end(kPitchRanges), percent) != std::end(kPitchRanges)) {
        pitchRange_ = percent;
        showPitchRangeLocked();
    }
}

void PlayerGear::setMasterEnabled(bool enabled)
{
    Lock guard(lock_);
    if (container_ == nullptr)
        return;
    container_->setSyncState(enabled ? engine::BeatSyncClientAbs::kMaster : engine::BeatSyncClientAbs::kOff);
    applySyncStateLocked();
}

// Takes the sync flags from the timeline's state, so call it after each setSyncState. At most one
// of the two flags is true, and a state other than the three known ones leaves flags, buttons and
// light as they were.
void PlayerGear::applySyncStateLocked()
{
    if (container_ == nullptr)
        return;
    const int state = container_->syncState();
    if (state != engine::BeatSyncClientAbs::kOff && state != engine::BeatSyncClientAbs::kSynced &&
        state != engine::BeatSyncClientAbs::kMaster)
        return;
    syncOn_ = state == engine::BeatSyncClientAbs::kSynced;
    masterOn_ = state == engine::BeatSyncClientAbs::kMaster;
    postButton(QStringLiteral("ACTION_SYNC"), syncOn_);
    postButton(QStringLiteral("ACTION_MASTER"), masterOn_);
    postLight(Actions::ACTION_DECK_SYNCING, syncOn_ ? 127 : 0);
}

void PlayerGear::setTempo(double tempo)
{
    Lock guard(lock_);
    if (container_ == nullptr)
        return;
    // An unusable tempo leaves the grid alone, but the tempo is still shown, so the window goes
    // back to the real value.
    if (usableFactor(tempo))
        container_->setBpm(tempo, false);
    showTempoLocked();
}

void PlayerGear::showTempoLocked()
{
    if (container_ == nullptr)
        return;
    const double bpm = container_->gridBpm();
    postWindow([bpm](PlayerWindowIf& window) { window.setTempo(bpm); });
}

void PlayerGear::setPitch(double pitch)
{
    Lock guard(lock_);
    // The pitch is an offset from normal speed: 0.05 means a factor of 1.05. It is kept in pitch_
    // so that it can be applied again after a bend or a keylock change.
    if (std::isfinite(pitch) && usableFactor(1.0 + pitch)) {
        pitch_ = pitch;
        applyPitchLocked(pitch_);
    }
    // The skin shows the rate the deck plays at, not the value it sent: the deck may have refused it.
    showPitchFactorLocked();
}

// Puts the whole speed change on one factor and resets the other to 1, so the two never add up.
// With keylock on, a pitch of 0.05 gives a playback rate of 1.0 and a stretch of 1.05; with
// keylock off the values are swapped.
void PlayerGear::applyPitchLocked(double x)
{
    if (container_ == nullptr || !usableFactor(1.0 + x))
        return;
    if (container_->isKeylockOn()) {
        container_->setPlaybackRate(1.0f);
        container_->setStretchFactor(static_cast<float>(1.0 + x));
    } else {
        container_->setPlaybackRate(static_cast<float>(1.0 + x));
        container_->setStretchFactor(1.0f);
    }
}

void PlayerGear::showPitchFactorLocked()
{
    if (container_ == nullptr)
        return;
    // Reads the same factor that applyPitchLocked sets for the current keylock state. The other
    // one stands at 1 and would show a pitch of 0.
    const double factor = container_->isKeylockOn() ? container_->stretchFactor() : container_->playbackRate();
    const double percent = (factor - 1.0) * 100.0;
    postWindow([percent](PlayerWindowIf& window) { window.setPitch(percent); });
}

void PlayerGear::setPitchBendUp(bool active)
{
    Lock guard(lock_);
    setBendLocked(true, active);
}

void PlayerGear::setPitchBendDown(bool active)
{
    Lock guard(lock_);
    setBendLocked(false, active);
}

void PlayerGear::setBendLocked(bool up, bool active)
{
    if (container_ == nullptr)
        return;
    (up ? bendUp_ : bendDown_) = active;
    // The bend is added to what is applied and never stored in pitch_, so releasing it restores
    // the old speed. With pitch_ at 0.05, bending up plays at a factor of 1.066.
    applyPitchLocked(active ? pitch_ + (up ? kBendStep : -kBendStep) : pitch_);
    showPitchFactorLocked();
}

void PlayerGear::togglePitchRange()
{
    Lock guard(lock_);
    nextPitchRangeLocked();
    showPitchRangeLocked();
}

void PlayerGear::showPitchRangeLocked()
{
    const int range = pitchRange_;
    postWindow([range](PlayerWindowIf& window) { window.setPitchRange(range); });
}

void PlayerGear::showState()
{
    // Held over the whole method so that the values sent belong to one moment and are not mixed
    // with a change from another thread.
    Lock guard(lock_);
    showPitchRangeLocked();
    showPitchFactorLocked();
    showLoopLengthLocked();
    // An empty deck has no tempo to show: its grid's tempo is only the default.
    if (!empty_)
        showTempoLocked();
    if (container_ != nullptr) {
        postButton(QStringLiteral("ACTION_KEYLOCK"), container_->isKeylockOn());
        postButton(QStringLiteral("ACTION_SNAPTOGRID"), container_->isSnapToGridEnabled());
        postButton(kLoop, container_->hasLoop());
    }
    postButton(kPlay, playing_);
    postButton(QStringLiteral("ACTION_SYNC"), syncOn_);
    postButton(QStringLiteral("ACTION_MASTER"), masterOn_);
}

// Steps to the next entry of kPitchRanges and wraps round: 8 is followed by 16, passed on as 0.16,
// and 50 by 4. A current range that is not in the table stays as it is.
void PlayerGear::nextPitchRangeLocked()
{
    constexpr int count = static_cast<int>(std::size(kPitchRanges));
    for (int i = 0; i < count; ++i) {
        if (kPitchRanges[i] == pitchRange_) {
            pitchRange_ = kPitchRanges[(i + 1) % count];
            if (container_ != nullptr)
                container_->setPitchRange(pitchRange_ / 100.0);
            return;
        }
    }
}

void PlayerGear::setSnapToGridEnabled(bool enabled)
{
    Lock guard(lock_);
    setSnapLocked(enabled);
}

void PlayerGear::setSnapLocked(bool enabled)
{
    if (container_ == nullptr)
        return;
    container_->setSnapToGridEnabled(enabled);
    const bool snap = container_->isSnapToGridEnabled();
    postButton(QStringLiteral("ACTION_SNAPTOGRID"), snap);
    postWindow([enabled](PlayerWindowIf& window) { window.setSnapToGrid(enabled); });
}

void PlayerGear::tap()
{
    Lock guard(lock_);
    if (container_ != nullptr)
        container_->tapTempo();
}

void PlayerGear::setKeylockOn(bool keylockOn)
{
    Lock guard(lock_);
    setKeylockLocked(keylockOn);
}

void PlayerGear::setKeylockLocked(bool on)
{
    if (container_ == nullptr)
        return;
    // Has to come before applyPitchLocked, which asks the timeline for the keylock state to choose
    // the factor. The call then moves the stored pitch from one factor to the other, keeping the
    // speed while the key handling changes.
    container_->setKeylockOn(on);
    postButton(QStringLiteral("ACTION_KEYLOCK"), container_->isKeylockOn());
    applyPitchLocked(pitch_);
    showPitchFactorLocked();
}

// ---- scratch settings --------------------------------------------------------------------------------------------

void PlayerGear::passScratchSettingsLocked()
{
    // The five values go over together, so a setter that changes one resends the other four as
    // they stand.
    if (container_ != nullptr)
        container_->setScratchSettings(scratch_.smoothing, scratch_.sensitivity, scratch_.startTime, scratch_.plateMass,
                                       scratch_.bendSensitivity);
}

double PlayerGear::getScratchSmoothing()
{
    Lock guard(lock_);
    // Callers see smoothing at ten times the stored value: the default of 0.2 reads as 2.0, and
    // setScratchSmoothing divides by ten to match.
    return scratch_.smoothing * 10.0;
}

void PlayerGear::setScratchSmoothing(double smoothing)
{
    Lock guard(lock_);
    scratch_.smoothing = smoothing / 10.0;
    passScratchSettingsLocked();
}

void PlayerGear::setScratchSensitivity(double sensitivity)
{
    Lock guard(lock_);
    scratch_.sensitivity = sensitivity;
    passScratchSettingsLocked();
}

void PlayerGear::setScratchSpin(double spin)
{
    Lock guard(lock_);
    // What callers set as spin is kept and passed on as the plate mass.
    scratch_.plateMass = spin;
    passScratchSettingsLocked();
}

void PlayerGear::setScratchStartTime(double startTime)
{
    Lock guard(lock_);
    scratch_.startTime = startTime;
    passScratchSettingsLocked();
}

void PlayerGear::setPitchBendSensitivity(double bendSensitivity)
{
    Lock guard(lock_);
    scratch_.bendSensitivity = bendSensitivity;
    passScratchSettingsLocked();
}

void PlayerGear::setJogMode(bool jogMode)
{
    Lock guard(lock_);
    jogMode_ = jogMode;
}

bool PlayerGear::getJogMode()
{
    Lock guard(lock_);
    return jogMode_;
}
