#pragma once

#include "base/primitives/String.h"
#include "engine/DataReadSeekableAbs.h"
#include "engine/DoubleBufferedVector.h"
#include "engine/StreamInfo.h"
#include "engine/cache/BeatGeneratorNotification.h"
#include "engine/cache/CacheNotification.h"
#include "engine/cache/WaveformGeneratorNotification.h"
#include "engine/timeline/BeatGridAnchor.h"
#include "os/thread/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

class ConnectionManager;

namespace engine::cache
{
class BeatGenerator;
class CacheItem;
class CacheSystem;
class GeneratorIf;
class Hotspot;
} // namespace engine::cache

namespace engine::fx
{
class AudioEffectIf;
} // namespace engine::fx

namespace engine::timeline
{

class PositionWrapper;
class TimelineContainer;
class TimelineItemRequest;
class TimelineItem;

// One clip on a deck's timeline: a stretch [cut-in, cut-out) of a track (source frames), placed at timeline position p
// (where source frame 0 would lie) on a row, played at stretch ratio r (source frames per timeline frame), optionally
// through a chain of clip effects. The clip covers the timeline frames [timelineStart, timelineStart +
// timelineLength), with timelineStart = (int64)(p + cut-in / r).
//
// The clip reads its track through the track cache: it holds one reference to the track's CacheItem and several
// hotspots. The play reader feeds the clip's position wrapper (which turns clip positions into source positions by r
// and interpolates); the others only keep the audio around cue points, hot cues, loop points and a pending seek
// decoded, so that a jump plays at once. Reader windows: 158,760 bytes, from 4,961 frames before a cue, hot-cue or
// loop point, and from 39,690 bytes before a play or seek target (never before the stream's start); the playing
// reader's window reaches from kPlayBehindFrames behind the play position to kPlayAheadFrames ahead of it.
//
// The seekable face (process) is read by the deck's timeline at a clip-relative position plus cut-in / r.
//
// Threads:
// - process() runs on the audio thread (or an export thread) and takes no lock; the container guarantees through its
//   double-buffered lists that a clip being read is not destroyed.
// - setPlayMode() and setSeekPosition() run on the container's worker thread under the clip's lock.
// - Geometry, cue, hot-cue, loop, effect and repeat operations run on the GUI or a controller thread. Fields the
//   audio thread or the worker read (position, cuts, ratio, flags, the seek reader) are atomics.
// - The cache-item, generator and hotspot notifications arrive on cache and generator threads.
// - The delegates are bound and unbound by the container; a call in progress finishes before unbinding returns.
class TimelineItem : public DataReadSeekableAbs,
                     public cache::WaveformGeneratorNotification,
                     public cache::CacheNotification,
                     public cache::BeatGeneratorNotification
{
  public:
    static constexpr int kHotcueCount = 10;
    static constexpr int64_t kReaderWindowBytes = 158760;
    static constexpr int64_t kPlayLeadBytes = 39690;
    // How far the playing reader's window reaches past the play position: 1 s. The deck's worker moves the window
    // after every 0.1 s played, so at normal speed about 0.9 s of decoded audio always lies ahead: time for a block
    // that a loaded machine decodes late (a worker kept from the processor, a page-cache miss on a busy disk). A block
    // the reader still finds missing plays as silence; the audio thread never decodes.
    static constexpr int64_t kPlayAheadFrames = 44100;
    // How far the playing reader's window reaches behind the play position: 3 s. The worker moves the window after
    // every 0.1 s the deck moves, either way, so a deck scratched backward at 3x still has about a second of decoded
    // audio behind it, as one playing forward has ahead. The blocks behind are requested after those ahead (the
    // reader's focus), so that they never delay the audio after a jump.
    static constexpr int64_t kPlayBehindFrames = 3 * 44100;
    static constexpr int64_t kCueLeadFrames = 4961;

    enum PlayMode : int
    {
        kIdle = 0,
        kNear = 1,
        kPlaying = 2,
    };

    using SeekReadyDelegate = std::function<void(TimelineItem* item, bool all)>;
    using WaveformChangedDelegate = std::function<void(TimelineItem* item, int64_t position, int64_t frames)>;

    // Registers the clip's seekable face ("TimelineItem", type flags 1) with `connections` (the process's manager when
    // null) and takes the track's cache item from `cache` (the process's cache when null). A track the cache item
    // cannot open gives a clip without cache item, which plays silence ("Failed to create cacheItem" at the debug
    // level). Not on the audio thread: opening may read the track.
    TimelineItem(const String& path, int64_t position, int row, cache::CacheSystem* cache = nullptr,
                 ConnectionManager* connections = nullptr);
    // A new clip like `source` (owned by the caller): geometry, cue points, hot cues, effects with their automation
    // curves, anchors, repeat lengths, view flags, owner and flags; its own readers, no repeats. Tells the owner
    // itemCreated when there is one.
    [[nodiscard]] static TimelineItem* copyFrom(TimelineItem& source);
    // Releases every reader, removes the clip's repeats from their container and destroys them, unregisters from the
    // generators and the cache item and releases it, deletes the effects and the position wrapper, unregisters.
    ~TimelineItem() override;
    TimelineItem(const TimelineItem&) = delete;
    TimelineItem& operator=(const TimelineItem&) = delete;

    // Seekable face (audio thread): stores the clip's beat phase at the read's source position on its position
    // wrapper, then pulls the effect chain (or the wrapper). Silence without a play reader.
    int process(float* buffer, int bytes, int64_t position) noexcept override;

    // ---- geometry and state -----------------------------------------------------------------------------------
    [[nodiscard]] int64_t position() const noexcept { return position_.load(std::memory_order_relaxed); }
    // Unless `raw`, the owner quantises the value; a changed position marks the clip changed.
    void setPosition(int64_t position, bool raw);
    // As setPosition, through the owner's snapItemPosition with the view's arguments.
    void setPositionSnapped(int64_t position, bool raw, double a, double b);
    [[nodiscard]] int64_t snapPosition(int64_t position, double a, double b);
    [[nodiscard]] int row() const noexcept { return row_.load(std::memory_order_relaxed); }
    void setRow(int row) noexcept { row_.store(row, std::memory_order_relaxed); }
    [[nodiscard]] int64_t timelineStart() const noexcept;
    [[nodiscard]] int64_t timelineLength() const noexcept;
    [[nodiscard]] int64_t cutIn() const noexcept { return cutIn_.load(std::memory_order_relaxed); }
    [[nodiscard]] int64_t cutOut() const noexcept { return cutOut_.load(std::memory_order_relaxed); }
    // max(value, 0), then at most cut-out.
    void setCutIn(int64_t value);
    // At most the track's duration while the cache item has its decoder, then at least cut-in.
    void setCutOut(int64_t value);
    [[nodiscard]] double stretchRatio() const noexcept { return ratio_.load(std::memory_order_relaxed); }
    // Stores r (a ratio that is not a positive finite number is ignored), gives it to every clip effect as the time
    // scale of its automation and to the clip's position engine as its rate.
    void setStretchRatio(double ratio);
    [[nodiscard]] double effectiveRatio() const noexcept { return effectiveRatio_.load(std::memory_order_relaxed); }
    void setEffectiveRatio(double ratio) noexcept { effectiveRatio_.store(ratio, std::memory_order_relaxed); }
    [[nodiscard]] bool isChanged() const noexcept { return changed_.load(std::memory_order_relaxed); }
    void setChanged(bool changed) noexcept { changed_.store(changed, std::memory_order_relaxed); }
    [[nodiscard]] bool isReady() const noexcept { return ready_.load(std::memory_order_acquire); }
    [[nodiscard]] bool isPreview() const noexcept { return preview_.load(std::memory_order_acquire); }
    // Cleared with a ready notification pending: the owner hears itemReady when `notify` is set; pending is cleared.
    void setPreview(bool preview, bool notify);
    [[nodiscard]] const String& path() const noexcept { return path_; }
    [[nodiscard]] PositionWrapper* positionWrapper() const noexcept { return wrapper_; }
    [[nodiscard]] cache::CacheItem* getCacheItem() const noexcept { return cacheItem_; }
    // Whether the play reader holds the decoded block of source frame `frame` (it plays from there without a gap).
    // Not on the audio thread (takes the clip lock).
    [[nodiscard]] bool playReaderHolds(int64_t frame);
    // The same without waiting: false also while another thread holds the clip's lock (it may be placing the reader).
    [[nodiscard]] bool playReaderHoldsNow(int64_t frame);
    [[nodiscard]] const std::vector<fx::AudioEffectIf*>& effects() const noexcept { return effects_; }
    [[nodiscard]] int playMode() const noexcept { return playMode_.load(std::memory_order_relaxed); }
    [[nodiscard]] bool isSeekPending() const noexcept { return seekPending_.load(std::memory_order_acquire); }

    // The owner (borrowed). A pending ready notification is delivered to a new owner unless `suppress` is set or the
    // clip is a preview.
    void setOwner(TimelineItemRequest* owner, bool suppress);
    [[nodiscard]] TimelineItemRequest* owner() const noexcept { return owner_.load(std::memory_order_acquire); }
    // Forwarders to the owner; nothing (false) without one.
    void requestTempoSync(bool force);
    void notifyReady();
    void notifyCreated();
    void requestSnapToBeat();
    void requestTempoReset();
    [[nodiscard]] bool isAlignedToGrid();

    // ---- track facts (need the cache item) --------------------------------------------------------------------
    [[nodiscard]] int64_t sourceLength() const;
    [[nodiscard]] int64_t decodedLength() const;
    [[nodiscard]] int32_t channels() const noexcept { return channels_; }
    // The beat generator's tempo, else 44,100 x 60 / (second beat - first beat), else 0; a tempo outside 20-999 BPM
    // counts as none.
    [[nodiscard]] double bpm();
    // Artist " - " title.
    [[nodiscard]] String displayTitle() const;
    // Whether the decoder read a title tag (displayTitle is then not the file name).
    [[nodiscard]] bool hasTitleTag() const;
    // Take the cache item's "WAVE" / "BEAT" generator, keep it and listen to it; null when there is none.
    cache::GeneratorIf* fetchWaveformGenerator();
    cache::GeneratorIf* fetchBeatGenerator();
    [[nodiscard]] cache::GeneratorIf* waveformGenerator() const noexcept { return waveGenerator_.load(); }
    [[nodiscard]] cache::GeneratorIf* beatGenerator() const noexcept;
    // Starts the beat analysis when the track has no beats yet.
    void ensureBeatData();
    // The clip's beat phase at a source position (timeline frames); defaults without beats. Audio thread: no lock.
    [[nodiscard]] StreamInfo beatInfoAt(int64_t sourcePosition) const noexcept;

    // ---- cue points and hot cues (positions clip-relative, timeline frames) ------------------------------------
    // Clip scope (false) also writes the point to the track's cue data.
    void setCuePosition(int64_t position, bool timelineScope);
    [[nodiscard]] int64_t cuePosition(bool timelineScope) const;
    [[nodiscard]] bool hasCue(bool timelineScope) const;
    // Index 0 to 9; others are ignored (read as unset).
    void setHotcuePosition(int index, int64_t position, bool timelineScope);
    [[nodiscard]] int64_t hotcuePosition(int index, bool timelineScope) const;
    [[nodiscard]] bool hasHotcue(int index, bool timelineScope) const;
    void clearHotcue(int index, bool timelineScope);

    // ---- loop prefetch (clip-relative) ---------------------------------------------------------------------------
    void setLoopInReader(int64_t position);
    void setLoopOutReader(int64_t position);
    void setLoopRollReader(int64_t position, bool create);

    // ---- playing (worker thread, or any thread but the audio thread) --------------------------------------------
    // 0 idle (no play reader), 1 near (reader at cut-in or cut-out, medium priority), 2 playing (reader at the source
    // position, high priority). Also sets the track analysis' sub-priority and position hint.
    void setPlayMode(int mode, int64_t sourcePosition);
    // x != -1: places or moves the seek reader at x x r and marks the seek pending; returns false when no reader could
    // be made (nothing to wait for). -1: a pending seek is released (seek-ready delegate with all). Marks the clip
    // changed.
    bool setSeekPosition(int64_t position);

    // ---- effects (GUI thread) ----------------------------------------------------------------------------------
    // Creates the effect by registered name and appends it to the chain; null when the name is unknown or the effect
    // cannot join the chain. Every parameter is marked automated.
    fx::AudioEffectIf* addEffect(const String& name);
    void removeEffect(const String& name);
    [[nodiscard]] bool isParameterAutomated(const String& effect, const String& parameter);
    void setParameterAutomated(const String& effect, const String& parameter, bool automated);

    // ---- repeats (GUI thread) ------------------------------------------------------------------------------------
    // Makes or removes repeat clips left and right of this one in `container` until they cover the repeat lengths.
    // A clip of length 0 gets no repeats.
    void updateRepeats(TimelineContainer* container);
    void setLeftRepeatLength(int64_t length) noexcept { leftRepeatLength_ = length; }
    void setRightRepeatLength(int64_t length) noexcept { rightRepeatLength_ = length; }
    [[nodiscard]] int64_t leftRepeatLength() const noexcept { return leftRepeatLength_; }
    [[nodiscard]] int64_t rightRepeatLength() const noexcept { return rightRepeatLength_; }
    [[nodiscard]] const std::vector<TimelineItem*>& leftRepeats() const noexcept { return leftRepeats_; }
    [[nodiscard]] const std::vector<TimelineItem*>& rightRepeats() const noexcept { return rightRepeats_; }
    [[nodiscard]] TimelineItem* repeatSource() const noexcept { return repeatSource_; }

    // ---- view data ---------------------------------------------------------------------------------------------
    // Bytes the deck's timeline view keeps on the clip (it names them); all 0 at creation, copied by copyFrom. Any
    // thread. An index outside 0..kViewFlagCount-1 reads 0 and is not written.
    static constexpr int kViewFlagCount = 10;
    [[nodiscard]] uint8_t viewFlag(int index) const noexcept
    {
        return index >= 0 && index < kViewFlagCount ? viewFlags_[index].load(std::memory_order_relaxed) : 0;
    }
    void setViewFlag(int index, uint8_t value) noexcept
    {
        if (index >= 0 && index < kViewFlagCount)
            viewFlags_[index].store(value, std::memory_order_relaxed);
    }
    [[nodiscard]] DoubleBufferedVector<BeatGridAnchor>& beatGridAnchors() noexcept { return anchors_; }

    // ---- delegates (the container) -----------------------------------------------------------------------------
    void bindDelegates(SeekReadyDelegate seekReady, WaveformChangedDelegate waveformChanged);
    void unbindDelegates();

    // WaveformGeneratorNotification
    void waveformChanged(int64_t position, int64_t frames) override;
    // CacheNotification
    void analysisFinished() override;
    void analysisProgress(int64_t start, int64_t frames) override;
    void blockReady(cache::Hotspot* hotspot) override;
    void lengthKnown(cache::Hotspot* hotspot, int64_t* frames) override;
    void hotspotRemoved(cache::Hotspot* hotspot) override;
    // BeatGeneratorNotification
    void beatsChanged() override;

  private:
    struct CopyTag
    {
    };
    TimelineItem(CopyTag, TimelineItem& source);

    // Registration, the cache item, the wrapper; shared by both constructors. False without a cache item.
    bool attach();
    void copyEffects(TimelineItem& source);
    [[nodiscard]] cache::BeatGenerator* beats() const noexcept { return beatList_.load(std::memory_order_acquire); }
    void storeBeatGenerator(cache::GeneratorIf* generator) noexcept;
    // Byte windows of the readers for a source position.
    [[nodiscard]] int64_t cueWindowStart(double sourcePosition) const noexcept;
    [[nodiscard]] int64_t playWindowStart(double sourcePosition) const noexcept;
    // Places `slot` (made unscheduled, then positioned with a decode request) or moves it; false when none could be
    // made.
    // `focusBytes`: where the reader reads (Hotspot::setFocus); kNoFocus: the window's start.
    static constexpr int64_t kNoFocus = INT64_MIN; // Hotspot::kNoFocus
    bool placeReader(cache::Hotspot*& slot, int64_t startBytes, int priority, int64_t windowBytes = kReaderWindowBytes,
                     int64_t focusBytes = kNoFocus);
    // The playing reader's window: from kPlayBehindFrames before the source position (never before the stream's
    // start) to kPlayAheadFrames after it; the start and the length in bytes.
    [[nodiscard]] int64_t playingWindowStart(int64_t sourcePosition) const noexcept;
    [[nodiscard]] int64_t playingWindowBytes(int64_t sourcePosition) const noexcept;
    void releaseReader(cache::Hotspot*& slot);
    void placeCue(bool timelineScope, double sourcePosition);
    void placeHotcue(int index, int64_t position, bool timelineScope);
    void callSeekReady(bool all);
    void deliverReadyIfPending(TimelineItemRequest* owner);
    void releaseSeekReader();
    void dropRepeats();
    void updateRepeatSide(TimelineContainer* container, std::vector<TimelineItem*>& side, int64_t length, int sign);

    std::atomic<int> playMode_{kIdle};
    std::atomic<int64_t> position_;
    std::atomic<int> row_;
    String path_;
    std::atomic<bool> seekPending_{false};
    std::atomic<bool> ready_{false};
    cache::CacheItem* cacheItem_ = nullptr;
    cache::Hotspot* playReader_ = nullptr;             // clip lock
    std::atomic<cache::Hotspot*> seekReader_{nullptr}; // written under the clip lock
    cache::Hotspot* clipCueReader_ = nullptr;
    cache::Hotspot* clipHotcueReaders_[kHotcueCount] = {};
    cache::Hotspot* timelineCueReader_ = nullptr;
    cache::Hotspot* timelineHotcueReaders_[kHotcueCount] = {};
    cache::Hotspot* loopInReader_ = nullptr;
    cache::Hotspot* loopOutReader_ = nullptr;
    cache::Hotspot* loopRollReader_ = nullptr;
    double clipCuePoint_ = 0.0;     // source frames
    double timelineCuePoint_ = 0.0; // source frames
    int64_t clipHotcues_[kHotcueCount] = {};
    int64_t timelineHotcues_[kHotcueCount] = {};
    DoubleBufferedVector<BeatGridAnchor> anchors_;
    mutable os::thread::CriticalSection lock_;
    PositionWrapper* wrapper_ = nullptr;
    std::atomic<cache::GeneratorIf*> beatGenerator_{nullptr};
    std::atomic<cache::BeatGenerator*> beatList_{nullptr}; // the beat generator as the audio thread reads it
    std::atomic<cache::GeneratorIf*> waveGenerator_{nullptr};
    std::atomic<bool> beatListening_{false};
    std::atomic<bool> waveListening_{false};
    std::atomic<int64_t> cutIn_{0};
    std::atomic<int64_t> cutOut_{0};
    std::atomic<double> effectiveRatio_{1.0};
    std::atomic<double> ratio_{1.0};
    std::vector<TimelineItem*> leftRepeats_;
    std::vector<TimelineItem*> rightRepeats_;
    TimelineItem* repeatSource_ = nullptr;
    TimelineContainer* repeatContainer_ = nullptr;
    int64_t leftRepeatLength_ = 0;
    int64_t rightRepeatLength_ = 0;
    std::atomic<uint8_t> viewFlags_[kViewFlagCount] = {};
    std::atomic<TimelineItemRequest*> owner_{nullptr};
    std::atomic<bool> preview_{false};
    std::atomic<bool> readyPending_{false};
    std::vector<fx::AudioEffectIf*> effects_;
    std::map<String, bool> automated_;
    std::atomic<bool> changed_{true};
    os::thread::CriticalSection delegateLock_;
    SeekReadyDelegate seekReady_;             // delegate lock
    WaveformChangedDelegate waveformChanged_; // delegate lock

    cache::CacheSystem* cache_;
    ConnectionManager* connections_;
    int32_t channels_ = 2;
};

} // namespace engine::timeline
