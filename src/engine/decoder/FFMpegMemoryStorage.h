#pragma once

#include "base/primitives/String.h"
#include "os/patterns/Singleton.h"
#include "os/thread/CriticalSection.h"

#include <cstdint>
#include <map>

namespace engine::decoder
{

// The process-wide store of whole decoded files: each entry is a memory block holding one file's decoded frames,
// keyed by the file's path, decoded size and what the file system says of the file (its size on disk, modification
// time, device and inode, taken when the block is asked for), so that every further decoder of that unchanged file
// reads the same block instead of decoding again, and a file replaced or rewritten under the same path is decoded
// anew. Blocks outlive their users: a block without users stays for the next decoder of the
// same file, or is reused for another file of no greater size, or is freed when a new block is needed (at most one
// per new block).
//
// How a client uses it (the FFmpeg decoder; a cache sharing per-path decode results would do the same):
//   bool shared = false;
//   uint8_t* block = store.acquire(bytes, path, shared);   // null: no memory for it
//   if (shared)  frames = store.frames(block);              // complete: read it, never write it
//   else       { fill the block from frame 0; store.markComplete(block, framesFilled); }
//   ... read the block without any lock ...
//   store.release(block);                                   // once, after the last read
// A shared block is complete before acquire returns (acquire waits for the client filling it), so its bytes never
// change while it has users; the map lock orders the filler's writes before every sharer's reads.
//
// Threads: any thread except the audio thread (acquire may wait and allocates). The map lock guards the entries and
// is never held while waiting or while a block is filled. The construction lock serialises the opening of FFmpeg
// decoders (their probing of a file); it is not held while a file is decoded.
class FFMpegMemoryStorage : public os::patterns::Singleton<FFMpegMemoryStorage>
{
  public:
    // How often acquire looks again at a block that another client is still filling.
    static constexpr int32_t WaitMilliseconds = 50;

    // The process-wide store is instance(); tests make stores of their own.
    FFMpegMemoryStorage();
    // Frees every block; one that still has users logs "Something wrong in FFMpegMemoryStorage".
    ~FFMpegMemoryStorage();
    FFMpegMemoryStorage(const FFMpegMemoryStorage&) = delete;
    FFMpegMemoryStorage& operator=(const FFMpegMemoryStorage&) = delete;

    // A block of at least `bytes` for `path`, with one more user. `shared` is true when it is the complete block of
    // an earlier decode of the same path and size, the file unchanged on disk since (waiting, without holding a lock,
    // while another client still fills it); false when the caller must fill it (a reused or new block). The caller
    // fills it from the file as it is now: the file's state is taken before this returns. Null when no block can be
    // had: a size that is not positive or exceeds the machine's memory, or a failed allocation.
    [[nodiscard]] uint8_t* acquire(int64_t bytes, const String& path, bool& shared);
    // The decoded frames a complete block holds; 0 for an unknown block.
    [[nodiscard]] int64_t frames(const uint8_t* block);
    // The filler of `block` declares it complete with `frames` decoded frames; waiting clients then share it.
    void markComplete(const uint8_t* block, int64_t frames);
    // One user less; the block stays in the store.
    void release(const uint8_t* block);
    // The users of `block`; -1 when the store holds no such block.
    [[nodiscard]] int32_t users(const uint8_t* block);
    // Held by an FFmpeg decoder while it opens its file (not while it decodes it).
    [[nodiscard]] os::thread::CriticalSection& constructionLock() noexcept { return constructionLock_; }

    // The largest block the store allocates: the machine's physical memory.
    [[nodiscard]] static int64_t maximumBlockBytes();

  private:
    // What the file system says of a path; all zero when it cannot be asked (the path names no file).
    struct FileStamp
    {
        int64_t diskBytes = 0;
        int64_t modifiedNanoseconds = 0;
        uint64_t device = 0;
        uint64_t inode = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    [[nodiscard]] static FileStamp stampOf(const String& path);

    struct Entry
    {
        uint8_t* block = nullptr; // owned (mapped in huge pages, see the .cpp)
        int64_t capacity = 0;     // bytes
        int64_t size = 0;         // bytes its file asked for (at most the capacity)
        int64_t frames = 0;       // decoded frames it holds, once complete
        int32_t users = 0;
        String path;
        FileStamp stamp; // of the file the block was filled from
        bool complete = false;
    };
    // Caller holds mapLock_.
    Entry* find(const uint8_t* block);

    std::map<const uint8_t*, Entry> entries_;
    os::thread::CriticalSection mapLock_{String("FFMpegMemoryStorage map lock")};
    os::thread::CriticalSection constructionLock_{String("FFMpegMemoryStorage construction lock")};
};

} // namespace engine::decoder
