/*
 * Keeps a path's decoded blocks in a map while they are referenced and on a free list afterwards.
 * getBlock() looks under the map lock first and, on a miss, looks again under the decode lock
 * before it decodes; releaseBlock() moves a block back once its count is zero. Nothing decodes
 * until openDecoder() has succeeded.
 */
#include "engine/cache/BlockSource.h"

#include "engine/cache/Block.h"
#include "engine/decoder/AudioStream.h"
#include "os/file/LogFile.h"

#include <algorithm>
#include <new>

namespace engine::cache
{

using os::thread::ScopedCriticalSection;

BlockSource::BlockSource(const String& path, DecoderFactory factory)
    : path_(path)
    , factory_(std::move(factory))
    , map_(&pool_)
{
    map_.reserve(64);
}

BlockSource::~BlockSource()
{
    if (!map_.empty())
        log_message("", "BlockSource still has blocks in use!!");
    for (Block* block : freeList_)
        delete block;
    freeList_.clear();
    map_.clear();
    decoder_.reset();
}

bool BlockSource::openDecoder()
{
    decodeLock_.lock(false);
    // A failed open leaves decoder_ null, so a later call tries again. Reports the decoder makes
    // while opening take only the map lock, so they can arrive while the decode lock is held.
    if (decoder_ == nullptr && factory_) {
        std::unique_ptr<decoder::DecoderIf> opened = factory_(path_, this);
        AudioStream* stream = opened != nullptr ? opened->audioStream() : nullptr;
        if (stream != nullptr && stream->channels() > 0) {
            channels_.store(stream->channels(), std::memory_order_release);
            decoder_ = std::move(opened);
        }
    }
    const bool open = decoder_ != nullptr;
    decodeLock_.unlock();
    return open;
}

Block* BlockSource::takeLocked(int64_t start)
{
    const auto found = map_.find(start);
    if (found != map_.end()) {
        found->second->addReference();
        return found->second;
    }
    // Newest first: the block released last is the one most likely asked for again.
    for (size_t i = freeStarts_.size(); i-- > 0;) {
        // The index found here is valid for both vectors, which are pushed, popped and erased in
        // step.
        if (freeStarts_[i] != start)
            continue;
        Block* block = freeList_[i];
        freeList_.erase(freeList_.begin() + static_cast<std::ptrdiff_t>(i));
        freeStarts_.erase(freeStarts_.begin() + static_cast<std::ptrdiff_t>(i));
        block->setReferences(1);
        map_.emplace(start, block);
        return block;
    }
    return nullptr;
}

Block* BlockSource::getBlock(int64_t start, int64_t size, bool decodeIfMissing, bool urgent, DecoderReports* reports)
{
    {
        ScopedCriticalSection guard(mapLock_);
        Block* block = takeLocked(start);
        if (block != nullptr || !decodeIfMissing) {
            if (reports != nullptr)
                *reports = reports_;
            return block;
        }
    }

    decodeLock_.lock(urgent);
    Block* recycled = nullptr;
    {
        ScopedCriticalSection guard(mapLock_);
        // Decoded by another caller while this one waited for the decode lock.
        if (Block* block = takeLocked(start)) {
            if (reports != nullptr)
                *reports = reports_;
            decodeLock_.unlock();
            return block;
        }
        // Without a decoder no free block is taken, since the early return below would lose it.
        if (decoder_ != nullptr && !freeList_.empty()) {
            recycled = freeList_.back();
            freeList_.pop_back();
            freeStarts_.pop_back();
        }
    }
    if (decoder_ == nullptr) {
        decodeLock_.unlock();
        return nullptr;
    }

    // Off both lists and unmapped: nobody else can reach the block while it is filled.
    Block* block = recycled;
    if (block != nullptr) {
        block->setStart(start);
        block->fill(decoder_.get());
        // The count was zero on the free list; a newly constructed block already starts at 1.
        block->setReferences(1);
    } else {
        block = new (std::nothrow) Block(decoder_.get(), start, size);
    }
    {
        ScopedCriticalSection guard(mapLock_);
        if (block != nullptr) {
            // Growing happens here, where a block is added, and not in releaseBlock(): with three
            // blocks made, both lists have room for three even if all are released.
            if (recycled == nullptr) {
                // Room on the free list for every block there is: releasing never allocates.
                ++blockCount_;
                freeList_.reserve(blockCount_);
                freeStarts_.reserve(blockCount_);
            }
            // The start cannot have been mapped since the second lookup, because a start held by
            // neither list enters the map only under the decode lock, which is still held. The
            // emplace therefore does insert.
            map_.emplace(start, block);
        }
        // Copied after the decode, so a length or duration reported during it is included.
        if (reports != nullptr)
            *reports = reports_;
    }
    decodeLock_.unlock();
    return block;
}

void BlockSource::releaseBlock(Block* block)
{
    if (block == nullptr)
        return;
    ScopedCriticalSection guard(mapLock_);
    // The count drops under the map lock, so takeLocked() cannot hand the block out between its
    // reaching zero and its leaving the map.
    if (block->releaseReference() != 0)
        return;
    const auto found = map_.find(block->start());
    // The identity check keeps a different block mapped at the same start from being erased.
    if (found != map_.end() && found->second == block)
        map_.erase(found);
    freeList_.push_back(block);
    freeStarts_.push_back(block->start());
}

DecoderReports BlockSource::reports()
{
    ScopedCriticalSection guard(mapLock_);
    return reports_;
}

// Takes the map lock while the decoding thread holds the decode lock, which is why getBlock() must
// not hold the map lock around a fill.
void BlockSource::lengthChanged(int64_t frames)
{
    ScopedCriticalSection guard(mapLock_);
    reports_.length = frames;
    // The serial rises even when the value repeats, so readers compare serials to notice a report.
    ++reports_.lengthSerial;
}

void BlockSource::durationChanged(int64_t frames)
{
    ScopedCriticalSection guard(mapLock_);
    reports_.duration = frames;
    ++reports_.durationSerial;
}

int32_t BlockSource::referenceCountAt(int64_t start)
{
    ScopedCriticalSection guard(mapLock_);
    const auto found = map_.find(start);
    return found != map_.end() ? found->second->referenceCount() : 0;
}

bool BlockSource::isFree(int64_t start)
{
    ScopedCriticalSection guard(mapLock_);
    return std::find(freeStarts_.begin(), freeStarts_.end(), start) != freeStarts_.end();
}

size_t BlockSource::mappedBlocks()
{
    ScopedCriticalSection guard(mapLock_);
    return map_.size();
}

size_t BlockSource::freeBlocks()
{
    ScopedCriticalSection guard(mapLock_);
    return freeList_.size();
}

} // namespace engine::cache
