/*
 * Turns a stretch of a cached track into audio a deck can read, and keeps the audio near likely
 * jump targets decoded ahead. The audio thread enters through process(), which takes no clip lock
 * and pulls data through the effects and the position wrapper from the play reader. The worker
 * moves the play and seek readers under the clip lock, and the cache answers on its own threads
 * through the notifications at the end. Those reach the container through delegates guarded by
 * their own lock, and the deck through the atomic owner pointer.
 */
#include "engine/timeline/TimelineItem.h"

#include "engine/ConnectionManager.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/cache/Block.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/CachePriority.h"
#include "engine/cache/CacheSystem.h"
#include "engine/cache/Hotspot.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/timeline/PositionWrapper.h"
#include "engine/timeline/TimelineItemRequest.h"
#include "os/file/LogFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine::timeline
{

using os::thread::ScopedCriticalSection;

TimelineItem::TimelineItem(const String& path, int64_t position, int row, cache::CacheSystem* cache,
                           ConnectionManager* connections)
    : position_(position)
    , row_(row)
    , path_(path)
    , cache_(cache != nullptr ? cache : cache::CacheSystem::instance())
    , connections_(connections != nullptr ? connections : ConnectionManager::instance())
{
    // Without a cache item the clip keeps cut-out 0, so its timeline length is 0 and later calls
    // find cacheItem_ and wrapper_ null.
    if (!attach())
        return;
    cutOut_.store(cacheItem_->durationSamples(), std::memory_order_relaxed);
    // The track's stored points become the clip's cue and hot cues (at ratio 1 a clip point is the source point);
    // they are already the track's, so they are not written back.
    if (cacheItem_->isCuePointSet())
        placeCue(false, static_cast<double>(cacheItem_->cuePoint()));
    for (int i = 0; i < kHotcueCount; ++i) {
        if (cacheItem_->isHotcueSet(i))
            placeHotcue(i, cacheItem_->hotcuePoint(i), false);
    }
    // Last: an item whose analysis has finished calls analysisFinished at once, on this thread.
    cacheItem_->addNotification(this);
}

// The clip registers before anything can fail, so the destructor can unregister it in either case.
// On failure wrapper_ stays null, which process() takes as silence.
bool TimelineItem::attach()
{
    connections_->registerSeekableItem(this, this, true, true, "TimelineItem", 1, 2, 2);
    cacheItem_ = cache_->acquireCacheItem(path_);
    if (cacheItem_ != nullptr && !cacheItem_->open()) {
        // The member is cleared before the release because the rest of the class reads a null
        // cacheItem_ as "no track".
        cache::CacheItem* failed = cacheItem_;
        cacheItem_ = nullptr;
        cache_->releaseCacheItem(&failed);
    }
    if (cacheItem_ == nullptr) {
        debugMessage("", "Failed to create cacheItem");
        return false;
    }
    channels_ = std::max(1, cacheItem_->channels());
    // Known now, so that no notification (which runs under the cache item's locks) has to look it up.
    storeBeatGenerator(cacheItem_->generatorByName("BEAT"));
    wrapper_ = new PositionWrapper(PCM_FLOAT, channels_, connections_);
    connections_->connectSeekable(&wrapper_->seekableFace(), this);
    return true;
}

// Tears down from the outside in: readers, repeats, listeners, the cache item, effects, the
// wrapper, then the registration. Readers must go while cacheItem_ is still set, since
// releaseReader() needs it to destroy them.
TimelineItem::~TimelineItem()
{
    if (cacheItem_ != nullptr) {
        releaseReader(loopInReader_);
        releaseReader(loopOutReader_);
        releaseReader(loopRollReader_);
        releaseReader(clipCueReader_);
        releaseReader(timelineCueReader_);
        for (int i = 0; i < kHotcueCount; ++i) {
            releaseReader(clipHotcueReaders_[i]);
            releaseReader(timelineHotcueReaders_[i]);
        }
        {
            ScopedCriticalSection guard(lock_);
            // A container still waiting for this clip's seek audio is told to stop waiting before
            // the reader disappears.
            if (seekPending_.load())
                callSeekReady(true);
            releaseSeekReader();
            if (playReader_ != nullptr) {
                // The wrapper lets go of the reader first, so that it never holds a pointer to a
                // destroyed one.
                wrapper_->setReader(nullptr);
                releaseReader(playReader_);
            }
        }
    }
    dropRepeats();
    if (cacheItem_ != nullptr) {
        if (waveListening_.load()) {
            if (auto* wave = dynamic_cast<cache::WaveformGeneratorA*>(waveGenerator_.load()))
                wave->removeNotification(this);
        }
        if (beatListening_.load()) {
            if (cache::BeatGenerator* beat = beats())
                beat->removeNotification(this);
        }
        cacheItem_->removeNotification(this);
        cache_->releaseCacheItem(&cacheItem_);
    }
    // Effects are owned by every clip, repeats included (a repeat's effects would otherwise be lost).
    for (auto it = effects_.rbegin(); it != effects_.rend(); ++it) {
        // An effect that is also a seekable node has to leave the read chain before it is deleted,
        // or the chain would keep a dangling link.
        if (auto* node = dynamic_cast<DataReadSeekableAbs*>(*it))
            connections_->unlinkSeekableFromChain(node);
        delete *it;
    }
    effects_.clear();
    if (wrapper_ != nullptr) {
        connections_->disconnectSeekable(&wrapper_->seekableFace(), this);
        delete wrapper_;
        wrapper_ = nullptr;
    }
    connections_->unregisterSeekableItem(this);
}

// ---- seekable face ----------------------------------------------------------------------------------------------

int TimelineItem::process(float* buffer, int bytes, int64_t position) noexcept
{
    // Reports the full byte count, so the caller gets a complete buffer of silence instead of a
    // short read.
    if (wrapper_ == nullptr) {
        if (bytes > 0)
            std::memset(buffer, 0, static_cast<size_t>(bytes));
        return bytes;
    }
    // The read position already includes cut-in / r, so multiplying by r gives the source frame.
    // With cut-in 500 and r 1.25, the read 100 frames into the clip comes at 400 + 100 = 500, and
    // 500 x 1.25 = 625, which is 125 source frames past the cut-in.
    const double ratio = stretchRatio();
    StreamInfo info = beatInfoAt(static_cast<int64_t>(static_cast<double>(position) * ratio));
    info.setPosition(position);
    wrapper_->seekableFace().setStreamInfo(info);
    return DataReadSeekableAbs::read(buffer, bytes, position);
}

// ---- geometry -----------------------------------------------------------------------------------------------------

void TimelineItem::setPosition(int64_t position, bool raw)
{
    // The owner is loaded once into a local, because another thread may replace it between the
    // null test and the call.
    TimelineItemRequest* owner = this->owner();
    if (!raw && owner != nullptr)
        position = owner->quantizeItemPosition(this, position);
    // exchange() returns the old value, so setting the same position again does not mark the clip
    // changed.
    if (position_.exchange(position) != position)
        changed_.store(true);
}

void TimelineItem::setPositionSnapped(int64_t position, bool raw, double a, double b)
{
    TimelineItemRequest* owner = this->owner();
    if (!raw && owner != nullptr)
        position = owner->snapItemPosition(this, position, a, b);
    if (position_.exchange(position) != position)
        changed_.store(true);
}

int64_t TimelineItem::snapPosition(int64_t position, double a, double b)
{
    TimelineItemRequest* owner = this->owner();
    return owner != nullptr ? owner->snapPosition(position, a, b) : position;
}

int64_t TimelineItem::timelineStart() const noexcept
{
    const double p = static_cast<double>(position());
    return static_cast<int64_t>(p + static_cast<double>(cutIn()) / stretchRatio());
}

// Subtracts two truncated ends instead of truncating the difference, so that start + length lands
// exactly on the truncated end. At p 0, r 1.5 and cuts 100 and 200 the ends are 66 and 133, giving
// 67; truncating 66.67 would give 66 and end the clip a frame early.
int64_t TimelineItem::timelineLength() const noexcept
{
    const double p = static_cast<double>(position());
    const double r = stretchRatio();
    return static_cast<int64_t>(static_cast<double>(cutOut()) / r + p) -
           static_cast<int64_t>(static_cast<double>(cutIn()) / r + p);
}

// The limit is the current cut-out, so the order of calls matters when both cuts move later. Going
// from 0..1000 to 2000..3000, setting cut-in first would stop it at 1000; set cut-out first.
void TimelineItem::setCutIn(int64_t value)
{
    cutIn_.store(std::min(std::max<int64_t>(value, 0), cutOut()));
}

void TimelineItem::setCutOut(int64_t value)
{
    if (cacheItem_ != nullptr && cacheItem_->hasDecoder())
        value = std::min(value, cacheItem_->durationSamples());
    cutOut_.store(std::max(value, cutIn()));
}

void TimelineItem::setStretchRatio(double ratio)
{
    // Written as a negated comparison so that NaN is rejected too. The ratio is a divisor in the
    // timeline geometry, so zero must never be stored.
    if (!(ratio > 0.0) || !std::isfinite(ratio))
        return;
    ratio_.store(ratio);
    for (fx::AudioEffectIf* effect : effects_) {
        std::vector<EffectParameter> parameters;
        effect->getParameters(parameters);
        for (const EffectParameter& parameter : parameters)
            effect->setAutomationTimeScale(parameter, ratio);
    }
    if (wrapper_ != nullptr)
        wrapper_->engine().setRate(ratio);
}

// ---- owner --------------------------------------------------------------------------------------------------------

void TimelineItem::deliverReadyIfPending(TimelineItemRequest* owner)
{
    // Owner and preview are tested before the exchange, so a notice that cannot be delivered yet
    // stays pending. The exchange lets only one of several competing threads deliver it.
    if (owner != nullptr && !isPreview() && readyPending_.exchange(false))
        owner->itemReady(this);
}

void TimelineItem::setPreview(bool preview, bool notify)
{
    preview_.store(preview);
    if (preview)
        return;
    if (notify)
        deliverReadyIfPending(owner());
    else
        readyPending_.store(false);
}

void TimelineItem::setOwner(TimelineItemRequest* owner, bool suppress)
{
    // Stored before the delivery. With `suppress` the pending notice is kept, and a later
    // setOwner() or setPreview() can still deliver it.
    owner_.store(owner);
    if (!suppress)
        deliverReadyIfPending(owner);
}

void TimelineItem::requestTempoSync(bool force)
{
    if (TimelineItemRequest* owner = this->owner())
        owner->syncItemTempo(this, force);
}

void TimelineItem::notifyReady()
{
    // Tells the owner unconditionally; the pending flag is neither tested nor cleared.
    if (TimelineItemRequest* owner = this->owner())
        owner->itemReady(this);
}

void TimelineItem::notifyCreated()
{
    if (TimelineItemRequest* owner = this->owner())
        owner->itemCreated(this);
}

void TimelineItem::requestSnapToBeat()
{
    if (TimelineItemRequest* owner = this->owner())
        owner->snapItemToBeat(this);
}

void TimelineItem::requestTempoReset()
{
    if (TimelineItemRequest* owner = this->owner())
        owner->resetItemTempo(this);
}

bool TimelineItem::isAlignedToGrid()
{
    TimelineItemRequest* owner = this->owner();
    return owner != nullptr && owner->isItemOnGrid(this);
}

// ---- readers ------------------------------------------------------------------------------------------------------

int64_t TimelineItem::cueWindowStart(double sourcePosition) const noexcept
{
    // Four bytes per float sample. For stereo at source frame 44,100 this is 2 x (44,100 - 4,961)
    // x 4 = 313,112; a point before frame 4,961 would go negative and is held at 0.
    const double bytes = channels_ * (sourcePosition - static_cast<double>(kCueLeadFrames)) * 4.0;
    return std::max<int64_t>(0, static_cast<int64_t>(bytes));
}

int64_t TimelineItem::playWindowStart(double sourcePosition) const noexcept
{
    // The lead is fixed in bytes, so its length in frames depends on the channels: 4,961.25 for
    // stereo, 9,922.5 for mono.
    const double bytes = sourcePosition * channels_ * 4.0 - static_cast<double>(kPlayLeadBytes);
    return std::max<int64_t>(0, static_cast<int64_t>(bytes));
}

int64_t TimelineItem::playingWindowStart(int64_t sourcePosition) const noexcept
{
    return std::max<int64_t>(0, (sourcePosition - kPlayBehindFrames) * channels_ * 4);
}

int64_t TimelineItem::playingWindowBytes(int64_t sourcePosition) const noexcept
{
    // Measured from the clamped start, so the window is shorter near the beginning of the track.
    // In stereo, frame 0 gives 352,800 bytes (1 s at 44.1 kHz), frame 200,000 gives 1,411,200 (4
    // s).
    return (sourcePosition + kPlayAheadFrames) * channels_ * 4 - playingWindowStart(sourcePosition);
}

bool TimelineItem::placeReader(cache::Hotspot*& slot, int64_t startBytes, int priority, int64_t windowBytes,
                               int64_t focusBytes)
{
    static_assert(kNoFocus == cache::Hotspot::kNoFocus);
    if (cacheItem_ == nullptr)
        return false;
    if (slot == nullptr) {
        // Made without a decode request, so that the slot holds the reader before its first blockReady can arrive.
        slot = cacheItem_->createHotspot(startBytes, windowBytes, priority, false, 0);
        if (slot == nullptr)
            return false;
    } else {
        if (slot->priority() != priority)
            slot->setPriority(priority);
        if (slot->window() != windowBytes)
            slot->setWindow(windowBytes, false);
    }
    // Priority, window and focus are settled before setPosition(), whose decode request should
    // already work with them.
    slot->setFocus(focusBytes);
    slot->setPosition(startBytes, true);
    return true;
}

void TimelineItem::releaseReader(cache::Hotspot*& slot)
{
    if (slot != nullptr && cacheItem_ != nullptr)
        cacheItem_->destroyHotspot(&slot);
    slot = nullptr;
}

// Caller holds the clip lock.
void TimelineItem::releaseSeekReader()
{
    cache::Hotspot* reader = seekReader_.load();
    if (reader == nullptr)
        return;
    // The pointer stays set while the cache removes the reader, so that its hotspotRemoved is recognised.
    releaseReader(reader);
    seekReader_.store(nullptr);
    seekPending_.store(false);
}

void TimelineItem::setPlayMode(int mode, int64_t sourcePosition)
{
    ScopedCriticalSection guard(lock_);
    playMode_.store(mode);
    if (cacheItem_ == nullptr)
        return;
    if (mode == kIdle) {
        cacheItem_->setPriority(cache::kPriorityLow, 0);
        if (playReader_ != nullptr) {
            wrapper_->setReader(nullptr);
            releaseReader(playReader_);
        }
        return;
    }
    // Remembered so that the wrapper is told only when a reader was newly made; moving an existing
    // one keeps the pointer.
    cache::Hotspot* before = playReader_;
    if (mode == kNear) {
        cacheItem_->setPriority(cache::kPriorityLow, 0);
        // The clip is near but not under the play position, so it is prepared at the edge playback
        // would enter by: cut-in when the position lies before it, otherwise cut-out, for a deck
        // moving backward.
        const int64_t target = sourcePosition < cutIn() ? cutIn() : cutOut();
        placeReader(playReader_, playWindowStart(static_cast<double>(target)), cache::kPriorityMedium,
                    kReaderWindowBytes, target * channels_ * 4);
    } else {
        cacheItem_->setPriority(cache::kPriorityHigh, sourcePosition);
        placeReader(playReader_, playingWindowStart(sourcePosition), cache::kPriorityHigh,
                    playingWindowBytes(sourcePosition), sourcePosition * channels_ * 4);
    }
    if (playReader_ != before)
        wrapper_->setReader(playReader_);
}

bool TimelineItem::playReaderHolds(int64_t frame)
{
    ScopedCriticalSection guard(lock_);
    if (playReader_ == nullptr)
        return false;
    const int64_t size = cache::Block::standardSize();
    const int64_t byte = frame * channels_ * 4;
    // Rounds down to a block start for negative offsets as well, where C++ division rounds towards
    // zero. With a size of 1,000, byte -1 gives -1,000 and not 0.
    const int64_t start = (byte >= 0 ? byte / size : (byte - size + 1) / size) * size;
    const std::vector<int64_t> starts = playReader_->mappedStarts();
    return std::find(starts.begin(), starts.end(), start) != starts.end();
}

bool TimelineItem::playReaderHoldsNow(int64_t frame)
{
    // A busy lock counts as "not held". The worker's start check simply asks again at its next
    // poll, so it need not block here.
    if (!lock_.tryEnter())
        return false;
    const bool held = playReader_ != nullptr && playReader_->holdsFrame(frame);
    lock_.leave();
    return held;
}

bool TimelineItem::setSeekPosition(int64_t position)
{
    ScopedCriticalSection guard(lock_);
    changed_.store(true);
    if (position == -1) {
        if (seekReader_.load() != nullptr) {
            // The waiting side is released while the reader still exists; releaseSeekReader() then
            // clears both pointer and pending flag.
            callSeekReady(true);
            releaseSeekReader();
        }
        seekPending_.store(false);
        return false;
    }
    if (cacheItem_ == nullptr)
        return false;
    // `position` is clip-relative in timeline frames, hence the ratio. At r 1.25, 8,000 becomes
    // source frame 10,000, and in stereo the window starts at 80,000 - 39,690 = 40,310.
    const int64_t start = playWindowStart(static_cast<double>(position) * stretchRatio());
    cache::Hotspot* reader = seekReader_.load();
    if (reader == nullptr) {
        reader = cacheItem_->createHotspot(start, kReaderWindowBytes, cache::kPriorityMedium, false, 0);
        if (reader == nullptr) {
            seekPending_.store(false);
            return false;
        }
        // The pointer and the pending flag are both set before the decode request below, because
        // blockReady() can arrive on another thread at once and recognises the reader by this
        // pointer.
        seekReader_.store(reader);
    } else if (reader->priority() != cache::kPriorityMedium) {
        reader->setPriority(cache::kPriorityMedium);
    }
    seekPending_.store(true);
    reader->setPosition(start, true); // its decode step reports blockReady, also when nothing is missing
    return true;
}

// ---- delegates ----------------------------------------------------------------------------------------------------

void TimelineItem::bindDelegates(SeekReadyDelegate seekReady, WaveformChangedDelegate waveformChanged)
{
    ScopedCriticalSection guard(delegateLock_);
    seekReady_ = std::move(seekReady);
    waveformChanged_ = std::move(waveformChanged);
}

void TimelineItem::unbindDelegates()
{
    // Taking the lock waits for a delegate call in progress, so the bound target may be destroyed
    // once this returns.
    ScopedCriticalSection guard(delegateLock_);
    seekReady_ = nullptr;
    waveformChanged_ = nullptr;
}

void TimelineItem::callSeekReady(bool all)
{
    // The delegate runs with this lock held, and on some paths with the clip lock too, so it must
    // not wait for a thread that needs either.
    ScopedCriticalSection guard(delegateLock_);
    if (seekReady_)
        seekReady_(this, all);
}

// ---- notifications ------------------------------------------------------------------------------------------------

void TimelineItem::waveformChanged(int64_t position, int64_t frames)
{
    ScopedCriticalSection guard(delegateLock_);
    if (waveformChanged_)
        waveformChanged_(this, position, frames);
}

void TimelineItem::analysisFinished()
{
    ready_.store(true, std::memory_order_release);
    // Set before the delivery attempt, so that without an owner, or during a preview, the notice
    // waits for setOwner() or setPreview().
    readyPending_.store(true);
    deliverReadyIfPending(owner());
}

void TimelineItem::analysisProgress(int64_t start, int64_t frames)
{
    if (TimelineItemRequest* owner = this->owner())
        owner->refreshItem(this, start, frames);
}

void TimelineItem::blockReady(cache::Hotspot* hotspot)
{
    // Other readers only prefetch, so their blocks are ignored. The atomic is read without the
    // clip lock, which the worker holds while it calls into the cache.
    if (hotspot != nullptr && hotspot == seekReader_.load())
        callSeekReady(false);
}

void TimelineItem::lengthKnown(cache::Hotspot* /*hotspot*/, int64_t* frames)
{
    if (frames == nullptr)
        return;
    int64_t current = cutOut();
    // Only ever shortens the clip, and never below cut-in. With cut-out 1,000 and a reported
    // length of 900 the result is 900, or 950 if cut-in is 950. A failed exchange reloads
    // `current`, so a cut-out changed meanwhile is compared afresh.
    while (*frames < current && !cutOut_.compare_exchange_weak(current, std::max(*frames, cutIn()))) {
    }
}

void TimelineItem::hotspotRemoved(cache::Hotspot* hotspot)
{
    // The audio waited for will not come from a removed reader, so the wait is ended with `all`
    // set.
    if (hotspot != nullptr && hotspot == seekReader_.load())
        callSeekReady(true);
}

void TimelineItem::beatsChanged()
{
    // New beats can affect the view anywhere on the track, so the whole length is reported;
    // without a cache item the count is 0, which the view callback reads as "anywhere".
    waveformChanged(0, cacheItem_ != nullptr ? cacheItem_->durationSamples() : 0);
}

} // namespace engine::timeline
