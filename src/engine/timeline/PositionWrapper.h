#pragma once

#include "engine/AlignedFloatBuffer.h"
#include "engine/DataReadCombinedAbs.h"
#include "engine/SampleFormat.h"
#include "engine/fx/LooperModifier.h"
#include "engine/fx/PositionEngine.h"
#include "engine/fx/ScratchPlugin.h"

#include <atomic>
#include <cstdint>

class ConnectionManager;

namespace engine::timeline
{

// The audio node around a position engine. For every buffer it asks the engine for the source positions of the
// buffer's frames, reads the source frames those positions cover, interpolates them (8-point Lagrange), removes DC and
// fades in after a change of source.
//
// - Plain face (a deck: pulled by the time stretcher): reads the source from its own seekable inputs, the timeline's
//   clip mix. After a jump the first 5 frames of each segment are blended with the frame before.
// - Seekable face (a clip: read at a timeline position): positions start at position x the engine's rate; reads the
//   source from the reader set with setReader() (the clip's hotspot). Without a reader it yields silence.
//
// Holds the engine, the loop (position modifier 0, bypassed until a loop is switched on) and the scratch modifier
// (active from construction; it passes the speed through while no jog events arrive).
//
// Stopping (plain face): a frame whose position equals the one before (the deck stopped, a held platter) is not
// moving. When the frames stop moving, the last frame heard is ramped to zero over kStopRampFrames and the face then
// gives exact zeros, whatever the engine's position or a jump meanwhile (a cue release stops and then seeks); nothing
// holds a sample. When they move again, the sound ramps in over as long (at once when the face first runs on a
// playing engine). A jump (a step above the engine's jump size) keeps the state of the frame before. The DC filter
// stands with the frames: it goes on from its state at the stop, so a deck played again starts without an offset.
//
// Threads: both faces run on the thread that reads them (the deck's audio thread), one at a time per face; they
// allocate only when a buffer or a segment's source span is larger than any before, and take no lock. setReader(),
// setFadeTime() and the engine's setters may be called from any thread. setReader() waits until a read that may still
// use the old reader has finished (at most the one under way when it was called, however busy the reading thread
// keeps the face): never call it from inside a read of this wrapper.
class PositionWrapper : public DataReadCombinedAbs
{
  public:
    static constexpr int kMaxChannels = 8;
    // A segment whose positions span more source frames than this is played as silence (the speed ran away).
    static constexpr int64_t kMaxSourceFrames = int64_t{1} << 20;
    // Frames blended with the frame before after a jump (plain face).
    static constexpr int kBlendFrames = 5;
    static constexpr double kDcPole = 0.9999;
    // Frames of the ramp to silence at a stop, and of the ramp back in (5 ms at 44,100 Hz).
    static constexpr int kStopRampFrames = 220;

    // Only PCM_FLOAT is produced (another format yields silence); channels are limited to 1 .. kMaxChannels. Registers
    // both faces as "Position wrapper" (type flags 1) with `connections`, or the process's connection manager.
    PositionWrapper(SampleFormat format, int channels, ConnectionManager* connections = nullptr);
    ~PositionWrapper() override;
    PositionWrapper(const PositionWrapper&) = delete;
    PositionWrapper& operator=(const PositionWrapper&) = delete;

    int process(float* buffer, int bytes) noexcept override;
    int process(float* buffer, int bytes, int64_t position) noexcept override;

    // The seekable face's source (borrowed; null: silence).
    void setReader(DataReadSeekableIf* reader);
    // Mutes the next frames for `milliseconds` and then fades in over as long again. 0 (or less): no fade.
    void setFadeTime(float milliseconds) noexcept;
    [[nodiscard]] float fadeTime() const noexcept { return fadeTime_.load(std::memory_order_relaxed); }

    // Forgets the seekable face's DC-filter state, so that the next seekable read filters as from silence. Only by
    // the thread that reads the seekable face, between reads (the timeline export starts each pass with it).
    void resetSeekableFilter() noexcept;

    // Once per buffer before the pull (audio thread): the deck's stream information and beat-sync state; when synced,
    // the master's beat from its newest record on the beat-sync server, where the deck's period begins (`stamp`: the
    // stream position its reader gave the deck for this period), goes with them to the engine.
    void updateBeatSync(const StreamInfo& own, int state, int64_t stamp) noexcept;

    [[nodiscard]] fx::PositionEngine& engine() noexcept { return engine_; }
    [[nodiscard]] fx::LooperModifier& looper() noexcept { return looper_; }
    [[nodiscard]] fx::ScratchPlugin& scratch() noexcept { return scratch_; }
    [[nodiscard]] int channels() const noexcept { return channels_; }

  private:
    // DC filter state of one face.
    struct DcState
    {
        float previousInput[kMaxChannels] = {};
        float previousOutput[kMaxChannels] = {};
    };

    // The seekable face's DC-filter state after the frame read at `position`, for the last kDcHistory frames read. A
    // reader (the deck's position stage) reads a few frames around each buffer, so consecutive reads overlap: a read
    // that starts inside the previous one continues from the state after the frame before its start, as one pass
    // over the frames would, instead of running the filter over the overlap twice.
    static constexpr int kDcHistory = 32;
    struct DcHistoryEntry
    {
        int64_t position = INT64_MIN;
        DcState state;
    };

    int readFace(float* buffer, int bytes, bool seekable, int64_t position, DataReadSeekableIf* reader) noexcept;
    // Seekable face: `frames` source frames from frame `from` of the reader into the source buffer.
    void readSource(DataReadSeekableIf* reader, int64_t from, int64_t frames) noexcept;
    // Writes the segment's frames from the source buffer (whose frame 0 is source frame first - 3). `framePosition`:
    // the seekable read position of the segment's first frame.
    // Plain face, per produced frame at `position`: applies the stop ramp to the frame (see the class comment).
    void rampStop(double position, float* frame) noexcept;
    void produce(const fx::PositionSegment& segment, int64_t first, float* out, bool seekable, bool jumped,
                 int64_t framePosition) noexcept;

    SampleFormat format_;
    int channels_;
    ConnectionManager* connections_;
    fx::PositionEngine engine_;
    fx::LooperModifier looper_;
    AlignedFloatBuffer source_;
    fx::ScratchPlugin scratch_;
    // Fade: setFadeTime() writes length and step, then raises restart; the reading thread takes restart.
    std::atomic<bool> restart_{false};
    float gain_ = 1.0f;
    std::atomic<float> step_{1.0f};
    std::atomic<int32_t> fadeLength_{0};
    int32_t fadeCounter_ = 0;
    std::atomic<float> fadeTime_{0.0f};
    float lastFrame_[kMaxChannels] = {}; // the last interpolated frame of the plain face
    // Stop ramp of the plain face: whether its frames move, their gain, the last frame heard (with
    // its gain, as it fades) and the position of the last frame; plainStarted_ is false before the first frame.
    bool moving_ = false;
    float stopGain_ = 0.0f;
    float held_[kMaxChannels] = {};
    double lastPlainPosition_ = 0.0;
    bool plainStarted_ = false;
    DcState plainDc_;
    DcState seekableDc_;
    DcHistoryEntry seekableDcHistory_[kDcHistory];
    std::atomic<DataReadSeekableIf*> reader_{nullptr};
    // Reads of the seekable face begun and ended; they never overlap (one thread reads the face at a time).
    std::atomic<uint64_t> readsBegun_{0};
    std::atomic<uint64_t> readsEnded_{0};
};

} // namespace engine::timeline
