#pragma once

#include "base/primitives/String.h"
#include "os/file/File.h"
#include "os/thread/WindowsCriticalSection.h"
#include "os/thread/WindowsMutex.h"
#include "os/thread/WindowsSemaphore.h"
#include "prisk/AlignedFloatBuffer.h"
#include "prisk/DataReadCombinedAbs.h"
#include "prisk/DoubleBufferedList.h"
#include "prisk/DoubleBufferedVector.h"
#include "prisk/decoder/EncoderIf.h"
#include "prisk/fx/ElastiqueTimeStretch.h"
#include "prisk/output/ResampleStaging.h"
#include "prisk/timeline/BeatSyncClientAbs.h"
#include "prisk/timeline/JogInput.h"
#include "prisk/timeline/PendingSeek.h"
#include "prisk/timeline/PositionWrapper.h"
#include "prisk/timeline/TimelineItemRequest.h"
#include "prisk/timeline/TimelineNotifier.h"
#include "prisk/timeline/TimelinePositioningNotificationIf.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class ConnectionManager;

namespace prisk::cache
{
class CacheSystem;
class GeneratorIf;
} // namespace prisk::cache

namespace os::thread
{
class WindowsThread;
}

namespace prisk::timeline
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
    static constexpr int64_t kNearFrames = 441000;      // 10 s either side of a clip
    static constexpr int64_t kWakeDistanceFrames = 4410; // position movement that wakes the worker
    static constexpr unsigned kWorkerPollMilliseconds = 10;
    static constexpr int kScratchFrames = 8192;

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
    [[nodiscard]] bool isFirstItem(TimelineItem* item) const;
    [[nodiscard]] bool hasNoActiveItems() const;
    // Appends a record per clip (preview clips included), fetching each clip's generators first.
    void clipRecords(std::vector<TimelineClipRecord>& records);
    [[nodiscard]] int64_t timelineEnd() const noexcept { return timelineEnd_.load(std::memory_order_relaxed); }
    void wakeWorker();

    // ---- transport and tempo ------------------------------------------------------------------------------------
    void play(bool notify);
    void stop(bool notify);
    [[nodiscard]] bool isPlaying() override;
    [[nodiscard]] int64_t playPosition() noexcept;
    // `fadeMilliseconds`: 0 for none; the deck's overview strip passes 50.
    void requestSeek(int64_t position, float fadeMilliseconds);
    void setPlaybackRate(float rate);
    [[nodiscard]] float playbackRate() const noexcept;
    void setStretchFactor(float factor);
    [[nodiscard]] float stretchFactor() const noexcept { return stretcher_.tempoFactor(); }
    void setKeylockOn(bool on);
    [[nodiscard]] bool isKeylockOn() const noexcept { return stretcher_.isKeylockOn(); }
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
    static constexpr int kExportRaw = 0;          // interleaved float stereo at 44,100 Hz, no header
    static constexpr int kExportWav = 1;          // 1 to 5: through the FFmpeg encoder, by the path's extension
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
    // Closes what is open (the encoder's close result counts); false when the file is incomplete.
    bool closeExportOutput(bool complete);
    bool failExport(const String& text);

    std::atomic<bool> exporting_{false};          // set by the start handshake, cleared by the worker
    std::atomic<bool> exportStartRequest_{false}; // raised by the worker, taken by the audio thread (or withdrawn)
    std::atomic<bool> exportStartAck_{false};     // set by the audio thread when it takes the request
    std::atomic<bool> periodActive_{false};       // audio thread: inside the plain face's period read
    std::atomic<int> exportStartTimeout_{kExportStartTimeoutMilliseconds};
    os::thread::WindowsMutex exportLock_;
    mutable os::thread::WindowsCriticalSection exportRequestLock_; // guards the four fields below
    bool exportRequested_ = false;
    String exportPath_{""};
    int32_t exportFormat_ = 1;
    String exportError_{""};
    std::unique_ptr<os::file::File> rawFile_;            // worker
    std::unique_ptr<decoder::EncoderIf> encoder_;         // worker
    ResampleStaging exportStaging_{2, 4};                 // worker

  public:
    // ---- jog input (controller and mouse threads) -----------------------------------------------------------------
    // `timestamp`: a HighResolutionTimestamp counter (nanoseconds).
    void jogMove(int value, uint64_t timestamp, int mode);
    void setJogTouch(bool touched);

    // ---- grid ---------------------------------------------------------------------------------------------------------
    [[nodiscard]] BpmGrid& grid() noexcept { return *grid_; }
    [[nodiscard]] double gridRatio() const noexcept { return gridRatio_.load(std::memory_order_relaxed); }

    // Inspection: the wrapper, the stretcher, the pending-seek record, the active list.
    [[nodiscard]] PositionWrapper& positionWrapper() noexcept { return wrapper_; }
    [[nodiscard]] fx::ElastiqueTimeStretch& timeStretcher() noexcept { return stretcher_; }
    [[nodiscard]] const DoubleBufferedVector<TimelineItem*>& activeItems() const noexcept { return active_; }
    [[nodiscard]] TimelineNotifier& notifier() noexcept { return notifier_; }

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
    // Removes `item` from the seek-wait list (the caller does not hold its lock); sets seek ready when it empties.
    void forgetSeekWait(TimelineItem* item);
    // Detaches a removed clip: play mode 0, disconnected, no owner, no delegates, not waited for.
    void detach(TimelineItem* item);

    ConnectionManager* connections_;
    cache::CacheSystem* cache_;
    TimelineNotifier notifier_;
    int32_t channels_ = 2;
    AlignedFloatBuffer scratch_; // audio thread
    PositionWrapper wrapper_;
    DoubleBufferedList<TimelineItem*> clips_;
    DoubleBufferedVector<TimelineItem*> active_;
    fx::ElastiqueTimeStretch stretcher_;
    JogInput jog_;
    std::atomic<int64_t> lastPosition_{0};
    PendingSeek pendingSeek_;
    os::thread::WindowsCriticalSection seekWaitLock_;
    std::vector<TimelineItem*> seekWait_; // seek-wait lock
    bool seekPreparing_ = false;          // seek-wait lock
    std::atomic<bool> seekReady_{false};
    std::atomic<bool> seekCommitted_{false};
    std::atomic<int32_t> seeksToApply_{0};
    std::atomic<int64_t> seekTarget_{0};
    std::atomic<int64_t> preparedTarget_{0}; // worker
    std::atomic<bool> seekTaken_{false};     // worker: a seek is prepared and not yet committed
    std::unique_ptr<os::thread::WindowsThread> worker_;
    os::thread::WindowsSemaphore wake_;
    os::thread::WindowsSemaphore workerEnd_;
    std::atomic<bool> running_{true};
    std::atomic<bool> wakeRequested_{false};
    bool workerStarted_ = false;
    std::unique_ptr<BpmGrid> grid_;
    std::atomic<double> playbackRate_{1.0};
    std::atomic<int64_t> timelineEnd_{0};
    std::atomic<int64_t> moved_{0};
    std::atomic<bool> mute_{false};
    std::atomic<double> gridRatio_{1.0};
    InfoSnapshot periodInfo_;
};

} // namespace prisk::timeline
