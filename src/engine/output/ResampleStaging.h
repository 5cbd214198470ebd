#pragma once

#include <cstdint>

// The source window of one resampling caller (an output device's audio thread, a decoder wrapper's reader, the
// timeline export). LimiterSampleformatConversion reaches 32 frames past the position it interpolates, so each call
// needs `frames` + 33 source frames; the staging buffer keeps what the previous call already pulled and tells the
// caller where to pull the rest:
//
//   Pull pull = staging.prepareNext(c);               // or prepare(position, c)
//   read pull.frames frames into pull.buffer + pull.keptBytes   (from pull.position after prepare)
//   LimiterSampleformatConversion(pull.buffer, c, ...);        // converts from the start of the buffer
//
// A caller converting period after period at a step that may change per period (the output devices) asks
// nextPeriod first: it answers how many source frames the period consumes and the start position that carries the
// fraction left over by the periods before, so the output's phase runs on across the seams.
//
// Owned and used by one caller on that caller's thread; no locks. The buffer is 16-byte aligned and grows only when
// a call needs more than it holds, so a steady period size allocates nothing after the first call.
class ResampleStaging
{
  public:
    // Frames of history the conversion reaches beyond the frames it is asked for.
    static constexpr int32_t HistoryFrames = 33;

    // Where and how much the caller pulls. `buffer` is null (and nothing is to be pulled) when the room could not
    // be made: a frame size that is not positive, or a window too large or not allocatable; the history is then gone.
    struct Pull
    {
        int64_t position = 0; // source frame where pulling continues (prepare); 0 after prepareNext
        int32_t frames = 0;   // frames to pull into buffer + keptBytes
        uint8_t* buffer = nullptr;
        int32_t capacity = 0; // bytes of the buffer
        int32_t keptBytes = 0;
    };

    // One period of a period-after-period conversion.
    struct Period
    {
        int32_t sourceFrames = 0;   // source frames this period consumes: pass to prepareNext
        double startPosition = 0.0; // pass to LimiterSampleformatConversion, in [0, 1)
    };

    // Frames of `channels` x `bytesPerSample` bytes. No buffer yet, no history.
    ResampleStaging(int32_t channels, int32_t bytesPerSample) noexcept;
    ~ResampleStaging();
    ResampleStaging(const ResampleStaging&) = delete;
    ResampleStaging& operator=(const ResampleStaging&) = delete;

    // Room for `frames` + 33 source frames starting at source frame `position`, keeping what the previous call holds
    // of them (when `position` moved forward by less than that call's window). Negative frames count as 0.
    [[nodiscard]] Pull prepare(int64_t position, int32_t frames);
    // Room for `frames` + 33 source frames continuing the previous call: its last 33 frames move to the front. The
    // first call pulls frames + 33, later calls `frames`.
    [[nodiscard]] Pull prepareNext(int32_t frames);
    // Frees the buffer and forgets the history and the carried fraction.
    void release() noexcept;

    // For `outputFrames` output frames at `step` source frames each: sourceFrames = the whole frames of (carried
    // fraction + outputFrames x step), startPosition = the carried fraction; the rest is carried to the next period.
    // A step that is not positive and finite consumes nothing and keeps the fraction.
    [[nodiscard]] Period nextPeriod(int32_t outputFrames, double step) noexcept;

    [[nodiscard]] int32_t bytesPerFrame() const noexcept { return bytesPerFrameM; }
    [[nodiscard]] int32_t capacity() const noexcept { return capacityM; }

  private:
    // Makes the buffer hold at least `need` bytes, keeping `keepBytes` bytes from `keepOffset` at its start.
    bool reserveKeeping(int64_t need, int64_t keepOffset, int64_t keepBytes);

    int32_t bytesPerFrameM;
    uint8_t* bufferM = nullptr;
    int32_t capacityM = 0;
    bool hasHistoryM = false;
    int64_t positionM = 0;
    int32_t usedM = 0;
    double carriedM = 0.0;
};
