#pragma once

#include "base/primitives/String.h"
#include "engine/AlignedFloatBuffer.h"
#include "engine/DataReadCombinedAbs.h"
#include "engine/DoubleBufferedList.h"
#include "engine/DoubleBufferedVector.h"
#include "engine/decoder/EncoderIf.h"
#include "engine/fx/TimeStretch.h"
#include "engine/output/ResampleStaging.h"
#include "engine/timeline/BeatSyncClientAbs.h"
#include "engine/timeline/JogInput.h"
#include "engine/timeline/PendingSeek.h"
#include "engine/timeline/PositionWrapper.h"
#include "engine/timeline/TimelineItemRequest.h"
#include "engine/timeline/TimelineNotifier.h"
#include "engine/timeline/TimelinePositioningNotificationIf.h"
#include "os/file/File.h"
#include "os/thread/CriticalSection.h"
#include "os/thread/Mutex.h"
#include "os/thread/Semaphore.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class ConnectionManager;

namespace engine::cache
{
class CacheSystem;
class GeneratorIf;
} // namespace engine::cache

namespace os::thread
{
class Thread;
}

namespace engine::timeline
{

class BpmGrid;
class TimelineItem;

// The snapshot of one clip for the timeline view (TimelineContainer::clipRecords).
struct TimelineClipRecord
{
    int64_t position = 0;
    int64_t sourceLength = 0; // the track's expected duration
    int32_t row = 0;
    int64_t timelineStart = 0;
    int64_t timelineLength = 0;
    double stretchRatio = 1.0;
    cache::GeneratorIf* waveformGenerator = nullptr;
    cache::GeneratorIf* beatGenerator = nullptr;
    String displayTitle{""};
    bool titleTagged = false; // the display title is the track's own tags, not its file name
    TimelineItem* item = nullptr;
};

// One deck's timeline. The deck owns it; its plain face ("Player") is read once per audio period like any node. Per
// period the plain face pulls the time stretcher, which pulls the position wrapper, which asks its position engine for
// the period's positions and reads them from the seekable face, which mixes the clips under those positions.
//
// Clips: every clip is on the clip list; the clips within 10 s of the play position are on the active list, which is
// the only one the audio thread walks. A worker thread ("TimelineContainer thread") switches clips between idle, near
// and playing as the position moves (it is woken when the position moved more than 0.1 s, on seeks, additions and
// removals) and stops the deck at the timeline's end.
//
// Seeks: requestSeek hands the target to the worker through the PendingSeek record; the worker places a seek reader
// in every clip under the target and waits until their audio is decoded (a clip that cannot make a reader is not
// waited for), then switches those clips to playing at the target and commits the seek; the next period applies it
// (engine position, PendingSeek::allow, position notification with the jump flag).
//
// Threads:
// - process() (plain face) and the seekable face run on the audio thread. They allocate nothing in steady state,
//   post notifications without allocating or waiting (TimelineNotifier::tryPost), and take only the pending-seek
//   record's lock (allow, on a seek), the jog lock (once per period) and the time stretcher's lock; they never post
//   a semaphore (the worker polls a wake flag every 10 ms in addition to its semaphore).
// - The worker prepares seeks and activates clips; the notification thread delivers the notifications.
// - Clip, transport, tempo and jog operations run on the GUI, controller, clip-creator or notification threads.
//   removeItem/removeAllItems may be called from a notification callback (the removal is then delivered in place).
// - Cross-thread plain values are atomics.
class TimelineContainer : public DataReadCombinedAbs,
                          public BeatSyncClientAbs,
                          public TimelineItemRequest,
                          public TimelinePositioningNotificationIf
{
  public:
    static constexpr int64_t kNearFrames = 441000;       // 10 s either side of a clip
    static constexpr int64_t kWakeDistanceFrames = 4410; // position movement that wakes the worker
    static constexpr unsigned kWorkerPollMilliseconds = 10;
    static constexpr int kScratchFrames = 8192;
    // A start waits until the clips under the play position hold their decoded audio there (the block of the
    // position and the one this far on, which a period and the time stretcher's read-ahead reach), so that a deck
    // played right after its track was loaded plays from the position, not from a later one after silence. A track
    // that cannot be decoded starts anyway after kStartWaitMilliseconds.
    static constexpr int64_t kStartReadyFrames = 4096;
    static constexpr int kStartWaitMilliseconds = 2000;

    // `connections` (the process's manager when null), `cache` (the process's cache when null) and the beat-sync
    // server outlive the timeline. A failed connection of the chain is logged; the deck then stays silent.
    explicit TimelineContainer(ConnectionManager* connections = nullptr, cache::CacheSystem* cache = nullptr);
    // Stops the worker, disconnects and unregisters the chain, removes and destroys the clips (preview clips are
    // detached, not destroyed: their creator owns them), stops the notifications (their counts are logged).
    ~TimelineContainer() override;
    TimelineContainer(const TimelineContainer&) = delete;
    TimelineContainer& operator=(const TimelineContainer&) = delete;

    // Plain face: one period of the deck (audio thread).
    int process(float* buffer, int bytes) noexcept override;
    // Seekable face: the clip mix at timeline position `position` (called by the position wrapper).
    int process(float* buffer, int bytes, int64_t position) noexcept override;
    int readClips(float* buffer, int bytes, int64_t position) noexcept;

    // ---- notifications --------------------------------------------------------------------------------------------
    void setPositionCallback(TimelineContainerPositionCallbackIf* callback) { notifier_.setPositionCallback(callback); }
    void setVisualCallback(TimelineContainerVisualCallbackIf* callback) { notifier_.setVisualCallback(callback); }
    void setStateCallback(TimelineContainerStateCallbackIf* callback) { notifier_.setStateCallback(callback); }
    // Stops playback (with notification), removes every clip, mutes the deck and clears the three callbacks.
    void unload();

    // ---- clips ------------------------------------------------------------------------------------------------------
    // Takes the clip into the timeline (the caller keeps ownership until it removes it again).
    void addItem(TimelineItem* item, bool suppress);
    // Takes the clip out; returns once the view has seen the removal. The caller destroys the clip afterwards.
    void removeItem(TimelineItem* item);
    // Removes and destroys every clip but the preview clips.
    void removeAllItems();
    [[nodiscard]] const DoubleBufferedList<TimelineItem*>& items() const noexcept { return clips_; }
    // What the deck's clips are made with: its connection manager and its track cache.
    [[nodiscard]] ConnectionManager* connectionManager() const noexcept { return connections_; }
    [[nodiscard]] cache::CacheSystem* cacheSystem() const noexcept { return cache_; }
    [[nodiscard]] bool isFirstItem(TimelineItem* item) const;
    [[nodiscard]] bool hasNoActiveItems() const;
    // Appends a record per clip (preview clips included), fetching each clip's generators first.
    void clipRecords(std::vector<TimelineClipRecord>& records);
    [[nodiscard]] int64_t timelineEnd() const noexcept { return timelineEnd_.load(std::memory_order_relaxed); }
    void wakeWorker();

    // ---- transport and tempo ------------------------------------------------------------------------------------
    // play() starts the position at once when its audio is decoded, else the worker starts it when it is (see
    // kStartReadyFrames); the timeline counts as playing from the call on.
    void play(bool notify);
    void stop(bool notify);
    [[nodiscard]] bool isPlaying() override;
    // Whether play() left its start to the worker and the position has not started yet.
    [[nodiscard]] bool isStartPending() const noexcept { return startPending_.load(); }
    [[nodiscard]] int64_t playPosition() noexcept;
    // `fadeMilliseconds`: 0 for none; the deck's overview strip passes 50.
    void requestSeek(int64_t position, float fadeMilliseconds);
    void setPlaybackRate(float rate);
    [[nodiscard]] float playbackRate() const noexcept;
    void setStretchFactor(float factor);
    [[nodiscard]] float stretchFactor() const noexcept { return stretcher_.tempoFactor(); }
    void setKeylockOn(bool on);
    [[nodiscard]] bool isKeylockOn() const noexcept { return stretcher_.isKeylockOn(); }
    // The deck's pitch range (0.08 for a pitch fader of +-8 %): beat sync never moves the deck's speed further from
    // 1.0 (see fx::BeatSyncPlugin). 0, the default, leaves it unbounded. Any thread. A synced deck whose tempo ratio
    // lies beyond it takes a wider range (pitchRange() then reads it).
    void setPitchRange(double range) noexcept;
    [[nodiscard]] double pitchRange() noexcept;
    // Any thread: the tempo ratio a sync would play now (this deck's beat length / the master's x the master's
    // rate), from this deck's last period and the master's newest beat information; 0 when no master plays or a beat
    // length is unknown.
    [[nodiscard]] double syncTempoRatio() const noexcept;
    // Any thread: the synced deck's tempo ratio lay beyond the widest pitch range in its last synced period.
    [[nodiscard]] bool syncOutOfRange() noexcept;
    void setScratchSettings(double smoothing, double sensitivity, double startTime, double plateMass,
                            double bendSensitivity);
    // The stream information of the last period (beat length, beat offset, position).
    [[nodiscard]] StreamInfo currentStreamInfo() const noexcept;

    // ---- export (TimelineContainerExport.cpp) ---------------------------------------------------------------------
    // The whole timeline rendered to a file: the clips at their timeline positions with their stretch ratios and clip
    // effects, without the deck's position stage, time stretcher, loop or scratch. The worker renders it twice from
    // the seekable face (every clip of the clip list): a first pass finds the largest absolute sample, a second pass
    // divides by it and writes. The plain face is silent meanwhile. Progress: type 4 (true), type 3 per second of
    // audio, type 4 (false), type 2 (true), type 1 per second, type 2 (false). Every request ends with type 2 (false),
    // also one that fails before it starts; lastExportError() then tells the outcome.
    static constexpr int kExportRaw = 0; // interleaved float stereo at 44,100 Hz, no header
    static constexpr int kExportWav = 1; // 1 to 5: through the FFmpeg encoder, by the path's extension
    static constexpr int kExportWma = 5;
    static constexpr int kExportChunkFrames = 44100;
    static constexpr int kExportStartTimeoutMilliseconds = 2000;

    // GUI thread. Stores the request and wakes the worker; never waits for an export that is running (the request is
    // taken after it). `format`: 0 raw, 1 ".wav", 2 ".mp3", 3 ".aac", 4 ".ogg", 5 ".wma"; others fail.
    void startExport(const String& path, int format);
    // Empty after an export that wrote its whole file (or before any); otherwise why the last export failed.
    [[nodiscard]] String lastExportError() const;
    [[nodiscard]] bool isExporting() const noexcept { return exporting_.load(std::memory_order_acquire); }
    // How long the worker waits for the audio thread to acknowledge the start of an export before it goes on alone.
    void setExportStartTimeout(int milliseconds) noexcept { exportStartTimeout_.store(milliseconds); }
    // What the export writes through; an empty member takes the program's own (the FFmpeg encoder, a plain File).
    // Tests hand in outputs that fail. Set before an export is requested.
    struct ExportOutputs
    {
        std::function<std::unique_ptr<decoder::EncoderIf>()> encoder;
        std::function<std::unique_ptr<os::file::File>()> rawFile;
    };
    void setExportOutputs(ExportOutputs outputs);

  private:
    // Worker thread; the export lock is held by exportStep for the whole export.
    bool exportStep();
    [[nodiscard]] bool openEncoder(const String& path);
    [[nodiscard]] bool openRawFile(const String& path);
    bool waitExportStart();
    int renderExport(float* out, int bytes, int64_t position, int rate);
    // One pass over `total` output frames: the analysis (peak != nullptr: finds the largest absolute sample) or the
    // writing pass (divides by `divisor` when it is not 0 and writes). False when writing failed or the worker stops.
    bool exportPass(float* buffer, int64_t total, int rate, float* peak, float divisor);
    // Clip activation for the export's reads of timeline frames [from, to): activateClips (from), and every clip that
    // starts inside the range plays from its start, so that its blocks are decoded on the spot when read.
    void activateExportRange(int64_t from, int64_t to);
    void resetClipFilters();
    [[nodiscard]] int64_t clipListEnd() const;
    // Closes what is open (the encoder's close result counts) and, when `complete`, puts the file written at
    // `temporary` on disk and renames it over `path`; otherwise, or when that fails, removes it, so that an earlier
    // file at `path` stays as it was. False when the export's file did not replace `path`.
    bool closeExportOutput(bool complete, const String& temporary, const String& path);
    bool failExport(const String& text);

    std::atomic<bool> exporting_{false};          // set by the start handshake, cleared by the worker
    std::atomic<bool> exportStartRequest_{false}; // raised by the worker, taken by the audio thread (or withdrawn)
    std::atomic<bool> exportStartAck_{false};     // set by the audio thread when it takes the request
    std::atomic<bool> periodActive_{false};       // audio thread: inside the plain face's period read
    std::atomic<int> exportStartTimeout_{kExportStartTimeoutMilliseconds};
    os::thread::Mutex exportLock_;
    mutable os::thread::CriticalSection exportRequestLock_; // guards the five fields below
    bool exportRequested_ = false;
    String exportPath_{""};
    int32_t exportFormat_ = 1;
    String exportError_{""};
    ExportOutputs exportOutputs_;                 // export request lock
    std::unique_ptr<os::file::File> rawFile_;     // worker
    std::unique_ptr<decoder::EncoderIf> encoder_; // worker
    ResampleStaging exportStaging_{2, 4};         // worker

  public:
    // ---- jog input (controller and mouse threads) -----------------------------------------------------------------
    // `timestamp`: a HighResolutionTimestamp counter (nanoseconds).
    void jogMove(int value, uint64_t timestamp, int mode);
    void setJogTouch(bool touched);

    // ---- grid
    // ---------------------------------------------------------------------------------------------------------
    [[nodiscard]] BpmGrid& grid() noexcept { return *grid_; }
    [[nodiscard]] double gridRatio() const noexcept { return gridRatio_.load(std::memory_order_relaxed); }
    void setSnapToGridEnabled(bool enabled);
    [[nodiscard]] bool isSnapToGridEnabled() const;
    [[nodiscard]] double gridBpm() const;
    [[nodiscard]] double gridBaseBpm() const;
    // The deck's tempo (the grid's ratio follows, and with it the deck's rate); with `notify` type 13 reports it.
    void setBpm(double bpm, bool notify);
    // The position snapped to the grid with the view's zoom arguments, whether snapping is on or not.
    [[nodiscard]] int64_t quantizePosition(int64_t position, double a, double b);

    // ---- cue points and hot cues (GUI or controller thread) -----------------------------------------------------
    // Scope 1: the timeline's own cue point and hot cues (timeline positions), which the clips under them prefetch.
    // Scope 0 (and any other value but 1): the cue data of the clip under the position, kept in its track's data.
    // A write reaches every clip containing the position and every other clip of the same track; in clip scope each
    // of those gets the same track position (the source frame under the position in the clip that contains it).
    // Writes post type 6. Hot-cue indexes outside 0..9 are ignored (getters give 0 or false).
    void setCue(int scope, int64_t position);
    void setHotcue(int scope, int index, int64_t position);
    // Clears the hot cue of the clips under the last position (and of the other clips of their tracks).
    void clearHotcue(int scope, int index);
    // Scope 1: the timeline point. Scope 0: the clip under the last position, its point as a timeline position (an
    // unset point gives the clip's position); 0 without such a clip. Other scopes: 0.
    [[nodiscard]] int64_t cuePosition(int scope);
    [[nodiscard]] int64_t hotcuePosition(int scope, int index);
    [[nodiscard]] bool hasCue(int scope);
    [[nodiscard]] bool hasHotcue(int scope, int index);

    // ---- loops (GUI or controller thread; the period read applies pending points) --------------------------------
    // Loop points (timeline positions) for the loop modifier of the deck's position engine.
    void setLoopIn(int64_t position);
    void setLoopOut(int64_t position);
    // The loop modifier only follows the position (no fold) until a loop is switched on again.
    void markLoopChanged();
    // Arms a loop [loopIn, loopOut] when one of its points lies less than 44,100 frames from the play position; the
    // period read switches it on once the position reaches loopIn. Otherwise nothing.
    void setLoopNearPosition(int64_t loopIn, int64_t loopOut);
    // The running loop's end becomes loop in + length as soon as the play position lies inside that window.
    void setPendingLoopLength(int64_t length);
    // On: the loop folds from the next frame on and the clips under its points prefetch them. Off: pending points
    // are dropped; with loop roll the deck seeks to where it would be without the loop. Posts type 9.
    void setLoopEnabled(bool on);
    [[nodiscard]] bool hasLoop() const noexcept { return hasLoop_.load(std::memory_order_relaxed); }
    [[nodiscard]] int64_t loopIn() const noexcept { return loopIn_.load(std::memory_order_relaxed); }
    void setLoopRoll(bool on) noexcept { loopRoll_.store(on, std::memory_order_relaxed); }
    [[nodiscard]] bool isLoopRoll() const noexcept { return loopRoll_.load(std::memory_order_relaxed); }

    // ---- tap and jumps (GUI or controller thread) --------------------------------------------------------------
    // A tap at the last position; the clips under the whole series shift their beats to its phase. The series starts
    // again when an interval is below half or above 1.5 times the one before it.
    void tapTempo();
    [[nodiscard]] std::vector<int64_t> taps() const;
    // Seeks (no fade) to the start of the clip after the one under the play position (its end when none follows), or,
    // between clips, to the end of the nearest clip. Nothing without clips.
    void jumpToNextItem();
    // Seeks (no fade) to the start of the clip before the one under the play position (its own start when none
    // precedes it), or, between clips, to the start of the nearest clip. Nothing without clips.
    void jumpToItemStart();

    // Inspection: the wrapper, the stretcher, the pending-seek record, the active list, the jog events.
    [[nodiscard]] PositionWrapper& positionWrapper() noexcept { return wrapper_; }
    [[nodiscard]] fx::TimeStretch& timeStretcher() noexcept { return stretcher_; }
    [[nodiscard]] const DoubleBufferedVector<TimelineItem*>& activeItems() const noexcept { return active_; }
    [[nodiscard]] TimelineNotifier& notifier() noexcept { return notifier_; }
    [[nodiscard]] const JogInput& jogInput() const noexcept { return jog_; }

    // BeatSyncClientAbs (election lock held): posts the state.
    void onBeatSyncStateChange(int state) override;

    // TimelineItemRequest
    [[nodiscard]] int64_t snapPosition(int64_t position, double a, double b) override;
    [[nodiscard]] int64_t quantizePosition(int64_t position) override;
    [[nodiscard]] int64_t snapItemPosition(TimelineItem* item, int64_t position, double a, double b) override;
    [[nodiscard]] int64_t quantizeItemPosition(TimelineItem* item, int64_t position) override;
    void syncItemTempo(TimelineItem* item, bool force) override;
    void itemReady(TimelineItem* item) override;
    void refreshItem(TimelineItem* item, int64_t start, int64_t frames) override;
    [[nodiscard]] bool isItemOnGrid(TimelineItem* item) override;
    void itemCreated(TimelineItem* item) override;
    void snapItemToBeat(TimelineItem* item) override;
    void resetItemTempo(TimelineItem* item) override;

    // TimelinePositioningNotificationIf
    void gridRatioChanged(double ratio) override;

    // Bound to every clip's seek-ready delegate: the clip's seek reader is decoded (or, with `all`, released).
    void seekReaderReady(TimelineItem* item, bool all);

  private:
    // The period's stream information as words that the audio thread writes and other threads copy (sequence counter
    // odd while written).
    struct InfoSnapshot
    {
        static constexpr size_t kWords = (sizeof(StreamInfo) + 7) / 8;
        std::atomic<uint32_t> sequence{0};
        std::array<std::atomic<uint64_t>, kWords> words{};
    };

    void connectChain();
    // Audio thread.
    void applySeek() noexcept;
    void notePosition(int64_t position) noexcept;
    [[nodiscard]] StreamInfo streamInfoAt(int64_t position) noexcept;
    void followPitch(const StreamInfo& info) noexcept;
    void publishInfo(const StreamInfo& info) noexcept;
    void requestWake() noexcept { wakeRequested_.store(true, std::memory_order_release); }

    // Worker thread.
    void workerLoop();
    void prepareSeek(int64_t target);
    void commitSeek(int64_t target);
    void activateClips(int64_t position);
    // Whether every clip under `position` holds its decoded audio there (kStartReadyFrames); never waits (a clip
    // whose lock is busy does not hold it yet).
    [[nodiscard]] bool startDecodedAt(int64_t position);
    // Worker: starts a start that play() left waiting once its audio is decoded (or it waited too long).
    void serviceStart();
    // Removes `item` from the seek-wait list (the caller does not hold its lock); sets seek ready when it empties.
    void forgetSeekWait(TimelineItem* item);
    // Detaches a removed clip: play mode 0, disconnected, no owner, no delegates, not waited for.
    void detach(TimelineItem* item);

    // Cue points, hot cues, loops, taps (TimelineContainerCues.cpp, TimelineContainerLoops.cpp).
    static constexpr int kHotcueCount = 10;
    // Loop readers the worker places (bits of loopWork_): the audio thread never makes or moves a reader.
    static constexpr uint32_t kPlaceLoopIn = 1;
    static constexpr uint32_t kPlaceLoopOut = 2;
    static constexpr uint32_t kCreateRollReaders = 4;
    static constexpr uint32_t kMoveRollReaders = 8;
    [[nodiscard]] static bool covers(const TimelineItem& item, int64_t position) noexcept;
    // Calls `write(clip, point)` for every clip containing `position` and every other clip of its track, the point
    // being clip-relative; in clip scope all clips of a track get the same track position, the containing clip last.
    template <typename Write> void writeTrackClips(int64_t position, bool timelineScope, Write write);
    // Audio thread, every period before a seek is applied: pending loop points and length, roll reader follow-up.
    void maintainLoop() noexcept;
    // Audio thread: the loop on (modifier, readers through the worker, flag, type 9 without waiting).
    void switchLoopOnFromPeriod() noexcept;
    void postLoopStateFromPeriod() noexcept;
    void requestLoopWork(uint32_t bits) noexcept { loopWork_.fetch_or(bits, std::memory_order_acq_rel); }
    // Worker thread: places or moves the loop readers the last requests asked for.
    void serviceLoopReaders();

    std::atomic<int64_t> cuePoint_{0};
    std::array<std::atomic<int64_t>, kHotcueCount> hotcues_{};
    std::atomic<bool> cueSet_{false};
    std::array<std::atomic<bool>, kHotcueCount> hotcueSet_{};
    std::atomic<int64_t> pendingLoopLength_{-1};
    std::atomic<int64_t> pendingLoopIn_{-1};
    std::atomic<int64_t> pendingLoopOut_{-1};
    std::atomic<int64_t> loopIn_{0};
    std::atomic<int64_t> loopOut_{0};
    std::atomic<bool> hasLoop_{false};
    std::atomic<bool> loopRoll_{true};
    std::atomic<bool> rollSeekPending_{false};
    mutable os::thread::CriticalSection tapLock_;
    std::vector<int64_t> taps_; // tap lock
    std::atomic<uint32_t> loopWork_{0};
    std::atomic<int64_t> rollCreateAt_{0};
    std::atomic<int64_t> rollMoveTo_{0};
    int64_t lastRollMove_ = INT64_MIN;       // audio thread
    std::atomic<bool> loopNoticeDue_{false}; // a type 9 the queue had no room for

    ConnectionManager* connections_;
    cache::CacheSystem* cache_;
    TimelineNotifier notifier_;
    // A clip's waveform hint was dropped (the queue was full): the next one that gets through asks for a whole redraw.
    std::atomic<bool> waveformHintLost_{false};
    int32_t channels_ = 2;
    AlignedFloatBuffer scratch_; // audio thread
    bool periodPlaying_ = false; // audio thread: the engine played in the last period
    PositionWrapper wrapper_;
    DoubleBufferedList<TimelineItem*> clips_;
    DoubleBufferedVector<TimelineItem*> active_;
    fx::TimeStretch stretcher_;
    JogInput jog_;
    std::atomic<int64_t> lastPosition_{0};
    PendingSeek pendingSeek_;
    os::thread::CriticalSection seekWaitLock_;
    std::vector<TimelineItem*> seekWait_; // seek-wait lock
    bool seekPreparing_ = false;          // seek-wait lock
    std::atomic<bool> seekReady_{false};
    std::atomic<bool> seekCommitted_{false};
    std::atomic<int32_t> seeksToApply_{0};
    std::atomic<int64_t> seekTarget_{0};
    std::atomic<int64_t> preparedTarget_{0}; // worker
    std::atomic<bool> seekTaken_{false};     // worker: a seek is prepared and not yet committed
    std::unique_ptr<os::thread::Thread> worker_;
    os::thread::Semaphore wake_;
    os::thread::Semaphore workerEnd_;
    std::atomic<bool> running_{true};
    std::atomic<bool> wakeRequested_{false};
    // A start that waits for its audio: changed under startLock_ (play() and stop() on control threads, the worker);
    // isPlaying() reads the flag without it.
    std::mutex startLock_;
    std::atomic<bool> startPending_{false};
    std::chrono::steady_clock::time_point startAsked_;
    bool workerStarted_ = false;
    std::unique_ptr<BpmGrid> grid_;
    std::atomic<double> playbackRate_{1.0};
    std::atomic<int64_t> timelineEnd_{0};
    std::atomic<int64_t> moved_{0};
    std::atomic<bool> mute_{false};
    std::atomic<double> gridRatio_{1.0};
    InfoSnapshot periodInfo_;
};

} // namespace engine::timeline
