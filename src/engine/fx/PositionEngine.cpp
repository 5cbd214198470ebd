/*
 * Moves a play position forward frame by frame and hands out buffers of positions as runs without
 * jumps. tick() is the single step: it takes the deck's rate, lets beat sync, scratch and the rate
 * modifiers change it, adds it to the position and lets the position modifiers correct the result.
 * segments() writes each position before ticking and starts a new run where a tick, a seek or a
 * phase jump breaks continuity. A break found after the last frame waits in breakPendingM for the
 * next buffer. Seeks arrive through atomics and take effect at the next segments() call.
 */
#include "engine/fx/PositionEngine.h"

#include "engine/fx/LooperModifier.h"
#include "engine/fx/ScratchPluginIf.h"
#include "engine/fx/TimeStretch.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace engine::fx
{
namespace
{

// The triggered flag lets a bypassed modifier run too; a bypassed looper then goes on tracking its
// virtual position.
bool applies(const ParameterModifierIf& modifier) noexcept
{
    return !modifier.isBypassed() || modifier.isTriggered();
}

} // namespace

PositionEngine::PositionEngine()
{
    segmentListM.reserve(64);
}

PositionEngine::~PositionEngine() = default;

// Rate, modifiers and a waiting seek stay as they are.
void PositionEngine::reset() noexcept
{
    positionM.store(0.0, std::memory_order_relaxed);
    speedM.store(0.0, std::memory_order_relaxed);
    carriedFractionM = 0.0;
}

void PositionEngine::setRate(double rate) noexcept
{
    // A NaN or infinity would stay in the position for good, since every tick adds the speed to
    // it.
    if (std::isfinite(rate))
        rateM.store(rate, std::memory_order_relaxed);
}

bool PositionEngine::setRateModifier(ParameterModifierIf* modifier, int index) noexcept
{
    // Null is refused, so a filled slot can be replaced but not emptied.
    if (modifier == nullptr || index < 0 || index >= kModifierSlots)
        return false;
    rateModifiersM[static_cast<size_t>(index)].store(modifier, std::memory_order_release);
    return true;
}

ParameterModifierIf* PositionEngine::rateModifier(int index) const noexcept
{
    if (index < 0 || index >= kModifierSlots)
        return nullptr;
    return rateModifiersM[static_cast<size_t>(index)].load(std::memory_order_acquire);
}

bool PositionEngine::setPositionModifier(ParameterModifierIf* modifier, int index) noexcept
{
    if (modifier == nullptr || index < 0 || index >= kModifierSlots)
        return false;
    // Slot 0 is the looper's: beat sync reads loop points through this typed pointer. Another kind
    // of modifier makes the cast null, which counts as no loop.
    if (index == 0)
        looperM.store(dynamic_cast<LooperModifier*>(modifier), std::memory_order_release);
    positionModifiersM[static_cast<size_t>(index)].store(modifier, std::memory_order_release);
    return true;
}

ParameterModifierIf* PositionEngine::positionModifier(int index) const noexcept
{
    if (index < 0 || index >= kModifierSlots)
        return nullptr;
    return positionModifiersM[static_cast<size_t>(index)].load(std::memory_order_acquire);
}

bool PositionEngine::setScratchPlugin(ScratchPluginIf* scratch) noexcept
{
    if (scratch == nullptr)
        return false;
    scratchM.store(scratch, std::memory_order_release);
    return true;
}

// Null is accepted: a synced deck then plays the synced speed without pitch correction.
void PositionEngine::setTimeStretcher(TimeStretch* stretcher) noexcept
{
    stretcherM.store(stretcher, std::memory_order_release);
}

TimeStretch* PositionEngine::timeStretcher() const noexcept
{
    return stretcherM.load(std::memory_order_acquire);
}

// The position is stored before the count is raised, and segments() clears the count before it
// loads the position. A request landing between those two is either read at once or leaves the
// count above 0 for the next buffer, so no seek is lost.
void PositionEngine::publishValue(int64_t position) noexcept
{
    jumpPositionM.store(position, std::memory_order_seq_cst);
    jumpRequestsM.fetch_add(1, std::memory_order_seq_cst);
    if (TimeStretch* stretcher = timeStretcher())
        stretcher->discardOutput();
}

// Advances by one frame and returns true when the new position does not continue the old one.
// `count` is the buffer length passed on to beat sync, not a number of frames to advance.
bool PositionEngine::tick(int count) noexcept
{
    // A stopped deck still ticks, at speed 0, so scratch and the modifiers can move it.
    double speed = isPlaying() ? rate() : 0.0;
    bool locked = true;
    TimeStretch* stretcher = timeStretcher();
    const bool keylockOn = keylock();

    bool syncActive = false;
    double phaseJump = 0.0;
    if (!beatSyncM.isBypassed()) {
        beatSyncM.setBufferFrames(count);
        syncActive = beatSyncM.isActive();
    }
    if (syncActive) {
        if (keylockOn && stretcher != nullptr) {
            // The deck plays the synced speed; the stretcher undoes its pitch change: the speed is the tempo ratio
            // once locked, so the pitch factor is its inverse.
            const double syncSpeed = beatSyncM.syncSpeed(speed);
            // At a ratio of 1.25 the pitch factor becomes 0.8.
            const double ratio = beatSyncM.targetSpeed();
            stretcher->setTempoFactor(1.0f);
            speed = syncSpeed;
            stretcher->setPitchFactor(ratio > 0.0 ? static_cast<float>(1.0 / ratio) : 1.0f);
            // Remembers that sync has overwritten the stretcher's factors, so that the branch
            // below restores them once after sync ends.
            stretchEngagedM = true;
        } else {
            speed = beatSyncM.syncSpeed(speed);
            stretchFactorM.store(1.0f, std::memory_order_relaxed);
        }
        locked = beatSyncM.isLocked();
        phaseJump = beatSyncM.takePhaseJump();
    } else if (keylockOn && stretchEngagedM && stretcher != nullptr) {
        stretcher->setTempoFactor(stretchFactor()); // the deck's own tempo again
        stretcher->setPitchFactor(1.0f);
        stretchEngagedM = false;
    }

    // Scratch comes after sync, so it receives the synced speed and the lock flag, and its result
    // still passes through the rate modifiers.
    ScratchPluginIf* scratch = scratchPlugin();
    if (scratch != nullptr && !scratch->isBypassed()) {
        speed = scratch->apply(speed, 0.0, &jumpFlagM, &locked);
        // The seek flag set by segments() is seen by one scratch step; while scratch is bypassed
        // it stays set.
        jumpFlagM = false;
    }
    double position = positionM.load(std::memory_order_relaxed);
    // Each slot receives the speed the slot before it returned, together with the position before
    // this frame's step.
    for (const auto& slot : rateModifiersM) {
        ParameterModifierIf* modifier = slot.load(std::memory_order_acquire);
        if (modifier != nullptr && applies(*modifier)) // an empty slot costs a test per frame, not a call
            speed = modifier->apply(speed, position, nullptr, nullptr);
    }
    // A synced deck keeps the synced tempo when sync ends (not the speed of a phase correction).
    if (syncActive)
        rateM.store(beatSyncM.targetSpeed(), std::memory_order_relaxed);

    // A phase too far off to nudge: the deck jumps onto the master's beat (a jump of any size starts a new segment).
    position += phaseJump + speed;
    // The speed is passed along because the looper uses it to carry overshoot: in a loop from 100
    // to 200, 199.5 at speed 1 gives 200.5, which folds to 100.5.
    for (const auto& slot : positionModifiersM) {
        ParameterModifierIf* modifier = slot.load(std::memory_order_acquire);
        if (modifier != nullptr && applies(*modifier))
            position = modifier->apply(position, speed, nullptr, nullptr);
    }
    positionM.store(position, std::memory_order_relaxed);
    speedM.store(speed, std::memory_order_relaxed);
    // A loop fold counts as a jump only if it moves the position by more than kJumpFrames; a phase
    // jump counts at any size.
    const bool jumped = phaseJump != 0.0 || std::fabs(position - previousPositionM) > kJumpFrames;
    previousPositionM = position;
    return jumped;
}

double PositionEngine::position(bool advance) noexcept
{
    // tick() stands left of the || so that a break already pending cannot skip it. The position
    // returned is the one after the step.
    if (advance)
        breakPendingM = tick(std::max(lastToldFramesM, 1)) || breakPendingM;
    return positionM.load(std::memory_order_relaxed);
}

double PositionEngine::speed(bool advance) noexcept
{
    if (advance)
        breakPendingM = tick(std::max(lastToldFramesM, 1)) || breakPendingM;
    return speedM.load(std::memory_order_relaxed);
}

// Each position is written before its tick, so out[0] is the current position and the engine ends
// `count` frames further on.
void PositionEngine::positions(double* out, int count) noexcept
{
    for (int i = 0; i < count; ++i) {
        out[i] = positionM.load(std::memory_order_relaxed);
        breakPendingM = tick(count) || breakPendingM;
    }
}

// Sums the speeds from the carried fraction instead of reading positions, so loops and seeks do
// not show in the values. A fraction of 0.25 at speed 1.5 gives 0.25, 1.75, 3.25 and carries 0.25.
// With no frames the fraction is unchanged, and min and max receive DBL_MAX and -DBL_MAX.
double PositionEngine::relativePositions(double* out, int count, double* min, double* max) noexcept
{
    double value = carriedFractionM;
    double low = DBL_MAX;
    double high = -DBL_MAX; // every value counts, negative ones too
    for (int i = 0; i < count; ++i) {
        out[i] = value;
        low = std::min(low, value);
        high = std::max(high, value);
        breakPendingM = tick(count) || breakPendingM;
        value += speedM.load(std::memory_order_relaxed);
    }
    if (min != nullptr)
        *min = low;
    if (max != nullptr)
        *max = high;
    // floor() keeps the fraction in 0 to 1 for negative values too: -0.25 carries 0.75.
    if (count > 0)
        carriedFractionM = out[count - 1] - std::floor(out[count - 1]);
    return carriedFractionM;
}

// Grows the buffers and never shrinks them, so memory is requested only when a buffer is longer
// than those before.
void PositionEngine::prepare(int frames) noexcept
{
    if (static_cast<size_t>(frames) > framePositionsM.size()) {
        try {
            framePositionsM.resize(static_cast<size_t>(frames));
            // One entry per frame covers the worst case, a break before every frame.
            segmentListM.resize(static_cast<size_t>(frames));
        } catch (...) {
            // Both are emptied so that segments() sees the failure by their size.
            framePositionsM.clear();
            segmentListM.clear();
        }
    }
    // segments() takes element 0 even for an empty buffer. After a failure, clear() has kept the
    // capacity, so this normally needs no new memory.
    if (segmentListM.empty()) {
        try {
            segmentListM.resize(1);
        } catch (...) {
        }
    }
    if (frames != lastToldFramesM) {
        lastToldFramesM = frames;
        if (ScratchPluginIf* scratch = scratchPlugin())
            scratch->setBufferFrames(frames);
    }
}

// The segments point into framePositionsM, so they hold only until the next call that refills or
// grows it. If the second tick of a 4-frame buffer jumps, the result is two segments of 2 frames,
// the second starting at entry 2.
const PositionSegment* PositionEngine::segments(int* count, int frames, bool* jumped) noexcept
{
    frames = std::max(frames, 0);
    prepare(frames);
    bool anyJump = false;
    if (segmentListM.empty() || framePositionsM.size() < static_cast<size_t>(frames)) {
        *count = 0; // out of memory: nothing to read
        *jumped = false;
        return segmentListM.data();
    }
    bool breakHere = breakPendingM;
    breakPendingM = false;
    if (jumpRequestsM.load(std::memory_order_seq_cst) > 0) {
        // The newest request wins; every request made before this point is served by it.
        jumpRequestsM.exchange(0, std::memory_order_seq_cst);
        const auto target = static_cast<double>(jumpPositionM.load(std::memory_order_seq_cst));
        jumpFlagM = true;
        positionM.store(target, std::memory_order_relaxed);
        // Makes the first tick measure from the target; otherwise it would report the same seek as
        // a second jump.
        previousPositionM = target;
        breakHere = true;
    }
    // A synced deck whose phase is too far off to nudge jumps onto the master's beat before the buffer's first frame,
    // as a seek does.
    if (!beatSyncM.isBypassed() && frames > 0) {
        beatSyncM.setBufferFrames(frames);
        if (beatSyncM.isActive()) {
            (void)beatSyncM.syncSpeed(1.0); // decides this buffer's speed and jump
            if (const double jump = beatSyncM.takePhaseJump(); jump != 0.0) {
                const double target = positionM.load(std::memory_order_relaxed) + jump;
                positionM.store(target, std::memory_order_relaxed);
                previousPositionM = target;
                breakHere = true;
            }
        }
    }

    double position = positionM.load(std::memory_order_relaxed);
    int current = 0;
    PositionSegment* segment = &segmentListM[0];
    *segment = PositionSegment{framePositionsM.data(), 0, position, position};
    for (int i = 0; i < frames; ++i) {
        if (breakHere) {
            // A break before the first frame reuses the still empty segment 0, so no segment of
            // length 0 is handed out.
            if (segment->count > 0)
                segment = &segmentListM[static_cast<size_t>(++current)];
            *segment = PositionSegment{framePositionsM.data() + i, 0, position, position};
            anyJump = true;
        }
        framePositionsM[static_cast<size_t>(i)] = position;
        if (segment->count == 0) {
            segment->min = segment->max = position;
        } else {
            segment->min = std::min(segment->min, position);
            segment->max = std::max(segment->max, position);
        }
        ++segment->count;
        // This tick leads to the next frame, so its break is applied at the top of the next pass.
        breakHere = tick(frames);
        position = positionM.load(std::memory_order_relaxed);
    }
    // With zero frames the loop does not run, and a seek or pending break taken above is put back
    // here for the next buffer.
    breakPendingM = breakHere;
    *count = frames > 0 ? current + 1 : 0;
    *jumped = anyJump;
    return segmentListM.data();
}

// Turns a position in output frames into a source position: 1000 at rate 1.5 is 1500. Consecutive
// buffers at a steady rate land close to where the last tick ended and cause no break.
const PositionSegment* PositionEngine::segmentsAt(int* count, int frames, int64_t position, bool* jumped) noexcept
{
    const double target = static_cast<double>(position) * rate();
    positionM.store(target, std::memory_order_relaxed);
    if (std::fabs(target - previousPositionM) > kJumpFrames)
        breakPendingM = true;
    previousPositionM = target;
    return segments(count, frames, jumped);
}

int32_t PositionEngine::adjustedOffset(int32_t offset, bool keylockOn, int32_t beatLength) noexcept
{
    // 64 bits keep the subtraction from overflowing near the lower limit.
    int64_t value = offset;
    if (keylockOn)
        value -= TimeStretch::kKeylockLatencyFrames; // what the listener hears lags the position
    if (value < 0) {
        if (beatLength <= 0)
            return 0;
        // The remainder keeps the sign in C++: -3000 with a beat of 22050 stays -3000, and adding
        // one beat gives 19050. Offsets that are not negative are returned unreduced.
        value %= beatLength;
        if (value < 0)
            value += beatLength;
    }
    return static_cast<int32_t>(value);
}

void PositionEngine::updateBeatSync(const StreamInfo& own, int state, const StreamInfo* master) noexcept
{
    beatSyncM.setBeatSyncState(state);
    ScratchPluginIf* scratch = scratchPlugin();
    if (scratch != nullptr)
        scratch->setStreamInfo(&own, state);
    // The state has been passed on by now; in other states the last configuration stays in place.
    if (state != 2 || master == nullptr)
        return;

    BeatSyncPlugin::Config config = beatSyncM.config();
    const BeatInfo& masterBeat = master->beatInfo();
    config.masterBeatLength = master->beatLength();
    config.ownBeatLength = own.beatLength();
    // The key-lock flags of the previous buffer: this buffer's are stored below.
    config.masterBeatOffset = adjustedOffset(master->beatOffset(), config.masterKeylock, config.masterBeatLength);
    config.ownBeatOffset = adjustedOffset(own.beatOffset(), config.ownKeylock, config.ownBeatLength);
    config.streamFlag = own.secondFlag();
    config.masterRate = masterBeat.keylock ? masterBeat.factor : master->getSpeed();
    config.ownPlaying = isPlaying();
    config.masterScratchState = masterBeat.scratchState;
    config.masterPlaying = masterBeat.playing;
    config.masterKeylock = masterBeat.keylock;
    config.ownKeylock = keylock();
    config.ownSteadyBeat = own.steadyBeat();
    config.masterSteadyBeat = master->steadyBeat();
    const LooperModifier* looper = looperM.load(std::memory_order_acquire);
    config.ownLooping = looper != nullptr && !looper->isBypassed();
    // A loop of 88200 frames with a beat of 22050 is 4.0 beats; without a looper or a beat length
    // it counts as 1.0, which also avoids dividing by zero.
    config.ownLoopBeats = looper != nullptr && config.ownBeatLength > 0
                              ? static_cast<double>(looper->loopEnd() - looper->loopStart()) / config.ownBeatLength
                              : 1.0;
    config.masterLooping = masterBeat.looping;
    config.masterLoopBeats =
        config.masterBeatLength > 0 ? static_cast<double>(masterBeat.loopLength) / config.masterBeatLength : 1.0;
    beatSyncM.setConfig(config);
}

// False only while active beat sync is not yet locked; a scratch in progress is checked first and
// keeps the deck audible.
bool PositionEngine::isAudible() const noexcept
{
    const ScratchPluginIf* scratch = scratchPlugin();
    if (scratch != nullptr && scratch->state() != 0)
        return true;
    if (!beatSyncM.isBypassed() && beatSyncM.isActive())
        return beatSyncM.isLocked();
    return true;
}

// Fills the fields that updateBeatSync() reads from a master; without a looper the loop length is
// 0.
void PositionEngine::beatInfo(BeatInfo& info) const noexcept
{
    const ScratchPluginIf* scratch = scratchPlugin();
    info.scratchState = scratch != nullptr ? scratch->state() : 0;
    const LooperModifier* looper = looperM.load(std::memory_order_acquire);
    info.looping = looper != nullptr && !looper->isBypassed();
    info.loopLength = looper != nullptr ? static_cast<int32_t>(looper->loopEnd() - looper->loopStart()) : 0;
    info.playing = isPlaying();
    info.keylock = keylock();
    info.factor = stretchFactor();
}

} // namespace engine::fx
