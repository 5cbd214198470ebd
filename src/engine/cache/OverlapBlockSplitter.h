#pragma once

#include "engine/SampleFormat.h"

#include <cstdint>
#include <list>
#include <vector>

namespace engine::cache
{

class OverlapBlockSplitterCallbackIf;

// Cuts a stream of decoded chunks (interleaved PCM_FLOAT, each with its byte position in the stream) into windows
// of 2,048 frames every 512 frames, and hands each window to the callback.
//
// Windows follow each other every hop from the first chunk's position, also across chunk boundaries: the frames of
// a chunk that cannot fill a whole window are kept as a tail piece and completed by the chunk that starts where it
// ends. A chunk that does not start where the previous one ended keeps its first window's worth of frames as a head
// piece, so that the chunk before it, arriving later, can complete its last windows. The first chunk keeps no head
// piece. The frames after the last whole window of the track are emitted only by flushEnd().
//
// Threads: one feeding thread at a time (the waveform generator calls it under its process lock). Allocates when it
// keeps pieces; never used on the audio thread.
class OverlapBlockSplitter
{
  public:
    static constexpr int32_t kWindowFrames = 2048;
    static constexpr int32_t kHopFrames = 512;

    // `callback` outlives the splitter. A format other than PCM_FLOAT, or a channel count below 1, makes a splitter
    // that ignores every chunk.
    OverlapBlockSplitter(OverlapBlockSplitterCallbackIf* callback, engine::SampleFormat format, int32_t channels);

    // One chunk of `bytes` bytes that starts at byte `positionBytes` of the stream. Bytes beyond the last whole frame
    // are not used; a position that is not on a frame boundary ignores the chunk.
    void process(const float* chunk, int64_t bytes, int64_t positionBytes);
    // The stream has ended: the windows that start in the frames left after the furthest chunk's last whole window
    // are emitted, padded with zeros, each with its count of audio frames.
    void flushEnd();

    [[nodiscard]] int32_t channels() const noexcept { return channelsM; }
    // Pieces kept (inspection).
    [[nodiscard]] size_t tailPieces() const noexcept { return tailsM.size(); }
    [[nodiscard]] size_t headPieces() const noexcept { return headsM.size(); }

  private:
    // Frames saved from a chunk: the chunk's position and length (frames) and the saved frames from `start`.
    struct Piece
    {
        int64_t chunkPosition = 0;
        int64_t chunkLength = 0;
        int64_t start = 0;
        std::vector<float> samples;

        [[nodiscard]] int64_t frames(int32_t channels) const { return static_cast<int64_t>(samples.size()) / channels; }
        [[nodiscard]] int64_t end(int32_t channels) const { return start + frames(channels); }
    };

    void emit(const float* samples, int32_t frames, int64_t position);
    // Copies `frames` frames from `source` into the assembly buffer at frame `offset`.
    void assemble(int64_t offset, const float* source, int64_t frames);
    void saveTail(const float* chunk, int64_t chunkPosition, int64_t chunkLength, int64_t from);
    // Completes the windows from `start` (before `chunkPosition`) with the tail `tail` and the chunk; returns the
    // first window start not emitted.
    int64_t completeFromTail(const Piece& tail, const float* chunk, int64_t chunkPosition, int64_t chunkLength,
                             int64_t start);

    OverlapBlockSplitterCallbackIf* callbackM;
    engine::SampleFormat formatM;
    int32_t channelsM;
    int64_t windowBytesM;
    int64_t hopBytesM;
    int64_t headFramesM = kWindowFrames;
    std::vector<float> assemblyM;
    int64_t lastEndM = 0; // frame after the last chunk
    bool hasLastM = false;
    int64_t furthestEndM = 0; // frame after the furthest chunk
    std::list<Piece> tailsM;
    std::list<Piece> headsM;
};

} // namespace engine::cache
