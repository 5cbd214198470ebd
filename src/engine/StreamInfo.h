#pragma once

#include <cstdint>

// The beat-sync master's phase information, carried inside StreamInfo. The deck's position stage writes it; the
// beat-sync server reads it.
struct BeatInfo
{
    int32_t scratchState = 0; // state of the deck's scratch modifier (0 without one)
    bool looping = false;     // a loop is active
    int32_t loopLength = 0;   // frames of the active loop
    bool playing = false;
    bool keylock = false;
    float factor = 1.0f; // the time stretcher's stretch factor
};

// The record that travels with the audio from the sources to the devices: speed and beat information of the block a
// node produced last, and (on the seekable face, or when handed out with a position) the frame position of the
// block's first frame.
//
// A plain value type: a node's record is written and read on the thread that pulls the node.
class StreamInfo
{
  public:
    static constexpr int32_t kDefaultBeatLength = 44100; // one beat per second when nothing better is known

    // All defaults, position 0.
    StreamInfo() = default;
    // The values of `values`, at `position`.
    StreamInfo(const StreamInfo& values, int64_t position) noexcept;
    StreamInfo(const StreamInfo&) = default;
    // Copies everything, the position included.
    StreamInfo& operator=(const StreamInfo&) = default;

    // Resets every field but the position to its default.
    void initWithoutPosition() noexcept;
    // Sets these fields; the steady-beat flag becomes true.
    void setWithoutPosition(double speed, int32_t beatLength, int32_t nextBeatLength, int32_t beatOffset,
                            const BeatInfo& beatInfo, bool masterFlag, bool beatGridFlag) noexcept;
    // Takes every field of `other` but its position; the own position stays.
    void copyWithoutPosition(const StreamInfo& other) noexcept;
    // Takes every field of `other` but its position; the own position becomes 0.
    void fromWithoutPosition(const StreamInfo& other) noexcept;

    void setSpeed(double speed) noexcept { speed_ = speed; }
    [[nodiscard]] double getSpeed() const noexcept { return speed_; }
    // The master flag: the audio comes from the beat-sync master deck.
    void setFirstFlag(bool master) noexcept { masterFlag_ = master; }
    [[nodiscard]] bool firstFlag() const noexcept { return masterFlag_; }
    void setBeatInfo(const BeatInfo& info) noexcept { beatInfo_ = info; }
    [[nodiscard]] const BeatInfo& beatInfo() const noexcept { return beatInfo_; }
    // The beat-grid flag: a beat grid stands behind the beat fields.
    [[nodiscard]] bool secondFlag() const noexcept { return beatGridFlag_; }
    // The beat fields come from a steady grid (one tempo, or pieces of constant tempo): the beat offset is a phase a
    // synced deck may hold. False where the beats wander from one to the next: the beat length is then the grid's
    // mean, a tempo to match, and the offset no phase to hold. True unless set otherwise.
    [[nodiscard]] bool steadyBeat() const noexcept { return steadyBeat_; }
    void setSteadyBeat(bool steady) noexcept { steadyBeat_ = steady; }
    void setPosition(int64_t position) noexcept { position_ = position; }
    [[nodiscard]] int64_t position() const noexcept { return position_; }
    // Frames of the current beat, of the beat after it, and frames since the current beat began.
    [[nodiscard]] int32_t beatLength() const noexcept { return beatLength_; }
    [[nodiscard]] int32_t nextBeatLength() const noexcept { return nextBeatLength_; }
    [[nodiscard]] int32_t beatOffset() const noexcept { return beatOffset_; }

    friend bool operator==(const StreamInfo& a, const StreamInfo& b) noexcept;

  private:
    double speed_ = 1.0;
    int32_t beatLength_ = kDefaultBeatLength;
    int32_t nextBeatLength_ = kDefaultBeatLength;
    int32_t beatOffset_ = 0;
    bool masterFlag_ = false;
    BeatInfo beatInfo_;
    bool beatGridFlag_ = false;
    bool steadyBeat_ = true;
    int64_t position_ = 0;
};
