#include "engine/cache/Hotspot.h"

#include "engine/ReadMissCounter.h"
#include "engine/cache/Block.h"
#include "engine/cache/BlockMap.h"
#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/HotspotNotificationIf.h"
#include "os/file/LogFile.h"
#include "os/thread/AudioThreadScope.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace engine::cache
{

using os::thread::ScopedCriticalSection;

namespace
{

int64_t floorDiv(int64_t value, int64_t divisor) noexcept
{
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && value < 0) ? quotient - 1 : quotient;
}

int64_t ceilDiv(int64_t value, int64_t divisor) noexcept
{
    return -floorDiv(-value, divisor);
}

void cpuRelax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

} // namespace

Hotspot::Hotspot(const String& path, HotspotNotificationIf* owner, int priority, int subPriority)
    : Hotspot(path, owner, priority, subPriority, *BlockSourceRegistry::instance())
{}

Hotspot::Hotspot(const String& path, HotspotNotificationIf* owner, int priority, int subPriority,
                 BlockSourceRegistry& registry)
    : priority_(priority)
    , subPriority_(subPriority)
    , path_(path)
    , registry_(&registry)
    , blockBytes_(Block::standardSize())
    , owner_(owner)
{
    BlockSource* source = registry.acquire(path);
    const int32_t channels = source->openDecoder() ? source->channels() : 0;
    // A frame must never straddle two blocks: a channel count that does not divide a block's samples (8 channels)
    // would shift every other block by half a frame.
    if (channels <= 0 || Block::kSamples % channels != 0) {
        registry.release(source);
        errorText_ = String("Hotspot could not create decoder");
        log_message("", "%s: %s", errorText_.c_str(), path_.c_str());
        return;
    }
    source_ = source;
    channels_ = channels;
    // Reports made before this hotspot existed are the stream's facts at opening, not news.
    const DecoderReports reports = source->reports();
    lengthSerial_.store(reports.lengthSerial, std::memory_order_relaxed);
    durationSerial_.store(reports.durationSerial, std::memory_order_relaxed);
    current_.store(new BlockMap(), std::memory_order_release);
}

Hotspot::~Hotspot()
{
    if (source_ != nullptr) {
        beginDecoderUse();
        BlockMap* map = current_.exchange(nullptr, std::memory_order_acq_rel);
        if (map != nullptr) {
            for (const BlockMap::Entry& entry : map->entries())
                source_->releaseBlock(entry.block);
            delete map;
        }
        registry_->release(source_);
        source_ = nullptr;
        endDecoderUse();
    }
    ScopedCriticalSection guard(requestLock_);
    requests_.clear();
}

int Hotspot::read(float* buffer, int bytes, int64_t position) noexcept
{
    if (buffer == nullptr || bytes <= 0)
        return 0;
    auto* out = reinterpret_cast<uint8_t*>(buffer);
    if (source_ == nullptr) {
        std::memset(out, 0, static_cast<size_t>(bytes));
        return 0;
    }

    // Entering before loading the map, both sequentially consistent: a publisher that swapped the map and then sees
    // no reader knows that every later reader loads the new map.
    readers_.fetch_add(1, std::memory_order_seq_cst);
    const BlockMap* map = current_.load(std::memory_order_seq_cst);

    const int64_t size = blockBytes_;
    const bool high = priority_.load(std::memory_order_relaxed) == kPriorityHigh;
    // The audio thread never decodes: it leaves missing blocks to the urgent sink.
    const bool decodeHere = high && !os::thread::isAudioThread();
    int64_t p = position * channels_ * 4;
    int64_t start = floorDiv(p, size) * size;
    int64_t copied = 0;
    int64_t served = 0;
    bool decoding = false;
    bool missed = false;
    int64_t missStart = 0;
    DecoderReports reports;
    while (copied < bytes) {
        const int64_t n = std::min<int64_t>(bytes - copied, start + size - p);
        const auto offset = static_cast<int>(p - start);
        if (const Block* block = map->find(start)) {
            block->read(out + copied, static_cast<int>(n), offset);
            served += n;
        } else if (!high) {
            break;
        } else if (!decodeHere) {
            if (!missed) {
                missed = true;
                missStart = HighResolutionTimestamp::now().counter;
            }
            std::memset(out + copied, 0, static_cast<size_t>(n));
            (void)markUrgent(start);
        } else {
            if (!decoding) {
                beginDecoderUse();
                decoding = true;
            }
            // Decoded here, on the reading thread, ahead of the workers; the block goes straight back to the
            // source (the window's copy comes from the workers, which find it on the free list).
            Block* block = source_->getBlock(start, size, true, true, &reports);
            if (block == nullptr)
                break;
            block->read(out + copied, static_cast<int>(n), offset);
            source_->releaseBlock(block);
            served += n;
        }
        p += n;
        copied += n;
        start += size;
    }
    if (copied < bytes)
        std::memset(out + copied, 0, static_cast<size_t>(bytes - copied));
    readers_.fetch_sub(1, std::memory_order_seq_cst);

    if (missed) {
        handOverUrgent();
        ReadMissCounter::note(static_cast<uint64_t>(HighResolutionTimestamp::now().counter - missStart));
    }
    // After leaving the map: an owner that hears of a new length may move this hotspot.
    if (decoding) {
        absorbReports(reports);
        endDecoderUse();
    }
    return static_cast<int>(served);
}

void Hotspot::setPosition(int64_t bytes, bool reschedule)
{
    position_.store(bytes, std::memory_order_relaxed);
    if (reschedule)
        reposition();
}

void Hotspot::setWindow(int64_t bytes, bool reschedule)
{
    window_.store(bytes, std::memory_order_relaxed);
    if (reschedule)
        reposition();
}

void Hotspot::reposition()
{
    if (source_ == nullptr)
        return;
    {
        ScopedCriticalSection guard(requestLock_);
        requests_.clear();
    }
    const int64_t size = blockBytes_;
    const int64_t position = position_.load(std::memory_order_relaxed);
    const int64_t end = position + window_.load(std::memory_order_relaxed);
    DecoderReports reports;
    bool adopted = false;
    beginDecoderUse(); // reports that came with adopted blocks reach the owner once the map is published
    rebuildMap([&](BlockMap& next) {
        // Keep the block holding the window's first byte and those starting inside the window.
        const int64_t first = floorDiv(position, size) * size;
        const int64_t last = ceilDiv(end, size) * size;
        next.dropIf([&](const BlockMap::Entry& entry) {
            if (entry.start == first || (entry.start >= first && entry.start < last))
                return false;
            // The published map still holds a reference, so this one is never the last.
            if (entry.block->releaseReference() == 0)
                log_message("", "Hotspot: Should never happen!");
            return true;
        });
        // Blocks the path holds decoded already (another reader's, or released and not reused yet) join the map
        // now, without a decode, over the range the pruning keeps: a play reader moved to a prepared seek target
        // finds the target's audio at once.
        for (int64_t at = first; at == first || at < last; at += size) {
            if (next.contains(at))
                continue;
            if (Block* block = source_->getBlock(at, size, false, false, &reports)) {
                next.insert(at, block);
                adopted = true;
                noteDecoded(at, at + size); // new to this reader: a read before it found the block missing
            }
        }
        // From the block the owner reads on to the window's end, then back from there to the window's start.
        const int64_t firstBlock = floorDiv(position, size);
        const int64_t lastBlock = floorDiv(end, size);
        const int64_t focus = focus_.load(std::memory_order_relaxed);
        const int64_t from = focus == kNoFocus ? firstBlock : std::clamp(floorDiv(focus, size), firstBlock, lastBlock);
        const auto request = [&](int64_t k) {
            if (!next.contains(k * size))
                requests_.push_back(DecodeRequest{k * size, size});
        };
        ScopedCriticalSection guard(requestLock_);
        for (int64_t k = from; k <= lastBlock; ++k)
            request(k);
        for (int64_t k = from - 1; k >= firstBlock; --k)
            request(k);
    });
    // Before the owner hears of the requests: once it has, a worker may run the step and remove the hotspot.
    if (adopted)
        absorbReports(reports);
    endDecoderUse();
    ScopedCriticalSection guard(notificationLock_);
    if (HotspotNotificationIf* owner = owner_.load(std::memory_order_acquire))
        owner->requestDecoding(this);
}

template <class Edit> void Hotspot::rebuildMap(Edit&& edit)
{
    mapBuildLock_.enter();
    auto* next = new BlockMap(*current_.load(std::memory_order_acquire));
    for (const BlockMap::Entry& entry : next->entries())
        entry.block->addReference();
    edit(*next);
    publishAndLeave(next);
}

void Hotspot::publishAndLeave(BlockMap* next)
{
    BlockMap* old = current_.exchange(next, std::memory_order_seq_cst);
    waitForReaders();
    mapBuildLock_.leave();
    beginDecoderUse();
    for (const BlockMap::Entry& entry : old->entries())
        source_->releaseBlock(entry.block);
    endDecoderUse();
    delete old;
}

void Hotspot::waitForReaders() const noexcept
{
    // A reader copies a period from memory and leaves within microseconds, unless it decodes a missing block or
    // its thread was preempted: spin briefly, then give the processor away instead of burning it.
    for (int round = 0; readers_.load(std::memory_order_seq_cst) != 0; ++round) {
        if (round < 64)
            cpuRelax();
        else if (round < 256)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

bool Hotspot::takeRequest(DecodeRequest& request)
{
    ScopedCriticalSection guard(requestLock_);
    if (requests_.empty())
        return false;
    request = requests_.front();
    requests_.pop_front();
    return true;
}

bool Hotspot::hasPendingRequests()
{
    ScopedCriticalSection guard(requestLock_);
    return !requests_.empty();
}

void Hotspot::decodePending()
{
    DecodeRequest request;
    bool have = source_ != nullptr && takeRequest(request);
    while (have) {
        beginDecoderUse();
        DecoderReports reports;
        Block* block = source_->getBlock(request.start, request.size, true, false, &reports);
        absorbReports(reports);
        endDecoderUse();
        if (block != nullptr) {
            publishBlock(block);
            noteDecoded(request.start, request.start + request.size);
        }
        // Medium and low priority: one block per step, so that the scheduler can interleave many readers.
        if (priority_.load(std::memory_order_relaxed) != kPriorityHigh)
            break;
        have = takeRequest(request);
    }
    notifyOwner();
}

void Hotspot::noteDecoded(int64_t start, int64_t end)
{
    ScopedCriticalSection guard(decodedLock_);
    if (decodedStart_ == decodedEnd_) {
        decodedStart_ = start;
        decodedEnd_ = end;
        return;
    }
    decodedStart_ = std::min(decodedStart_, start);
    decodedEnd_ = std::max(decodedEnd_, end);
}

void Hotspot::takeDecodedRange(int64_t& start, int64_t& end)
{
    ScopedCriticalSection guard(decodedLock_);
    start = decodedStart_;
    end = decodedEnd_;
    decodedStart_ = 0;
    decodedEnd_ = 0;
}

void Hotspot::publishBlock(Block* block)
{
    rebuildMap([&](BlockMap& next) {
        if (next.contains(block->start()))
            source_->releaseBlock(block); // the reference just taken; the map holds its own
        else
            next.insert(block->start(), block);
    });
}

void Hotspot::notifyOwner()
{
    ScopedCriticalSection guard(notificationLock_);
    HotspotNotificationIf* owner = owner_.load(std::memory_order_acquire);
    if (owner == nullptr)
        return;
    if (hasPendingRequests())
        owner->requestDecoding(this);
    else
        owner->blockReady(this);
}

bool Hotspot::holdsFrame(int64_t frame) noexcept
{
    if (source_ == nullptr)
        return false;
    // Entered as read() enters: a publisher waits for this reader before it frees the map.
    readers_.fetch_add(1, std::memory_order_seq_cst);
    const BlockMap* map = current_.load(std::memory_order_seq_cst);
    const bool held =
        map != nullptr && map->find(floorDiv(frame * channels_ * 4, blockBytes_) * blockBytes_) != nullptr;
    readers_.fetch_sub(1, std::memory_order_seq_cst);
    return held;
}

std::vector<int64_t> Hotspot::mappedStarts()
{
    std::vector<int64_t> starts;
    ScopedCriticalSection guard(mapBuildLock_);
    if (const BlockMap* map = current_.load(std::memory_order_acquire)) {
        for (const BlockMap::Entry& entry : map->entries())
            starts.push_back(entry.start);
    }
    return starts;
}

std::vector<DecodeRequest> Hotspot::pendingRequests()
{
    ScopedCriticalSection guard(requestLock_);
    return {requests_.begin(), requests_.end()};
}

void Hotspot::lengthChanged(int64_t frames)
{
    {
        ScopedCriticalSection guard(reportLock_);
        pendingLength_ = frames;
        lengthPending_ = true;
        reportsPending_.store(true, std::memory_order_seq_cst);
    }
    if (decoderUse_.load(std::memory_order_seq_cst) == 0)
        deliverPendingReports();
}

void Hotspot::durationChanged(int64_t frames)
{
    {
        ScopedCriticalSection guard(reportLock_);
        pendingDuration_ = frames;
        durationPending_ = true;
        reportsPending_.store(true, std::memory_order_seq_cst);
    }
    if (decoderUse_.load(std::memory_order_seq_cst) == 0)
        deliverPendingReports();
}

void Hotspot::absorbReports(const DecoderReports& reports)
{
    // Without news (the usual case) no lock is taken.
    if (reports.lengthSerial == lengthSerial_.load(std::memory_order_relaxed) &&
        reports.durationSerial == durationSerial_.load(std::memory_order_relaxed))
        return;
    ScopedCriticalSection guard(reportLock_);
    // Serials only grow; a caller holding older reports than another must not step back.
    if (static_cast<int32_t>(reports.lengthSerial - lengthSerial_.load(std::memory_order_relaxed)) > 0) {
        lengthSerial_.store(reports.lengthSerial, std::memory_order_relaxed);
        pendingLength_ = reports.length;
        lengthPending_ = true;
        reportsPending_.store(true, std::memory_order_seq_cst);
    }
    if (static_cast<int32_t>(reports.durationSerial - durationSerial_.load(std::memory_order_relaxed)) > 0) {
        durationSerial_.store(reports.durationSerial, std::memory_order_relaxed);
        pendingDuration_ = reports.duration;
        durationPending_ = true;
        reportsPending_.store(true, std::memory_order_seq_cst);
    }
}

void Hotspot::endDecoderUse()
{
    if (decoderUse_.fetch_sub(1, std::memory_order_seq_cst) == 1)
        deliverPendingReports();
}

void Hotspot::deliverPendingReports()
{
    if (!reportsPending_.load(std::memory_order_seq_cst))
        return;
    bool hasLength = false;
    bool hasDuration = false;
    int64_t length = 0;
    int64_t duration = 0;
    {
        ScopedCriticalSection guard(reportLock_);
        std::swap(hasLength, lengthPending_);
        std::swap(hasDuration, durationPending_);
        reportsPending_.store(false, std::memory_order_relaxed);
        length = pendingLength_;
        duration = pendingDuration_;
    }
    HotspotNotificationIf* owner = owner_.load(std::memory_order_acquire);
    if (owner == nullptr)
        return;
    if (hasLength)
        owner->lengthKnown(this, &length);
    if (hasDuration)
        owner->durationKnown(this, &duration);
}

} // namespace engine::cache
