#pragma once

#include "base/primitives/String.h"
#include "engine/DataReadSeekableAbs.h"
#include "engine/cache/BlockSource.h"
#include "engine/cache/CachePriority.h"
#include "engine/decoder/DecoderNotification.h"
#include "os/thread/CriticalSection.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

namespace engine::cache
{

class BlockMap;
class BlockSourceRegistry;
class HotspotNotificationIf;
class UrgentBlockSink;

// One block to decode: `size` bytes from byte `start` of the decoded stream.
struct DecodeRequest
{
    int64_t start = 0;
    int64_t size = 0;
};

// One reader over one track: a seekable pull node that serves the track's decoded stream (interleaved PCM_FLOAT) from
// the blocks its path shares with every other hotspot of that path (BlockSource).
//
// Positions and windows are byte offsets into the decoded stream; read() takes a frame position. The hotspot keeps
// the blocks of its window, [position, position + window), decoded: reposition() files a decode request per missing
// block (from the focus on, then back to the window's start) and asks the owner to have decodePending() run (on a
// cache worker); each step publishes a new block map.
// Blocks of the new window that the path already holds decoded (another reader's, or released and not yet reused)
// are taken into the map at once; only the others are requested.
//
// A read that finds a block missing:
// - on an audio thread (os::thread::isAudioThread()), at high priority: gives silence for that block's part of the
//   read, goes on with the next block, marks the block urgent and hands the hotspot to its urgent sink (the cache
//   system, which decodes urgent blocks ahead of everything else, at once), and counts one miss for the period
//   (ReadMissCounter). The audio thread never decodes, never takes a lock and never touches a file;
// - on any other thread at high priority (an export, an analysis): decodes it on the spot;
// - at medium or low priority: stops there and returns silence for the rest.
//
// A hotspot whose path could not be opened has the error text "Hotspot could not create decoder" (also logged with
// the path); it reads silence (returning 0), ignores positioning, and its decode step only reports blockReady.
//
// Threads:
// - read() runs on the thread that pulls the hotspot (the audio thread through a clip, or an analysis thread), one
//   at a time. On an audio thread it takes no lock and allocates nothing, whatever it finds. Elsewhere a missing
//   block on a high-priority hotspot takes the path's decode lock (going ahead of workers) and decodes there.
// - setPosition()/setWindow() with reschedule, and decodePending(), run on other threads (a deck's timeline thread,
//   a cache worker, an analysis thread), concurrently with read() and with each other. They wait for the readers of
//   the map they replace to leave (a few microseconds; they yield and then sleep rather than spin), so they must
//   never be called from inside read() or from an owner callback made by read().
// - The owner deletes the hotspot only when no read, positioning or decode step of it is under way (hotspots of
//   cache items are deleted through the cache system, which waits for the workers).
// - Locks, in order: the map-building lock, then the request lock or the path's locks; the notification lock is
//   taken alone (owner callbacks requestDecoding and blockReady run under it).
class Hotspot : public engine::DataReadSeekableAbs, public decoder::DecoderNotification
{
  public:
    // On the process-wide BlockSourceRegistry. Opens the path's shared decoder when it is not open yet (an MP3 open
    // scans the file): not on the audio thread.
    Hotspot(const String& path, HotspotNotificationIf* owner, int priority, int subPriority);
    // On `registry`, which outlives the hotspot.
    Hotspot(const String& path, HotspotNotificationIf* owner, int priority, int subPriority,
            BlockSourceRegistry& registry);
    // Releases the blocks and the path's source; pending decoder reports still reach the owner, if one is set.
    ~Hotspot() override;
    Hotspot(const Hotspot&) = delete;
    Hotspot& operator=(const Hotspot&) = delete;

    // Copies `bytes` bytes of the decoded stream from frame `position` into the buffer and returns the bytes served
    // from blocks; the bytes not served (from the first block that is missing and not decoded on the spot) are
    // silence and not counted.
    int read(float* buffer, int bytes, int64_t position) noexcept;
    // The seekable pull face: read().
    int process(float* buffer, int bytes, int64_t position) noexcept override { return read(buffer, bytes, position); }

    // Store the window's start / length in bytes; with `reschedule`, reposition(): drop the blocks outside the new
    // window, request the missing ones and ask the owner for decoding (always, also when nothing is missing).
    void setPosition(int64_t bytes, bool reschedule);
    void setWindow(int64_t bytes, bool reschedule);
    [[nodiscard]] int64_t position() const noexcept { return position_.load(std::memory_order_relaxed); }
    [[nodiscard]] int64_t window() const noexcept { return window_.load(std::memory_order_relaxed); }
    // Where in the window the owner reads now (a byte offset, like the window): reposition() requests the blocks from
    // the one holding it to the window's end first, then those before it, nearest first, so that a window reaching
    // far behind its reader never delays the audio ahead. kNoFocus (the default): the window's start. Takes effect at
    // the next reposition.
    static constexpr int64_t kNoFocus = INT64_MIN;
    void setFocus(int64_t bytes) noexcept { focus_.store(bytes, std::memory_order_relaxed); }

    // CachePriority values; any thread, at any time.
    [[nodiscard]] int priority() const noexcept { return priority_.load(std::memory_order_relaxed); }
    void setPriority(int priority) noexcept { priority_.store(priority, std::memory_order_relaxed); }
    [[nodiscard]] int subPriority() const noexcept { return subPriority_.load(std::memory_order_relaxed); }
    void setSubPriority(int subPriority) noexcept { subPriority_.store(subPriority, std::memory_order_relaxed); }

    // One decode step: decodes the first request (every request, for a high-priority hotspot), publishes the blocks
    // and then tells the owner requestDecoding (requests remain) or blockReady (none left).
    void decodePending();
    // Decodes the blocks an audio-thread read marked urgent (ahead of the workers at the path's decode lock) and
    // publishes them; the owner is told nothing but decoder reports. The cache's urgent thread.
    void decodeUrgent();
    // Where reads on an audio thread hand over their missing blocks (the cache system sets itself when the hotspot
    // is created for a cache item); null: nowhere, the workers decode them as the window's requests.
    void setUrgentSink(UrgentBlockSink* sink) noexcept { urgentSink_.store(sink, std::memory_order_release); }
    // Inspection (not for the audio thread): the block starts marked urgent and not taken yet.
    [[nodiscard]] std::vector<int64_t> urgentStarts() const;
    [[nodiscard]] bool hasPendingRequests();
    // The stream bytes [start, end) covered by the blocks decode steps published, or the window took over from the
    // path, since the last call (start == end when none): what an owner told blockReady has newly to read. Any thread
    // but the audio thread.
    void takeDecodedRange(int64_t& start, int64_t& end);

    // Empty, or "Hotspot could not create decoder".
    [[nodiscard]] const String& errorText() const noexcept { return errorText_; }
    [[nodiscard]] const String& path() const noexcept { return path_; }
    // The owner; the cache system clears it when it removes the hotspot.
    [[nodiscard]] HotspotNotificationIf* owner() const noexcept { return owner_.load(std::memory_order_acquire); }
    void setOwner(HotspotNotificationIf* owner) noexcept { owner_.store(owner, std::memory_order_release); }
    // The path's shared blocks (null for a hotspot whose path could not be opened).
    [[nodiscard]] BlockSource* blockSource() const noexcept { return source_; }
    // The decoded stream's channel count (0 without decoder).
    [[nodiscard]] int32_t channels() const noexcept { return channels_; }

    // Inspection (not for the audio thread): the starts of the blocks in the current map; the pending requests.
    [[nodiscard]] std::vector<int64_t> mappedStarts();
    // Whether the block holding frame `frame` is decoded in this reader's map; takes no lock and allocates nothing
    // (any thread).
    [[nodiscard]] bool holdsFrame(int64_t frame) noexcept;
    [[nodiscard]] std::vector<DecodeRequest> pendingRequests();

    // DecoderNotification: a length or duration the path's decoder reported. Passed to the owner at once when no
    // block operation of this hotspot is under way, otherwise held (a newer value replaces an older one) and passed
    // on when the last operation ends.
    void lengthChanged(int64_t frames) override;
    void durationChanged(int64_t frames) override;

  private:
    void reposition();
    // Copies the current map (raising every block's count), lets `edit` change the copy and publishes it. Takes the
    // map-building lock for the whole step.
    template <class Edit> void rebuildMap(Edit&& edit);
    // Called with the map-building lock held: swaps in `next`, waits until no reader is inside the old map, leaves
    // the map-building lock and releases the old map's blocks.
    void publishAndLeave(BlockMap* next);
    void waitForReaders() const noexcept;
    bool takeRequest(DecodeRequest& request);
    void notifyOwner();

    // Audio thread: marks the block at `start` urgent (false when it was marked already or no slot is free), and
    // hands the hotspot to the urgent sink unless it is there already.
    bool markUrgent(int64_t start) noexcept;
    void handOverUrgent() noexcept;
    // Publishes `block` (a reference taken for this hotspot) in a new map, unless the map holds its start already.
    void publishBlock(Block* block);
    // Widens the range takeDecodedRange() hands out by a block's bytes.
    void noteDecoded(int64_t start, int64_t end);

    void beginDecoderUse() noexcept { decoderUse_.fetch_add(1, std::memory_order_seq_cst); }
    // Delivers held reports when the count falls back to zero.
    void endDecoderUse();
    // Takes over the source's reports that this hotspot has not passed on yet.
    void absorbReports(const DecoderReports& reports);
    void deliverPendingReports();

    std::atomic<int64_t> position_{0};
    std::atomic<int64_t> window_{0};
    std::atomic<int64_t> focus_{kNoFocus};
    std::atomic<int> priority_;
    std::atomic<int> subPriority_;
    String path_;
    BlockSourceRegistry* registry_;
    BlockSource* source_ = nullptr;
    int32_t channels_ = 0;
    int64_t blockBytes_;
    std::atomic<BlockMap*> current_{nullptr};
    os::thread::CriticalSection requestLock_;
    std::deque<DecodeRequest> requests_; // request lock
    os::thread::CriticalSection notificationLock_;
    os::thread::CriticalSection mapBuildLock_;
    std::atomic<int32_t> readers_{0};
    std::atomic<HotspotNotificationIf*> owner_;
    std::atomic<int32_t> decoderUse_{0};
    os::thread::CriticalSection reportLock_; // the pending reports and the serials passed on
    os::thread::CriticalSection decodedLock_;
    int64_t decodedStart_ = 0; // decoded lock
    int64_t decodedEnd_ = 0;   // decoded lock
    int64_t pendingLength_ = 0;
    int64_t pendingDuration_ = 0;
    bool lengthPending_ = false;
    bool durationPending_ = false;
    std::atomic<uint32_t> lengthSerial_{0};   // written under the report lock
    std::atomic<uint32_t> durationSerial_{0}; // written under the report lock
    std::atomic<bool> reportsPending_{false}; // set under the report lock with a pending flag
    String errorText_{""};

    static constexpr int64_t kNoUrgent = INT64_MIN;
    static constexpr size_t kUrgentSlots = 4; // a period meets at most two or three blocks
    std::array<std::atomic<int64_t>, kUrgentSlots> urgent_{kNoUrgent, kNoUrgent, kNoUrgent, kNoUrgent};
    std::atomic<bool> urgentQueued_{false}; // handed to the sink and not taken yet
    std::atomic<UrgentBlockSink*> urgentSink_{nullptr};
};

} // namespace engine::cache
