/*
 * Cuts chunks of float samples into windows of kWindowFrames frames, started kHopFrames apart, and
 * passes each one to the callback. process() first completes windows begun in a saved tail, then
 * emits those that lie wholly inside the chunk, and finally joins the remainder to a saved head or
 * stores it as a new tail. Tails wait for the chunk that follows them, heads for the one that
 * precedes them, which lets chunks arrive out of order. flushEnd() belongs after the last chunk
 * and emits what remains at the furthest end.
 */
#include "engine/cache/OverlapBlockSplitter.h"

#include "engine/cache/OverlapBlockSplitterCallbackIf.h"
#include "os/file/LogFile.h"

#include <algorithm>
#include <cstring>

namespace engine::cache
{

OverlapBlockSplitter::OverlapBlockSplitter(OverlapBlockSplitterCallbackIf* callback, engine::SampleFormat format,
                                           int32_t channels)
    : callbackM(callback)
    , formatM(format)
    , channelsM(channels)
    , windowBytesM(static_cast<int64_t>(kWindowFrames) * 4 * std::max(channels, 0))
    , hopBytesM(static_cast<int64_t>(kHopFrames) * 4 * std::max(channels, 0))
{
    // Without channels the buffer stays empty; process() and flushEnd() return early in that case,
    // so it is never indexed.
    if (channelsM > 0)
        assemblyM.assign(static_cast<size_t>(kWindowFrames) * static_cast<size_t>(channelsM), 0.0f);
}

void OverlapBlockSplitter::emit(const float* samples, int32_t frames, int64_t position)
{
    // `samples` points either into the caller's chunk or into assemblyM, which the next assembled
    // window overwrites. Position and length are in frames.
    if (callbackM != nullptr)
        callbackM->windowReady(samples, frames, position);
}

void OverlapBlockSplitter::assemble(int64_t offset, const float* source, int64_t frames)
{
    if (frames <= 0)
        return;
    // `offset` and `frames` count frames, and their sum must not exceed kWindowFrames, the size of
    // the buffer.
    std::memcpy(assemblyM.data() + offset * channelsM, source,
                static_cast<size_t>(frames) * static_cast<size_t>(channelsM) * sizeof(float));
}

// Copies the samples, as the chunk belongs to the caller. process() calls this only when no full
// window fits from `from` on, so a tail is always shorter than a window.
void OverlapBlockSplitter::saveTail(const float* chunk, int64_t chunkPosition, int64_t chunkLength, int64_t from)
{
    Piece tail;
    tail.chunkPosition = chunkPosition;
    tail.chunkLength = chunkLength;
    tail.start = from;
    const float* first = chunk + (from - chunkPosition) * channelsM;
    tail.samples.assign(first, chunk + chunkLength * channelsM);
    tailsM.push_back(std::move(tail));
}

int64_t OverlapBlockSplitter::completeFromTail(const Piece& tail, const float* chunk, int64_t chunkPosition,
                                               int64_t chunkLength, int64_t start)
{
    int64_t s = start;
    // With a window of 8 and a hop of 4, a tail from frame 4 and a chunk at 10 give a window at 4
    // (6 tail frames, 2 chunk frames) and one at 8 (2 and 6), then return 12. A result below
    // chunkPosition means that the chunk was too short.
    while (s < chunkPosition) {
        const int64_t fromTail = chunkPosition - s;
        const int64_t fromChunk = kWindowFrames - fromTail;
        if (fromChunk > chunkLength)
            break;
        assemble(0, tail.samples.data() + (s - tail.start) * channelsM, fromTail);
        assemble(fromTail, chunk, fromChunk);
        emit(assemblyM.data(), kWindowFrames, s);
        s += kHopFrames;
    }
    return s;
}

void OverlapBlockSplitter::process(const float* chunk, int64_t bytes, int64_t positionBytes)
{
    if (channelsM < 1 || formatM != engine::PCM_FLOAT || chunk == nullptr || bytes <= 0 || positionBytes < 0)
        return;
    const int64_t frameBytes = 4 * static_cast<int64_t>(channelsM);
    if (positionBytes % frameBytes != 0) {
        debugMessage("", "chunk at byte %lld is not on a frame boundary", static_cast<long long>(positionBytes));
        return;
    }
    const int64_t p = positionBytes / frameBytes;
    // Rounds down, so bytes of an incomplete last frame are ignored.
    const int64_t n = bytes / frameBytes;
    if (n <= 0)
        return;
    const int64_t end = p + n;

    // A chunk out of order keeps its beginning for the chunk before it.
    if (hasLastM && p != lastEndM) {
        Piece head;
        head.chunkPosition = p;
        head.chunkLength = n;
        head.start = p;
        head.samples.assign(chunk, chunk + std::min(headFramesM, n) * channelsM);
        headsM.push_back(std::move(head));
    }
    lastEndM = end;
    hasLastM = true;
    // Kept apart from lastEndM, which moves back when an earlier chunk arrives late.
    furthestEndM = std::max(furthestEndM, end);

    // Windows start at the chunk's first frame unless a tail ending exactly at p carries an
    // earlier spacing forward.
    int64_t s = p;
    const auto tail =
        std::find_if(tailsM.begin(), tailsM.end(), [&](const Piece& piece) { return piece.end(channelsM) == p; });
    if (tail != tailsM.end()) {
        // Moved out before erase(), which invalidates the iterator.
        Piece previous = std::move(*tail);
        tailsM.erase(tail);
        s = completeFromTail(previous, chunk, p, n, previous.start);
        if (s < p) {
            // The chunk is too short to complete the tail's windows: keep both as one longer tail.
            Piece merged;
            // Frames before s are dropped because their windows are out already. The merged piece
            // ends at p + n, where the next chunk will look for it.
            merged.chunkPosition = p;
            merged.chunkLength = n;
            merged.start = s;
            merged.samples.assign(previous.samples.begin() + (s - previous.start) * channelsM, previous.samples.end());
            merged.samples.insert(merged.samples.end(), chunk, chunk + n * channelsM);
            tailsM.push_back(std::move(merged));
            return;
        }
    }
    // s is at least p on each path to here; a smaller value would make the pointer below start
    // before the chunk.
    if (s < p) {
        debugMessage("", "this should never happen");
        return;
    }

    // These windows need no copy. With a window of 8 and a hop of 4, s = 12 and end = 30 give
    // windows at 12, 16 and 20, leaving frames 24 to 29.
    while (s + kWindowFrames <= end) {
        emit(chunk + (s - p) * channelsM, kWindowFrames, s);
        s += kHopFrames;
    }
    if (s >= end)
        return;

    const auto head =
        std::find_if(headsM.begin(), headsM.end(), [&](const Piece& piece) { return piece.start == end; });
    if (head == headsM.end()) {
        saveTail(chunk, p, n, s);
        return;
    }
    // The chunk after this one arrived earlier: finish the windows that reach into it.
    const int64_t headFrames = head->frames(channelsM);
    // Continuing that example, the window at 24 takes 6 frames from the chunk and 2 from the head,
    // and the one at 28 takes 2 and 6. Windows from frame 30 on belong to the chunk that the head
    // came from.
    while (s < end) {
        const int64_t fromChunk = end - s;
        const int64_t fromHead = kWindowFrames - fromChunk;
        if (fromHead > headFrames)
            break;
        assemble(0, chunk + (s - p) * channelsM, fromChunk);
        assemble(fromChunk, head->samples.data(), fromHead);
        emit(assemblyM.data(), kWindowFrames, s);
        s += kHopFrames;
    }
    headsM.erase(head);
}

void OverlapBlockSplitter::flushEnd()
{
    if (channelsM < 1)
        return;
    const auto tail = std::find_if(tailsM.begin(), tailsM.end(),
                                   [&](const Piece& piece) { return piece.end(channelsM) == furthestEndM; });
    if (tail == tailsM.end())
        return;
    const int64_t end = tail->end(channelsM);
    // A tail over frames 24 to 29 with a hop of 4 gives a window at 24 with 6 real frames and one
    // at 28 with 2. The callback receives the real count.
    for (int64_t s = tail->start; s < end; s += kHopFrames) {
        const int64_t frames = end - s;
        // Cleared on each pass, since the previous window's samples would otherwise remain behind
        // the shorter one.
        std::fill(assemblyM.begin(), assemblyM.end(), 0.0f);
        assemble(0, tail->samples.data() + (s - tail->start) * channelsM, frames);
        emit(assemblyM.data(), static_cast<int32_t>(frames), s);
    }
    tailsM.erase(tail);
}

} // namespace engine::cache
