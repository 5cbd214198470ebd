#pragma once

#include "engine/DataReadCombinedAbs.h"
#include "os/thread/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class ConnectionManager;

namespace RubberBand
{
class RubberBandStretcher;
} // namespace RubberBand

namespace engine::fx
{

// The time-stretch stage of a deck: the node between the deck's position stage and the timeline's output. With key
// lock off it passes its input through unchanged; with key lock on it runs the audio through the Rubber Band library
// (real-time mode, 2 channels, 44,100 Hz), which changes the tempo and keeps the pitch.
// The position engine also uses its pitch factor while beat sync drives a key-locked deck.
//
// Factors: the tempo factor x (1.0 normal) gives the time ratio 1 / x, so tempo 1.08 plays 8 % faster at the same
// pitch; the pitch factor is the library's pitch scale. Both are limited to [0.25, 4]. They are atomics that any
// thread (the position engine's frames included) may set without waiting; the next produced block applies them.
//
// Hops: the library works in hops (about 500 input frames near tempo 1.0, one analysis and one synthesis per channel),
// and the plain face feeds it what its next hop needs, one hop per feed, queuing what it gives back: a period runs
// the hops it needs and no more. With periods of 256 frames or fewer, key-locked stages take turns (by the monotonic
// clock) at running their hops, so that decks at one tempo do not all run theirs in the same period; a stage then
// holds up to a block's span of extra output. With longer periods each stagger slot keeps a little more output in
// reserve than the one before, so that decks at one tempo do not run their occasional double hops in the same period
// (see reserveFrames()). After a reset (key lock switched on, a seek, the other face taking over) the library is
// primed: its preferred start pad of silence is fed first and its start delay is cut from the output, so the first
// frame heard is the first frame read. The seekable face feeds blocks of kBlockFrames.
//
// Unity: while the tempo and pitch factors have stayed at exactly 1.0 since the last reset, the library is skipped:
// the input is queued as it is, bit for bit, and the stage reads ahead of what it gives out as far as the library
// would (kKeylockLatencyFrames on average), so the deck's position and its beat-sync offset keep their meaning. When
// a factor moves away from 1.0, the library is restarted, primed with the input given out just before, and fed what
// the queue still held: the audio runs on from the next frame. Back at exactly 1.0 the library is left at once: the
// plain face keeps the input it read in a ring (kInputRingFrames), queues again the input not heard yet as it is,
// and crosses from the library's output to it over kUnityCrossFrames.
//
// Threads and locks: process() runs on the thread that pulls the face (the plain face: the deck's audio thread). The
// library, the output queue and the work buffers belong to the stage's lock, which a read holds while it runs the
// library but not while it pulls its input (a decode upstream never holds up another thread that wants the lock).
// Setters never take the lock. Steady reads allocate nothing: the buffers and chunks are made at construction, and the
// library's internal buffers are grown there by a warm-up over the factor range (see the .cpp about what the library
// may still allocate when a factor changes).
class TimeStretch : public DataReadCombinedAbs
{
  public:
    // Rubber Band engines: R2 ("faster"), R3 ("finer"), R3 with its short window.
    enum class Engine
    {
        Faster,
        Finer,
        FinerShort,
    };
    // Chosen by measurement (bench/StretchBench.cpp, tempo 1.08, CPU per 512-frame read as a share of its 11.6 ms):
    // four key-locked decks take 8 % on average (slowest read 20 %) with R2 or with R3's short window, but 30 % (70 %)
    // with R3's standard window, which leaves too little of the period for the rest of the engine. Of the two that
    // fit, R3 with its short window allocates nothing on tempo changes and rarely on pitch changes, where R2 rebuilds
    // its resampler for almost every new pitch factor.
    // Its other options stay at the library's defaults (formant shifted, pitch high-speed, channels apart), the
    // cheapest: counted in instructions at tempo 1.05, channels together costs 1 % more, formant preserved 41 % more,
    // high-consistency pitch 81 % more; R2 with its short window and channels together would save about 8 % but
    // allocates on pitch changes. BM_StretchOptionsFourDecks sets these option sets side by side (four decks, tempo
    // 1.05), with the pitch handover (the deck resampled to the tempo, the library undoing the pitch) beside them: the
    // set in use is the cheapest of them.
    static constexpr Engine kDefaultEngine = Engine::FinerShort;
    // Input frames between what the stage has read before a period and what is heard at the period's first frame,
    // with key lock on. With periods of half a block or more the plain face holds it (reading ahead as far as it
    // takes, see latencyFloor()); measured from onsets over the four stagger slots: 2,440 at tempo 0.8, 2,560 at 1.0,
    // 2,570 at 1.08 (slots 2,470 to 2,670), 2,625 at 1.25. A key-locked deck's beat offset is corrected by it for beat
    // sync.
    static constexpr int32_t kKeylockLatencyFrames = 2560;

    // Key-locked decks take turns at running their hops when periods are shorter than a block: see queueTarget().
    static constexpr int kStaggerSlots = 4;
    static constexpr int kChannels = 2;
    static constexpr int kSampleRate = 44100;
    static constexpr int kBlockFrames = 512;
    // The plain face feeds the library what it needs for its next hop (about 512 frames near tempo 1.0), at most this
    // much at a time; the seekable face and leaving unity feed blocks of kBlockFrames.
    static constexpr int kMaxFeedFrames = 2048;
    // Output frames added to what a period lacks after one hop, for the step between the stagger slots' reserves
    // (see reserveFrames()).
    static constexpr int kStepMarginFrames = 16;
    static constexpr int kOutputPlaneFrames = 65536;
    // The plain face's ring of the input it read, from which returning to unity takes the input not heard yet.
    static constexpr int kInputRingFrames = 16384;
    static constexpr int kUnityCrossFrames = 256;
    static constexpr float kMinFactor = 0.25f;
    static constexpr float kMaxFactor = 4.0f;

    // Creates the library object, or returns null when it cannot.
    using KitFactory = RubberBand::RubberBandStretcher* (*)(Engine engine);

    // Registers both faces with the connection manager (`connections`, or the process's) as "TimeStretch", type flags
    // 2, two channels in and out, then creates the library object through `factory` (Rubber Band when null). When that
    // fails the stage passes its input through, key lock or not.
    explicit TimeStretch(Engine engine = kDefaultEngine, ConnectionManager* connections = nullptr,
                         KitFactory factory = nullptr);
    // Unregisters both faces, then destroys the library object.
    ~TimeStretch() override;

    // Plain face: with key lock off (or without a library object) the mix of the inputs, bit for bit; with key lock
    // on, stretched audio from the queue, producing blocks until it holds `bytes`. Returns `bytes`.
    int process(float* buffer, int bytes) noexcept override;
    // Seekable face: the stretched audio of the seekable inputs from `position` on. A read that does not continue the
    // previous one (position + frames of the previous read) restarts the library there, primed with the input before
    // `position`. Returns `bytes`.
    int process(float* buffer, int bytes, int64_t position) noexcept override;

    // Any thread; never waits.
    void setTempoFactor(float factor) noexcept;
    void setPitchFactor(float factor) noexcept;
    // Switching on drops the queued output and resets the library at the next read; switching off changes nothing
    // else.
    void setKeylockOn(bool on) noexcept;
    // A seek: the queued output and what the library holds are dropped at the next read.
    void discardOutput() noexcept { resetRequestedM.store(true, std::memory_order_release); }

    [[nodiscard]] bool isKeylockOn() const noexcept { return keylockM.load(std::memory_order_acquire); }
    [[nodiscard]] float tempoFactor() const noexcept { return tempoFactorM.load(std::memory_order_relaxed); }
    // The time ratio, 1 / tempo factor.
    [[nodiscard]] float stretchFactor() const noexcept { return 1.0f / tempoFactor(); }
    [[nodiscard]] float pitchFactor() const noexcept { return pitchFactorM.load(std::memory_order_relaxed); }
    [[nodiscard]] bool hasKit() const noexcept { return kitM != nullptr; }
    [[nodiscard]] Engine engine() const noexcept { return engineM; }
    // The stage's turn among kStaggerSlots (by the order stages are made), and the clock the turns follow: nanoseconds
    // of the monotonic clock unless a test sets its own (before the stage is read).
    using TurnClock = int64_t (*)() noexcept;
    [[nodiscard]] int staggerSlot() const noexcept { return staggerSlotM; }
    void setTurnClock(TurnClock clock) noexcept { turnClockM = clock; }

  private:
    struct OutputChunk
    {
        int32_t size = 0;     // bytes
        int32_t consumed = 0; // bytes
        float tempo = 1.0f;   // input frames per frame held: the tempo factor it was made at
        std::vector<float> data;
    };
    enum class Owner
    {
        None,
        Plain,
        Seekable,
    };

    // All under the lock.
    void restart(Owner owner) noexcept;
    void applyFactors() noexcept;
    // Feeds the pad: silence on the plain face, else `preRoll` (kChannels-interleaved, `frames` frames).
    void prime(const float* preRoll, int frames) noexcept;
    // Runs one block of interleaved input through the library and queues the output.
    void runBlock(const float* interleaved, int frames) noexcept;
    void queueOutput() noexcept;
    // Copies `bytes` bytes from the queue (silence for what it lacks). Returns the input frames they stand for.
    double takeQueued(float* buffer, int bytes) noexcept;
    void dropQueue() noexcept;
    [[nodiscard]] OutputChunk* freeChunk() noexcept;
    // A free chunk with room for `frames` frames, or null; queueChunk appends it holding `frames` frames.
    [[nodiscard]] OutputChunk* chunkFor(int frames) noexcept;
    void queueChunk(OutputChunk* chunk, int frames) noexcept;
    // Pull `frames` frames of the face's input into its own input buffer, with the lock released.
    void pullPlain(int frames) noexcept;
    void pullSeekable(int frames, int64_t position) noexcept;
    void warmUp() noexcept;
    // Plain face, periods shorter than half a block: the queued bytes a read of `bytes` runs hops up to (more than
    // `bytes` in the stage's turn).
    [[nodiscard]] int64_t queueTarget(int bytes) const noexcept;
    // Plain face: the input frames of the next feed, what the library needs before its next hop.
    [[nodiscard]] int feedFrames() const noexcept;
    // Plain face, periods of half a block or more: the output frames the stage keeps beyond a period of `frames`, by
    // its stagger slot.
    [[nodiscard]] int64_t reserveFrames(int frames) const noexcept;
    // Plain face, periods of half a block or more: the least latency (input frames read but not yet heard) the stage
    // holds after a period.
    [[nodiscard]] double latencyFloor() const noexcept;
    [[nodiscard]] bool factorsAtUnity() const noexcept { return tempoFactor() == 1.0f && pitchFactor() == 1.0f; }
    // Unity: queues one block of input as it is and keeps the last frames given out for the library's priming.
    void queueInput(const float* interleaved, int frames) noexcept;
    double takeQueuedAtUnity(float* buffer, int bytes) noexcept;
    // Restarts the library where unity left off (see the class comment).
    void leaveUnity() noexcept;
    // Back at unity: the input not heard yet, as it is, after the library's output (see the class comment).
    void enterUnity() noexcept;
    // Plain face: appends `frames` frames of `interleaved` to the input ring.
    void keepInput(const float* interleaved, int frames) noexcept;

    std::unique_ptr<RubberBand::RubberBandStretcher> kitM;
    Engine engineM;
    ConnectionManager* connectionsM;
    std::atomic<float> pitchFactorM{1.0f};
    std::atomic<float> tempoFactorM{1.0f};
    std::atomic<bool> keylockM{false};
    std::atomic<bool> resetRequestedM{false};
    os::thread::CriticalSection lockM;
    int staggerSlotM = 0;
    TurnClock turnClockM = nullptr;

    // Under the lock.
    Owner ownerM = Owner::None;
    bool primedM = false;
    int discardFramesM = 0; // start delay still to cut from the output
    double appliedTimeRatioM = 1.0;
    double appliedPitchM = 1.0;
    std::vector<OutputChunk*> queueM; // oldest first
    std::vector<OutputChunk*> freeChunksM;
    std::vector<std::unique_ptr<OutputChunk>> chunksM;
    int64_t queuedBytesM = 0;
    // Each face's input (interleaved; kMaxFeedFrames for the plain face, kBlockFrames for the seekable one), written
    // by its pull while the lock is released.
    std::vector<float> plainInputM;
    std::vector<float> seekableInputM;
    std::vector<float> inputPlanesM[2];  // kMaxFeedFrames each
    std::vector<float> outputPlanesM[2]; // kOutputPlaneFrames each
    std::vector<float> preRollM;         // seekable face: the input before the read position
    int64_t nextPositionM = 0;           // seekable face: where a continuing read starts
    int64_t inputPositionM = 0;          // seekable face: the next input frame to feed
    bool atUnityM = false;               // plain face: the library is skipped
    int64_t inputReadM = 0;              // plain face: input frames read since the last restart
    double heardInputM = 0.0;            // plain face: the input frames the output given out since then stands for
    int lastHopOutputM = 0;              // output frames of the library's last hop (0 before the first)
    std::vector<float> unityHistoryM;    // the last frames given out at unity (the library's start pad), a ring
    size_t unityHistoryHeadM = 0;        // next frame of the ring to write
    std::vector<float> unityPendingM;    // leaving unity: the queued input that goes through the library
    std::vector<float> inputRingM;       // plain face: the last kInputRingFrames frames read, a ring
    size_t inputRingHeadM = 0;           // next frame of the input ring to write
    std::vector<float> crossM;           // entering unity: the library's last output (kUnityCrossFrames frames)
};

} // namespace engine::fx
