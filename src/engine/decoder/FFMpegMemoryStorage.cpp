#include "engine/decoder/FFMpegMemoryStorage.h"

#include "os/file/LogFile.h"
#include "os/thread/Thread.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <limits>

namespace engine::decoder
{

using os::thread::ScopedCriticalSection;

namespace
{

// A block of a huge page or more is mapped in whole huge pages and marked for them: a block is written once from end
// to end, and in pages of 4 KiB its first fill would fault a page at a time (tens of thousands of faults for a track,
// a third of the first decode's time in a new process). The kernel gives the huge pages where it can and small ones
// otherwise. A smaller block (a few seconds of audio) keeps small pages: a huge page would mostly stay unused.
constexpr int64_t kHugePageBytes = int64_t{2} << 20;
constexpr int64_t kPageBytes = 4096;

int64_t mappedBytes(int64_t bytes)
{
    const int64_t unit = bytes >= kHugePageBytes ? kHugePageBytes : kPageBytes;
    return (bytes + unit - 1) / unit * unit;
}

uint8_t* mapBlock(int64_t bytes)
{
    if (bytes > std::numeric_limits<int64_t>::max() - kHugePageBytes)
        return nullptr;
    const auto length = static_cast<size_t>(mappedBytes(bytes));
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
#ifdef MADV_HUGEPAGE
    if (bytes >= kHugePageBytes)
        (void)madvise(block, length, MADV_HUGEPAGE);
#endif
    return static_cast<uint8_t*>(block);
}

void unmapBlock(uint8_t* block, int64_t bytes)
{
    if (block != nullptr)
        munmap(block, static_cast<size_t>(mappedBytes(bytes)));
}

} // namespace

FFMpegMemoryStorage::FFMpegMemoryStorage() = default;

FFMpegMemoryStorage::~FFMpegMemoryStorage()
{
    ScopedCriticalSection lock(mapLock_);
    for (auto& [key, entry] : entries_) {
        if (entry.users > 0)
            log_message("", "Something wrong in FFMpegMemoryStorage");
        unmapBlock(entry.block, entry.capacity);
    }
    entries_.clear();
}

int64_t FFMpegMemoryStorage::maximumBlockBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageBytes = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageBytes <= 0)
        return std::numeric_limits<int64_t>::max();
    if (pages > std::numeric_limits<int64_t>::max() / pageBytes)
        return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(pages) * pageBytes;
}

FFMpegMemoryStorage::Entry* FFMpegMemoryStorage::find(const uint8_t* block)
{
    const auto it = entries_.find(block);
    return it == entries_.end() ? nullptr : &it->second;
}

FFMpegMemoryStorage::FileStamp FFMpegMemoryStorage::stampOf(const String& path)
{
    struct stat info
    {
    };
    if (stat(path.c_str(), &info) != 0)
        return {};
    FileStamp stamp;
    stamp.diskBytes = static_cast<int64_t>(info.st_size);
    stamp.modifiedNanoseconds = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.device = static_cast<uint64_t>(info.st_dev);
    stamp.inode = static_cast<uint64_t>(info.st_ino);
    return stamp;
}

uint8_t* FFMpegMemoryStorage::acquire(int64_t bytes, const String& path, bool& shared)
{
    shared = false;
    // A size beyond the machine's memory would only be granted by overcommit and fail while it is filled.
    if (bytes <= 0 || bytes > maximumBlockBytes())
        return nullptr;
    // Taken before the lock (it asks the disk) and before the caller decodes, so a file changed during the decode is
    // decoded again by the next decoder rather than shared in its old state.
    const FileStamp stamp = stampOf(path);

    const uint8_t* awaited = nullptr;
    {
        ScopedCriticalSection lock(mapLock_);
        // The same file decoded before (or being decoded now) at the same size, also into a larger reused block.
        for (auto& [key, entry] : entries_) {
            if (entry.size != bytes || !(entry.path == path) || !(entry.stamp == stamp))
                continue;
            ++entry.users;
            if (entry.complete) {
                shared = true;
                return entry.block;
            }
            awaited = entry.block;
            break;
        }
        if (awaited == nullptr) {
            // A block nobody uses that is large enough: it starts over for this file.
            for (auto& [key, entry] : entries_) {
                if (entry.users != 0 || entry.capacity < bytes)
                    continue;
                entry.users = 1;
                entry.size = bytes;
                entry.path = path;
                entry.stamp = stamp;
                entry.frames = 0;
                entry.complete = false;
                return entry.block;
            }
            // A new block; the first block nobody uses makes room for it.
            for (auto it = entries_.begin(); it != entries_.end(); ++it) {
                if (it->second.users == 0) {
                    unmapBlock(it->second.block, it->second.capacity);
                    entries_.erase(it);
                    break;
                }
            }
            uint8_t* block = mapBlock(bytes);
            if (block == nullptr)
                return nullptr;
            Entry entry;
            entry.block = block;
            entry.capacity = bytes;
            entry.size = bytes;
            entry.users = 1;
            entry.path = path;
            entry.stamp = stamp;
            entries_.emplace(block, std::move(entry));
            return block;
        }
    }

    // Another client fills the block: look again until it is complete. This client is one of its users, so the
    // block cannot be freed or reused meanwhile.
    for (;;) {
        os::thread::sleep(WaitMilliseconds);
        ScopedCriticalSection lock(mapLock_);
        Entry* entry = find(awaited);
        if (entry == nullptr)
            return nullptr;
        if (entry->complete) {
            shared = true;
            return entry->block;
        }
    }
}

int64_t FFMpegMemoryStorage::frames(const uint8_t* block)
{
    ScopedCriticalSection lock(mapLock_);
    const Entry* entry = find(block);
    return entry != nullptr ? entry->frames : 0;
}

void FFMpegMemoryStorage::markComplete(const uint8_t* block, int64_t frames)
{
    ScopedCriticalSection lock(mapLock_);
    if (Entry* entry = find(block)) {
        entry->frames = frames;
        entry->complete = true;
    }
}

void FFMpegMemoryStorage::release(const uint8_t* block)
{
    ScopedCriticalSection lock(mapLock_);
    Entry* entry = find(block);
    if (entry == nullptr || entry->users <= 0)
        return;
    --entry->users;
    // Only the filler can hold an incomplete block (sharers wait inside acquire): one that gives up leaves an empty
    // decode, so that clients waiting for it are not kept waiting for ever.
    if (!entry->complete) {
        entry->frames = 0;
        entry->complete = true;
    }
}

int32_t FFMpegMemoryStorage::users(const uint8_t* block)
{
    ScopedCriticalSection lock(mapLock_);
    const Entry* entry = find(block);
    return entry != nullptr ? entry->users : -1;
}

} // namespace engine::decoder
