/*
 * Stores a node's output in a byte ring addressed by stream position and serves requests out of
 * it. serve() first settles the frame width and the ring's size, then has produce() extend the
 * stored span or begin a new one, and finally reads the request back through copyOut(). Three
 * values move together: endPosition_ is the position just past the newest frame, writeOffset_ is
 * that position's place in the ring, and filled_ tells how many bytes before it are valid.
 */
#include "engine/HistoryRing.h"

#include "engine/DataReadIf.h"

#include <algorithm>
#include <cstring>

namespace engine
{

void HistoryRing::release() noexcept
{
    // frameBytes_ is left alone, since serve() also releases the ring in order to grow it and
    // produce() still divides by that width afterwards. The zero size_ makes the next serve()
    // allocate again.
    ring_.release();
    staging_.release();
    size_ = 0;
    capacity_ = 0;
    filled_ = 0;
    writeOffset_ = 0;
    endPosition_ = 0;
}

void HistoryRing::restart(int64_t position) noexcept
{
    filled_ = 0;
    writeOffset_ = 0;
    endPosition_ = position;
}

void HistoryRing::serve(DataReadIf& node, int64_t position, float* destination, int bytes, int frameBytes) noexcept
{
    if (bytes <= 0 || frameBytes <= 0)
        return;
    const int64_t frames = bytes / frameBytes;
    const int64_t usedBytes = frames * frameBytes;
    if (usedBytes < bytes) // a request that is no whole number of frames: the tail stays silent
        std::memset(reinterpret_cast<char*>(destination) + usedBytes, 0, static_cast<size_t>(bytes - usedBytes));
    if (frames == 0)
        return;

    if (frameBytes != frameBytes_) { // the node's width changed: what the ring holds is no longer frames
        release();
        frameBytes_ = frameBytes;
    }
    // 512 frames of 8 bytes are 4096 bytes and ask for 819200 bytes, or 102400 frames. The size is
    // a whole number of frames, so the wrap never splits one.
    const int64_t wanted = static_cast<int64_t>(kPeriods) * usedBytes;
    if (size_ < wanted) {
        release();
        // The staging buffer is sized with the ring, so that the first wrap does not allocate either.
        if (!ring_.ensure(wanted) || !staging_.ensure(usedBytes)) {
            release();
            std::memset(destination, 0, static_cast<size_t>(usedBytes));
            return;
        }
        size_ = wanted;
        capacity_ = wanted / frameBytes;
    }

    const int64_t start = endPosition_ - filled_ / frameBytes;
    if (filled_ == 0 || position + frames <= start) {
        restart(position);
        produce(node, usedBytes);
    } else if (position + frames > endPosition_) {
        // With endPosition_ at 1000, a request for 256 frames at 900 lacks 156 frames. One at 2000
        // lacks 1256, because the node also runs over the skipped 1000 frames to keep the stored
        // span unbroken.
        const int64_t missing = position + frames - endPosition_;
        if (missing < capacity_) {
            produce(node, missing * frameBytes);
        } else {
            restart(position);
            produce(node, usedBytes);
        }
    }

    // Worked out again, because produce() may have overwritten the oldest frames or begun a new
    // span.
    const int64_t oldest = endPosition_ - filled_ / frameBytes;
    const int64_t newestIndex = writeOffset_ / frameBytes; // ring index of endPosition_
    if (oldest <= position) {
        copyOut(newestIndex - (endPosition_ - position), frames, destination);
    } else if (oldest < position + frames) {
        // The ring starts inside the request: the frames before its oldest one stay silent.
        const int64_t silent = oldest - position;
        std::memset(destination, 0, static_cast<size_t>(silent * frameBytes));
        copyOut(newestIndex - filled_ / frameBytes, frames - silent,
                reinterpret_cast<float*>(reinterpret_cast<char*>(destination) + silent * frameBytes));
    } else {
        std::memset(destination, 0, static_cast<size_t>(usedBytes));
    }
}

void HistoryRing::produce(DataReadIf& node, int64_t bytes) noexcept
{
    char* ring = reinterpret_cast<char*>(ring_.data());
    if (writeOffset_ + bytes <= size_) {
        node.process(reinterpret_cast<float*>(ring + writeOffset_), static_cast<int>(bytes));
    } else {
        // Without a staging buffer the node is not run: silence takes the span's place and the
        // positions below still advance.
        if (!staging_.ensure(bytes)) {
            std::memset(ring + writeOffset_, 0, static_cast<size_t>(size_ - writeOffset_));
            std::memset(ring, 0, static_cast<size_t>(bytes - (size_ - writeOffset_)));
        } else {
            node.process(staging_.data(), static_cast<int>(bytes));
            const char* staged = reinterpret_cast<const char*>(staging_.data());
            const int64_t first = size_ - writeOffset_;
            std::memcpy(ring + writeOffset_, staged, static_cast<size_t>(first));
            std::memcpy(ring, staged + first, static_cast<size_t>(bytes - first));
        }
    }
    filled_ = std::min(filled_ + bytes, size_);
    writeOffset_ = (writeOffset_ + bytes) % size_;
    endPosition_ += bytes / frameBytes_;
}

void HistoryRing::copyOut(int64_t from, int64_t frames, float* destination) const noexcept
{
    // `from` is negative when the span begins before the wrap, and % keeps the sign: -3 in a ring
    // of 10 frames becomes 7.
    int64_t index = ((from % capacity_) + capacity_) % capacity_;
    const char* ring = reinterpret_cast<const char*>(ring_.data());
    char* out = reinterpret_cast<char*>(destination);
    const int64_t first = std::min(frames, capacity_ - index);
    std::memcpy(out, ring + index * frameBytes_, static_cast<size_t>(first * frameBytes_));
    if (first < frames)
        std::memcpy(out + first * frameBytes_, ring, static_cast<size_t>((frames - first) * frameBytes_));
}

} // namespace engine
