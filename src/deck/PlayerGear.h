#pragma once

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/MapperCallbacks.h"
#include "engine/fx/FxParameterData.h"
#include "engine/timeline/TimelineContainerStateCallbackIf.h"
#include "mappingui/DeviceListModelIf.h"
#include "workspace/Gear.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class ConnectionManager;
class Library;
class PlayerWindowIf;
class QQmlContext;
class SourceGearRegistry;
class TimelineItemCreatorThread;

namespace engine::cache
{
class CacheSystem;
}

namespace engine::timeline
{
class TimelineContainer;
class TimelineItem;
} // namespace engine::timeline

// The backend of one deck (gear type 1): owns the deck's timeline and the thread that builds its clips, turns skin
// buttons, controller actions and browser loads into timeline calls, and reflects the timeline's state back to the
// window and to the controller lights.
//
// Threads:
// - The slots run on the GUI thread, handleAction on a controller's device thread, the learn callbacks on device
//   threads. Each takes the gear lock (short; guards the transport, cue, loop and pitch members) and calls the
//   timeline at once, so a controller's play or jog never waits for the GUI. The lock is never held across a call
//   that waits for the timeline's notification thread.
// - Everything the gear tells its window and the controller lights is queued to the GUI thread in the order it was
//   decided, and applied there.
// - The nine state notifications take no lock and never block: each is posted to the GUI thread and applied there.
class PlayerGear : public Gear,
                   public os::mapping::LearningStatusCallbackIf,
                   public os::mapping::ActionCallbackIf,
                   public MidilearnStateCallbackIf,
                   public engine::timeline::TimelineContainerStateCallbackIf
{
    Q_OBJECT

  public:
    // The engine and controller services a deck uses; null members take the process's own.
    struct Services
    {
        ConnectionManager* connections = nullptr;
        engine::cache::CacheSystem* cache = nullptr;
        SourceGearRegistry* registry = nullptr;
        DeviceListModelMaker makeDeviceListModel;
        // The track library: saved timelines, clip tempos and play counts (the root context's "library" when null).
        Library* library = nullptr;
    };

    // smoothing, wheel sensitivity, start time, platemass, bend sensitivity: always passed to the timeline together.
    struct ScratchSettings
    {
        double smoothing = 0.2;
        double sensitivity = 0.3;
        double startTime = 0.05;
        double plateMass = 0.1;
        double bendSensitivity = 0.2;
    };

    static constexpr int kLoopLengthCount = 10;
    static constexpr int kPitchRanges[] = {4, 8, 16, 32, 50};
    static constexpr double kBendStep = 0.016;
    static constexpr int kSection = 1; // the controllers' player section

    PlayerGear(int typeIndex, GearFactory* factory, QQmlContext* rootContext, QObject* parent = nullptr);
    PlayerGear(int typeIndex, GearFactory* factory, QQmlContext* rootContext, QObject* parent, Services services);
    // Joins the clip creator, deletes the options, unregisters the source and the state callback, deletes the
    // timeline.
    ~PlayerGear() override;

    [[nodiscard]] GearType gearType() const override { return GEARTYPE_PLAYER; }
    void saveSettings() override;
    void loadSettings() override;
    void initialize() override;
    bool loadTracks(const QList<QUrl>& urls, bool replace) override;

    // Browser loads (GUI thread): loadUrls appends the clips at the end of the timeline on the creator thread (a
    // request made while one runs is queued behind it); clearTimeline removes every clip, and no clip of a request
    // made before it is added afterwards.
    void loadUrls(const QList<QUrl>& urls);
    void clearTimeline();

    [[nodiscard]] engine::timeline::TimelineContainer* timelineContainer() const { return container_.get(); }
    [[nodiscard]] ScratchSettings scratchSettings() const;
    [[nodiscard]] TimelineItemCreatorThread* creatorThread() const { return creator_.get(); }
    // The track library the deck writes to; null when there is none.
    [[nodiscard]] Library* library() const;

    // The window face the gear tells; by default the gear's window when it implements PlayerWindowIf. Tests set their
    // own (borrowed; null returns to the default).
    void setWindowFace(PlayerWindowIf* face);

    // Read-outs of the gear's own state (any thread).
    [[nodiscard]] bool isPlaying() const;
    [[nodiscard]] bool isPreviewActive() const;
    [[nodiscard]] bool isEmpty() const;
    [[nodiscard]] bool isSyncOn() const;
    [[nodiscard]] bool isMasterOn() const;
    [[nodiscard]] double pitch() const;
    [[nodiscard]] int pitchRange() const;
    [[nodiscard]] int loopLengthIndex() const;
    [[nodiscard]] QStringList touchControllers() const;
    [[nodiscard]] static QString loopLengthName(int index);
    // Queues to the window everything it shows of the deck (pitch rate, range, loop length, tempo, the button
    // states), as the engine has it now: for a window bound to a deck that has been playing (GUI thread).
    void showState();

    // os::mapping::ActionCallbackIf (device thread).
    void handleAction(os::mapping::Control control) override;
    void midiActivity(os::mapping::MidiLayeredActionMessage message) override;
    // os::mapping::LearningStatusCallbackIf (device thread).
    void onLearningStatus(os::mapping::Mapper* mapper, os::mapping::LearnRecord* record) override;
    // MidilearnStateCallbackIf (device or GUI thread).
    void setLearnState(os::mapping::Control control, int state) override;
    void onMidilearnStateRangeClear(os::mapping::Actions first, os::mapping::Actions last) override;

    // engine::timeline::TimelineContainerStateCallbackIf (notification thread).
    void onBeatSyncStateChange(int state) override;
    void onTimelineLoopingChange(bool looping, int64_t loopIn, int64_t loopOut) override;
    void onContainerPlayPitchChange(double playbackRate) override;
    void onContainerEmpty() override;
    void onContainerNotEmpty() override;
    void onBpmGridChange(double bpm) override;
    void onItemBpmChange(double bpm, const String& path) override;
    void onPlayStateChange(int state) override;
    void onTimelinePositionChange(int64_t position, bool jumped) override;

  signals:
    void timelinePositionChangedSignal(qint64 positionP);
    void onLoopingChangeSignal(bool loopingP, qint64 loopStartP, qint64 loopStopP);
    void trackPlayed(QString path);

  public slots:
    void buttonClicked(QString button);
    void buttonUp(QString button);
    void play();
    void stop();
    void clipcue(bool downP);
    void timelinecue(bool downP);
    void clipcup(bool downP);
    void timelinecup(bool downP);
    void cliphotcue(int indexP, bool downP);
    void timelinehotcue(int indexP, bool downP);
    void setLoopEnabled(bool enabled);
    void setSyncEnabled(bool enabled);
    void setMasterEnabled(bool enabled);
    void setTempo(double tempo);
    void setPitch(double pitch);
    void setPitchBendUp(bool active);
    void setPitchBendDown(bool active);
    void togglePitchRange();
    void setSnapToGridEnabled(bool enabled);
    void tap();
    void setKeylockOn(bool keylockOn);
    void setLoopLength(QString length);
    void onMidiLearnButton(QString action) override;
    void onMidiLearnButtonCancel(QString action) override;
    void onMidiLearnButtonClear(QString action) override;
    double getScratchSmoothing();
    void setScratchSmoothing(double smoothing);
    void setScratchSensitivity(double sensitivity);
    void setScratchSpin(double spin);
    void setScratchStartTime(double startTime);
    void setPitchBendSensitivity(double bendSensitivity);
    bool isLoopRollOn();
    void setLoopRollOn(bool on);
    void setJogMode(bool jogMode);
    bool getJogMode();
    void queuedAction(os::mapping::Actions actionP);
    // Renders the timeline to a file on the timeline's worker; the format follows the name's ending (any case):
    // ".wav", ".mp3", ".aac", ".ogg", ".wma", anything else raw 44,100 Hz float stereo.
    void exportTimeline(QString path);
    // Saved timelines (GUI thread): the deck's clips as the rows of a library collection flagged as a timeline.
    // saveTimelineAs makes the collection and returns its id, -1 when none was made; saveTimeline replaces the rows
    // of an existing collection and keeps its id (an unknown id does nothing). Files the library lacks are added in
    // the background first; the rows are written once they are in. A clip whose file cannot be added is left out.
    int saveTimelineAs(QString name);
    void saveTimeline(int collectionId);

  private slots:
    // GUI thread: runs the queued work in order.
    void drainGuiQueue();

  private:
    using Lock = std::lock_guard<std::recursive_mutex>;
    using Feedback = std::function<void(PlayerWindowIf* window, GearOptions* options)>;

    // Queues window and light work to the GUI thread, behind everything queued before it.
    void post(Feedback feedback);
    void postButton(const QString& id, bool on);
    void postLight(int action, int value);
    void postToggle(int action, bool on);
    void postWindow(std::function<void(PlayerWindowIf& window)> call);
    // Runs `work` on the GUI thread (queued, also from the GUI thread), after all work queued before it. The work
    // waits in the gear's own queue; the toolkit's event only says that there is some.
    void onGuiThread(std::function<void()> work);
    [[nodiscard]] PlayerWindowIf* windowFace() const;

    // Gear lock held by the callers of everything below.
    void playLocked();
    void stopLocked();
    void cueLocked(int scope, bool down);
    void cupLocked(int scope, bool down);
    void hotcueLocked(int scope, int index, bool down);
    void setLoopLocked();
    void clearLoopLocked();
    void showLoopLengthLocked();
    void applyPitchLocked(double x);
    // What the window shows, read from the timeline and queued to it: every change the deck takes, whoever made it,
    // is shown as the deck has it (the skin's own controls wait for this answer).
    void showPitchFactorLocked();
    void showPitchRangeLocked();
    void showTempoLocked();
    void setBendLocked(bool up, bool active);
    void setKeylockLocked(bool on);
    void setSnapLocked(bool enabled);
    void setLoopRollLocked(bool on);
    void applySyncStateLocked();
    // Sync on (after fitSyncRangeLocked) or off.
    void setSyncLocked(bool on);
    // Before a sync: the smallest pitch range that holds the tempo ratio `ratio` (0: not known) becomes the deck's
    // when it is wider than the deck's own. False, with a word on the deck, when no range holds it.
    bool fitSyncRangeLocked(double ratio);
    // Ends a sync, or refuses one, whose tempo ratio lies beyond the widest range; the deck says so.
    void refuseSyncLocked(double ratio);
    // A synced deck's new speed: it becomes the stored pitch, the range the engine widened to the deck's; a ratio
    // beyond the widest range ends the sync.
    void followSyncedPitchLocked(double playbackRate);
    void passScratchSettingsLocked();
    void nextPitchRangeLocked();
    void setCanSetCueLocked(bool lit);
    void seekNearestHotcueLocked(bool next, bool clipScope, bool timelineScope);
    void fixedLoopLocked(int index, bool on);
    void loopWheelLocked(const os::mapping::Control& control);
    void jogWheelLocked(const os::mapping::Control& control, bool bend);
    void pitchFaderLocked(const os::mapping::Control& control);
    void bpmFaderLocked(const os::mapping::Control& control);
    void positionChangedLocked(int64_t position);
    void showControlId(int action, const QString& message);

    // Saving (PlayerGearLibrary.cpp). What a saved row holds of one clip, collected under the clip list's reader.
    struct SavedClip
    {
        QString path;
        qlonglong position = 0;
        qlonglong duration = 0;
        qlonglong cutIn = 0;
        qlonglong cutOut = 0;
        double stretch = 1.0;
        qlonglong leftRepeatLength = 0;
        qlonglong rightRepeatLength = 0;
        int row = 0;
        FxParameterData effects;
    };
    [[nodiscard]] std::vector<SavedClip> collectSavedClips() const;
    // Writes the clips into the collection once the library holds their files; `replace` empties it first.
    void saveTimelineToCollection(int collectionId, bool replace);
    void writeSavedClips(int collectionId, bool replace, const std::vector<SavedClip>& clips);
    // GUI thread, while playing: the path of the clip under the play position when it has not played before (it is
    // then marked played), else empty.
    [[nodiscard]] QString playedClipLocked(int64_t position);
    void addTouchController(const QString& name);

    Services services_;
    QQmlContext* rootContext_ = nullptr;
    PlayerWindowIf* windowFace_ = nullptr; // GUI thread

    std::mutex guiQueueLock_; // guards the two fields below; taken only to push (and post the drain) or swap
    std::vector<std::function<void()>> guiQueue_;
    bool drainPosted_ = false;

    mutable std::recursive_mutex lock_; // the gear lock
    bool playing_ = false;
    bool syncOn_ = false;
    bool masterOn_ = false;
    bool previewActive_ = false;
    int previewHotcue_ = 0;
    bool canSetCueLit_ = false;
    QStringList touchControllers_;
    bool empty_ = true;
    int pitchRange_ = 8;
    bool jogMode_ = false;
    ScratchSettings scratch_;
    std::unique_ptr<engine::timeline::TimelineContainer> container_;
    std::unique_ptr<TimelineItemCreatorThread> creator_;
    int loopLengthIndex_ = 2;
    int64_t loopStart_ = 0;
    int64_t loopEnd_ = 0;
    bool bendDown_ = false;
    bool bendUp_ = false;
    double pitch_ = 0.0;
    // The clips already counted as played (gear lock); forgotten when the timeline empties.
    std::vector<const engine::timeline::TimelineItem*> playedClips_;
    // The latest save per collection: a save waiting for the library is dropped when a newer one was asked for.
    std::map<int, unsigned> saveSerials_;
};
