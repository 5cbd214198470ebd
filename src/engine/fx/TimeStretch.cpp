#include "engine/fx/TimeStretch.h"

#include "engine/ConnectionManager.h"
#include "os/file/LogFile.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <time.h>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

// What the library allocates inside process() (measured with the audio-thread guard, Rubber Band 3.1, 300 random
// factor changes between 0.25 and 4, one per 512-frame read):
// - nothing in steady state, nor after a reset (a seek, key lock switched on);
// - R3 (with or without its short window; the default is short): nothing for tempo changes; for pitch-factor changes
//   its resampler grows its phase tables when a ratio needs more phases than any before: about 15 small allocations
//   per 300 changes without a warm-up, 2 to 7 after it;
// - R2: about 165 allocations per 300 pitch changes (its resampler rebuilds its filter for every new ratio) and a few
//   on tempo changes (its window buffers follow the ratio).
// The stage contains this: the library object is made for blocks of at most 512 frames and warmed up at construction
// at the ends of the factor range, then reset; factors are limited to that range and handed over only when they
// changed, once per block. The pitch factor changes only while beat sync drives a key-locked deck and the master's
// tempo moves; a steady deck never allocates.

namespace engine::fx
{
namespace
{

constexpr int kFrameBytes = TimeStretch::kChannels * 4;
constexpr int kInitialChunks = 8;
constexpr int kInitialChunkFrames = 4096;
// At unity the stage reads ahead by this much plus up to one block: kKeylockLatencyFrames on average.
constexpr int kUnityLeadFrames = TimeStretch::kKeylockLatencyFrames - TimeStretch::kBlockFrames / 2;
// Queued input that leaving unity can take through the library without allocating (reads of up to 8,192 frames).
constexpr int kUnityPendingFrames = kUnityLeadFrames + 2 * TimeStretch::kBlockFrames + 8192;

// The library's messages go to the debug level (which writes nothing): it reports from inside process(), on the audio
// thread, which must not write to a stream.
struct KitLogger : RubberBand::RubberBandStretcher::Logger
{
    void log(const char* message) override { debugMessage("RubberBand: ", "%s", message); }
    void log(const char* message, double a) override { debugMessage("RubberBand: ", "%s %g", message, a); }
    void log(const char* message, double a, double b) override
    {
        debugMessage("RubberBand: ", "%s %g %g", message, a, b);
    }
};

RubberBand::RubberBandStretcher* createKit(TimeStretch::Engine engine)
{
    using RB = RubberBand::RubberBandStretcher;
    RB::Options options = RB::OptionProcessRealTime | RB::OptionThreadingNever;
    switch (engine) {
    case TimeStretch::Engine::Faster:
        options |= RB::OptionEngineFaster;
        break;
    case TimeStretch::Engine::Finer:
        options |= RB::OptionEngineFiner;
        break;
    case TimeStretch::Engine::FinerShort:
        options |= RB::OptionEngineFiner | RB::OptionWindowShort;
        break;
    }
    try {
        return new RB(TimeStretch::kSampleRate, TimeStretch::kChannels, std::make_shared<KitLogger>(), options, 1.0,
                      1.0);
    } catch (...) {
        return nullptr;
    }
}

float limited(float factor) noexcept
{
    if (!std::isfinite(factor))
        return 1.0f;
    return std::clamp(factor, TimeStretch::kMinFactor, TimeStretch::kMaxFactor);
}

// Blocks one read may produce: enough for the slowest tempo and the library's start-up, and a bound should the
// library ever stop giving output.
int maxBlocks(int bytes) noexcept
{
    return (bytes / kFrameBytes) * 4 / TimeStretch::kBlockFrames + 32;
}

int64_t monotonicNanoseconds() noexcept
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void flushDenormalsToZero() noexcept
{
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(_mm_getcsr() | 0x8000); // FTZ; stays on for the thread
#endif
}

} // namespace

TimeStretch::TimeStretch(Engine engine, ConnectionManager* connections, KitFactory factory)
    : engineM(engine)
    , connectionsM(connections != nullptr ? connections : ConnectionManager::instance())
{
    static std::atomic<int> stages{0};
    staggerSlotM = stages.fetch_add(1, std::memory_order_relaxed) % kStaggerSlots;
    connectionsM->registerItem(this, &plainFace(), true, true, "TimeStretch", 2, 2, 2);
    connectionsM->registerSeekableItem(this, &seekableFace(), true, true, "TimeStretch", 2, 2, 2);

    plainInputM.assign(static_cast<size_t>(kMaxFeedFrames) * kChannels, 0.0f);
    seekableInputM.assign(static_cast<size_t>(kBlockFrames) * kChannels, 0.0f);
    for (int c = 0; c < kChannels; ++c) {
        inputPlanesM[c].assign(kMaxFeedFrames, 0.0f);
        outputPlanesM[c].assign(kOutputPlaneFrames, 0.0f);
    }
    queueM.reserve(64);
    freeChunksM.reserve(64);
    chunksM.reserve(64);
    for (int i = 0; i < kInitialChunks; ++i) {
        chunksM.push_back(std::make_unique<OutputChunk>());
        chunksM.back()->data.reserve(static_cast<size_t>(kInitialChunkFrames) * kChannels);
        freeChunksM.push_back(chunksM.back().get());
    }

    kitM.reset((factory != nullptr ? factory : &createKit)(engine));
    if (kitM == nullptr) {
        debugMessage("", "Rubber Band could not create its stretcher: error %d\n", -1);
        return;
    }
    kitM->setMaxProcessSize(kMaxFeedFrames);
    warmUp();
    unityHistoryM.assign(kitM->getPreferredStartPad() * kChannels, 0.0f);
    preRollM.assign(unityHistoryM.size(), 0.0f);
    unityPendingM.assign(static_cast<size_t>(kUnityPendingFrames) * kChannels, 0.0f);
    inputRingM.assign(static_cast<size_t>(kInputRingFrames) * kChannels, 0.0f);
    crossM.assign(static_cast<size_t>(kUnityCrossFrames) * kChannels, 0.0f);
}

TimeStretch::~TimeStretch()
{
    connectionsM->unregisterItem(&plainFace());
    connectionsM->unregisterSeekableItem(&seekableFace());
}

void TimeStretch::warmUp() noexcept
{
    // Quiet noise, so that every analysis path runs, at the ends of the factor range, in feeds of every size a read
    // makes (the pad's remainder first, then hops).
    uint32_t seed = 12345u;
    for (float& sample : inputPlanesM[0]) {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<float>(static_cast<int32_t>(seed)) * 1.0e-12f;
    }
    std::copy(inputPlanesM[0].begin(), inputPlanesM[0].end(), inputPlanesM[1].begin());
    const float* in[kChannels] = {inputPlanesM[0].data(), inputPlanesM[1].data()};
    float* out[kChannels] = {outputPlanesM[0].data(), outputPlanesM[1].data()};
    constexpr float kFactors[] = {kMinFactor, kMaxFactor, 1.0f};
    for (float tempo : kFactors) {
        for (float pitch : kFactors) {
            kitM->setTimeRatio(1.0 / tempo);
            kitM->setPitchScale(pitch);
            for (int feed = 0; feed < 4; ++feed) { // fed as a read feeds it (see feedFrames())
                kitM->process(in, static_cast<size_t>(feedFrames()), false);
                for (int available = kitM->available(); available > 0; available = kitM->available())
                    (void)kitM->retrieve(out, static_cast<size_t>(std::min(available, kOutputPlaneFrames)));
            }
        }
    }
    kitM->reset();
    kitM->setTimeRatio(1.0);
    kitM->setPitchScale(1.0);
    std::fill(inputPlanesM[0].begin(), inputPlanesM[0].end(), 0.0f);
    std::fill(inputPlanesM[1].begin(), inputPlanesM[1].end(), 0.0f);
}

void TimeStretch::setTempoFactor(float factor) noexcept
{
    tempoFactorM.store(limited(factor), std::memory_order_relaxed);
}

void TimeStretch::setPitchFactor(float factor) noexcept
{
    pitchFactorM.store(limited(factor), std::memory_order_relaxed);
}

void TimeStretch::setKeylockOn(bool on) noexcept
{
    const bool was = keylockM.exchange(on, std::memory_order_acq_rel);
    if (on && !was)
        discardOutput(); // what was queued before key lock went off is stale now
}

void TimeStretch::applyFactors() noexcept
{
    const double ratio = 1.0 / static_cast<double>(tempoFactor());
    if (ratio != appliedTimeRatioM) {
        kitM->setTimeRatio(ratio);
        appliedTimeRatioM = ratio;
    }
    const auto pitch = static_cast<double>(pitchFactor());
    if (pitch != appliedPitchM) {
        kitM->setPitchScale(pitch);
        appliedPitchM = pitch;
    }
}

void TimeStretch::dropQueue() noexcept
{
    for (OutputChunk* chunk : queueM) {
        chunk->size = 0;
        chunk->consumed = 0;
        freeChunksM.push_back(chunk);
    }
    queueM.clear();
    queuedBytesM = 0;
}

void TimeStretch::restart(Owner owner) noexcept
{
    kitM->reset();
    dropQueue();
    primedM = false;
    discardFramesM = 0;
    ownerM = owner;
    atUnityM = owner == Owner::Plain && factorsAtUnity();
    inputReadM = 0;
    heardInputM = 0.0;
    std::fill(unityHistoryM.begin(), unityHistoryM.end(), 0.0f);
    unityHistoryHeadM = 0;
}

TimeStretch::OutputChunk* TimeStretch::chunkFor(int frames) noexcept
{
    OutputChunk* chunk = freeChunk();
    if (chunk == nullptr)
        return nullptr;
    const size_t samples = static_cast<size_t>(frames) * kChannels;
    if (chunk->data.size() < samples) {
        try {
            chunk->data.resize(samples); // only grows: the chunk keeps its largest size
        } catch (...) {
            freeChunksM.push_back(chunk);
            return nullptr;
        }
    }
    return chunk;
}

void TimeStretch::queueChunk(OutputChunk* chunk, int frames) noexcept
{
    chunk->size = frames * kFrameBytes;
    chunk->consumed = 0;
    chunk->tempo = atUnityM ? 1.0f : tempoFactor(); // the factors were applied just before the library ran
    queueM.push_back(chunk);
    queuedBytesM += chunk->size;
}

void TimeStretch::queueInput(const float* interleaved, int frames) noexcept
{
    const size_t samples = static_cast<size_t>(frames) * kChannels;
    if (!queueM.empty()) {
        // Appended to the newest chunk while its memory has room (a resize within the capacity allocates nothing):
        // the read-ahead at unity spans several blocks and needs no more chunks than the library's output would.
        OutputChunk* back = queueM.back();
        const auto held = static_cast<size_t>(back->size) / sizeof(float);
        if (held + samples <= back->data.capacity()) {
            if (back->data.size() < held + samples)
                back->data.resize(held + samples);
            std::copy(interleaved, interleaved + samples, back->data.begin() + static_cast<ptrdiff_t>(held));
            back->size += frames * kFrameBytes;
            queuedBytesM += frames * kFrameBytes;
            return;
        }
    }
    OutputChunk* chunk = chunkFor(frames);
    if (chunk == nullptr)
        return;
    std::copy(interleaved, interleaved + samples, chunk->data.begin());
    queueChunk(chunk, frames);
}

double TimeStretch::takeQueuedAtUnity(float* buffer, int bytes) noexcept
{
    const double input = takeQueued(buffer, bytes);
    const size_t ringFrames = unityHistoryM.size() / kChannels;
    if (ringFrames == 0)
        return input;
    const int frames = bytes / kFrameBytes;
    const int first = std::max(0, frames - static_cast<int>(ringFrames));
    for (int k = first; k < frames; ++k) {
        unityHistoryM[unityHistoryHeadM * kChannels] = buffer[static_cast<size_t>(k) * kChannels];
        unityHistoryM[unityHistoryHeadM * kChannels + 1] = buffer[static_cast<size_t>(k) * kChannels + 1];
        unityHistoryHeadM = (unityHistoryHeadM + 1) % ringFrames;
    }
    return input;
}

void TimeStretch::leaveUnity() noexcept
{
    // What the queue holds is input not yet given out; the ring holds the input given out just before it.
    const int pending = static_cast<int>(std::min<int64_t>(queuedBytesM, int64_t{kUnityPendingFrames} * kFrameBytes));
    (void)takeQueued(unityPendingM.data(), pending); // not heard: it goes through the library
    dropQueue();                                     // what did not fit (a read larger than the room) is lost
    const size_t ringFrames = unityHistoryM.size() / kChannels;
    std::vector<float>& preRoll = preRollM; // made at construction for the library's start pad
    const bool havePreRoll = ringFrames > 0 && preRoll.size() >= unityHistoryM.size();
    kitM->reset();
    primedM = false;
    discardFramesM = 0;
    atUnityM = false;
    if (havePreRoll) {
        for (size_t k = 0; k < ringFrames; ++k) {
            const size_t from = (unityHistoryHeadM + k) % ringFrames;
            preRoll[k * kChannels] = unityHistoryM[from * kChannels];
            preRoll[k * kChannels + 1] = unityHistoryM[from * kChannels + 1];
        }
        prime(preRoll.data(), static_cast<int>(ringFrames));
    } else {
        prime(nullptr, 0);
    }
    const int frames = pending / kFrameBytes;
    for (int done = 0; done < frames; done += kBlockFrames) {
        applyFactors();
        runBlock(unityPendingM.data() + static_cast<size_t>(done) * kChannels, std::min(kBlockFrames, frames - done));
    }
}

void TimeStretch::keepInput(const float* interleaved, int frames) noexcept
{
    const size_t ringFrames = inputRingM.size() / kChannels;
    if (ringFrames == 0)
        return;
    const int first = std::max(0, frames - static_cast<int>(ringFrames));
    for (int k = first; k < frames; ++k) {
        inputRingM[inputRingHeadM * kChannels] = interleaved[static_cast<size_t>(k) * kChannels];
        inputRingM[inputRingHeadM * kChannels + 1] = interleaved[static_cast<size_t>(k) * kChannels + 1];
        inputRingHeadM = (inputRingHeadM + 1) % ringFrames;
    }
}

void TimeStretch::enterUnity() noexcept
{
    const size_t ringFrames = inputRingM.size() / kChannels;
    const size_t pendingFrames = unityPendingM.size() / kChannels;
    // The input read but not heard yet: what the queue and the library hold, counted in input frames.
    const double unheard = static_cast<double>(inputReadM) - heardInputM;
    const auto frames = static_cast<size_t>(
        std::clamp(std::llround(unheard), 0LL, static_cast<long long>(std::min(ringFrames, pendingFrames))));
    const size_t start = (inputRingHeadM + ringFrames - frames) % ringFrames;
    for (size_t k = 0; k < frames; ++k) {
        const size_t from = (start + k) % ringFrames;
        unityPendingM[k * kChannels] = inputRingM[from * kChannels];
        unityPendingM[k * kChannels + 1] = inputRingM[from * kChannels + 1];
    }
    // Crossed from the library's next output frames to the same input as it is, against a small misalignment.
    const int cross = static_cast<int>(
        std::min<int64_t>({static_cast<int64_t>(frames), int64_t{kUnityCrossFrames}, queuedBytesM / kFrameBytes}));
    (void)takeQueued(crossM.data(), cross * kFrameBytes);
    for (int k = 0; k < cross; ++k) {
        const float g = (static_cast<float>(k) + 0.5f) / static_cast<float>(cross);
        for (int c = 0; c < kChannels; ++c) {
            float& to = unityPendingM[static_cast<size_t>(k) * kChannels + c];
            to = crossM[static_cast<size_t>(k) * kChannels + c] * (1.0f - g) + to * g;
        }
    }
    dropQueue();
    kitM->reset();
    primedM = false;
    discardFramesM = 0;
    atUnityM = true;
    // The frames heard just before, for the library's start pad should the factors move again.
    const size_t historyFrames = unityHistoryM.size() / kChannels;
    const size_t before = (start + ringFrames - historyFrames % ringFrames) % ringFrames;
    for (size_t k = 0; k < historyFrames; ++k) {
        const size_t from = (before + k) % ringFrames;
        unityHistoryM[k * kChannels] = inputRingM[from * kChannels];
        unityHistoryM[k * kChannels + 1] = inputRingM[from * kChannels + 1];
    }
    unityHistoryHeadM = 0;
    if (frames > 0)
        queueInput(unityPendingM.data(), static_cast<int>(frames));
}

TimeStretch::OutputChunk* TimeStretch::freeChunk() noexcept
{
    if (!freeChunksM.empty()) {
        OutputChunk* chunk = freeChunksM.back();
        freeChunksM.pop_back();
        return chunk;
    }
    try {
        // The queue and the free list can then hold every chunk without growing.
        queueM.reserve(chunksM.size() + 1);
        freeChunksM.reserve(chunksM.size() + 1);
        chunksM.push_back(std::make_unique<OutputChunk>());
        return chunksM.back().get();
    } catch (...) {
        return nullptr;
    }
}

void TimeStretch::prime(const float* preRoll, int frames) noexcept
{
    applyFactors();
    const int pad = static_cast<int>(kitM->getPreferredStartPad());
    const float* in[kChannels] = {inputPlanesM[0].data(), inputPlanesM[1].data()};
    int fed = 0;
    while (fed < pad) {
        const int n = std::min(kBlockFrames, pad - fed);
        for (int c = 0; c < kChannels; ++c) {
            float* plane = inputPlanesM[c].data();
            if (preRoll == nullptr || frames < pad) {
                std::fill(plane, plane + n, 0.0f);
            } else {
                const float* from = preRoll + static_cast<size_t>(frames - pad + fed) * kChannels + c;
                for (int i = 0; i < n; ++i)
                    plane[i] = from[static_cast<size_t>(i) * kChannels];
            }
        }
        kitM->process(in, static_cast<size_t>(n), false);
        fed += n;
    }
    discardFramesM = static_cast<int>(kitM->getStartDelay());
    primedM = true;
    queueOutput();
}

void TimeStretch::runBlock(const float* interleaved, int frames) noexcept
{
    for (int c = 0; c < kChannels; ++c) {
        float* plane = inputPlanesM[c].data();
        const float* from = interleaved + c;
        for (int i = 0; i < frames; ++i)
            plane[i] = from[static_cast<size_t>(i) * kChannels];
    }
    flushDenormalsToZero();
    const float* in[kChannels] = {inputPlanesM[0].data(), inputPlanesM[1].data()};
    kitM->process(in, static_cast<size_t>(frames), false);
    queueOutput();
}

void TimeStretch::queueOutput() noexcept
{
    float* out[kChannels] = {outputPlanesM[0].data(), outputPlanesM[1].data()};
    int available = kitM->available();
    if (available > 0)
        lastHopOutputM = available;
    while (available > 0) {
        const auto got =
            static_cast<int>(kitM->retrieve(out, static_cast<size_t>(std::min(available, kOutputPlaneFrames))));
        if (got <= 0)
            break;
        available -= got;
        int first = 0;
        if (discardFramesM > 0) {
            first = std::min(discardFramesM, got);
            discardFramesM -= first;
        }
        const int frames = got - first;
        if (frames <= 0)
            continue;
        OutputChunk* chunk = chunkFor(frames);
        if (chunk == nullptr)
            return;
        float* to = chunk->data.data();
        for (int i = 0; i < frames; ++i) {
            to[2 * i] = outputPlanesM[0][static_cast<size_t>(first + i)];
            to[2 * i + 1] = outputPlanesM[1][static_cast<size_t>(first + i)];
        }
        queueChunk(chunk, frames);
    }
}

double TimeStretch::takeQueued(float* buffer, int bytes) noexcept
{
    auto* to = reinterpret_cast<char*>(buffer);
    int written = 0;
    double input = 0.0;
    while (written < bytes && !queueM.empty()) {
        OutputChunk* chunk = queueM.front();
        const int n = std::min(bytes - written, chunk->size - chunk->consumed);
        std::memcpy(to + written, reinterpret_cast<const char*>(chunk->data.data()) + chunk->consumed,
                    static_cast<size_t>(n));
        input += static_cast<double>(n / kFrameBytes) * chunk->tempo;
        written += n;
        chunk->consumed += n;
        queuedBytesM -= n;
        if (chunk->consumed >= chunk->size) {
            chunk->consumed = 0;
            chunk->size = 0;
            freeChunksM.push_back(chunk);
            queueM.erase(queueM.begin());
        }
    }
    if (written < bytes) {
        std::memset(to + written, 0, static_cast<size_t>(bytes - written));
        input += static_cast<double>((bytes - written) / kFrameBytes) * tempoFactor();
    }
    return input;
}

void TimeStretch::pullPlain(int frames) noexcept
{
    lockM.leave();
    DataReadAbs::read(plainInputM.data(), frames * kFrameBytes);
    lockM.enter();
}

void TimeStretch::pullSeekable(int frames, int64_t position) noexcept
{
    lockM.leave();
    DataReadSeekableAbs::read(seekableInputM.data(), frames * kFrameBytes, position);
    lockM.enter();
}

int TimeStretch::feedFrames() const noexcept
{
    const size_t required = kitM->getSamplesRequired();
    if (required == 0)
        return kBlockFrames;
    return static_cast<int>(std::min<size_t>(required, kMaxFeedFrames));
}

int64_t TimeStretch::queueTarget(int bytes) const noexcept
{
    // Several key-locked decks at one tempo need their hops in the same periods, and with periods shorter than a
    // block one period would carry every deck's hop while the next ones carry none. So the stages take turns: in its
    // own turn a stage fills its queue for the periods up to its next turn; in the others it runs a hop only when
    // the queue cannot serve the period. Turns follow the monotonic clock, which all decks share. (Longer periods:
    // see reserveFrames().)
    const int frames = bytes / kFrameBytes;
    if (frames <= 0 || frames * 2 > kBlockFrames)
        return bytes;
    const int turns = std::min(kStaggerSlots, kBlockFrames / frames);
    const int64_t periodNanoseconds = static_cast<int64_t>(frames) * 1000000000 / kSampleRate;
    const int64_t now = turnClockM != nullptr ? turnClockM() : monotonicNanoseconds();
    const bool mine = (now / periodNanoseconds) % turns == staggerSlotM % turns;
    return mine ? static_cast<int64_t>(bytes) * turns : bytes;
}

int64_t TimeStretch::reserveFrames(int frames) const noexcept
{
    // When a hop gives a little less than a period takes (a tempo above 1.0), each deck runs two hops in one period
    // once every few dozen periods, and decks at one tempo that started together would run their two in the same
    // period; when it gives about a period (below 1.0), the library's rounding of its hops now and then has them all
    // run two at once. So each stagger slot keeps a step more output in reserve than the one before: the step is what
    // a period lacks after one hop, and a margin, at most a quarter of a hop. The decks' double hops then fall in
    // different periods.
    const int hopOutput = lastHopOutputM;
    if (hopOutput <= 0)
        return 0;
    const int step = std::min(hopOutput / kStaggerSlots, std::max(frames - hopOutput, 0) + kStepMarginFrames);
    return static_cast<int64_t>(staggerSlotM) * step;
}

double TimeStretch::latencyFloor() const noexcept
{
    // Fed one hop at a time the library holds less input at slow tempos than kKeylockLatencyFrames: the stage then
    // reads ahead so that its latency after a period lies between half a hop below the constant and half a hop
    // above it (and its reserve on top, which keeps the slots apart here too).
    return kKeylockLatencyFrames - 0.5 * lastHopOutputM * double{tempoFactor()};
}

int TimeStretch::process(float* buffer, int bytes) noexcept
{
    if (bytes <= 0)
        return bytes;
    if (!isKeylockOn() || kitM == nullptr)
        return DataReadAbs::read(buffer, bytes);

    os::thread::ScopedCriticalSection lock(lockM);
    if (resetRequestedM.exchange(false, std::memory_order_acq_rel) || ownerM != Owner::Plain)
        restart(Owner::Plain);
    if (atUnityM && !factorsAtUnity())
        leaveUnity();
    else if (!atUnityM && factorsAtUnity())
        enterUnity();
    if (atUnityM) {
        const int64_t wanted = bytes + int64_t{kUnityLeadFrames} * kFrameBytes;
        for (int block = 0; queuedBytesM < wanted && block < maxBlocks(bytes) + kUnityLeadFrames / kBlockFrames;
             ++block) {
            pullPlain(kBlockFrames);
            if (ownerM != Owner::Plain) // the seekable face took the library while the input was read
                restart(Owner::Plain);
            keepInput(plainInputM.data(), kBlockFrames);
            queueInput(plainInputM.data(), kBlockFrames);
            inputReadM += kBlockFrames;
        }
        heardInputM += takeQueuedAtUnity(buffer, bytes);
        return bytes;
    }
    const int periodFrames = bytes / kFrameBytes;
    const bool longPeriod = periodFrames * 2 > kBlockFrames; // shorter periods take turns instead
    const int64_t reserve = longPeriod ? reserveFrames(periodFrames) : 0;
    const int64_t wanted = longPeriod ? bytes + reserve * kFrameBytes : queueTarget(bytes);
    const auto lacksLatency = [&] {
        const double tempo = tempoFactor();
        const double after = static_cast<double>(inputReadM) - heardInputM - periodFrames * tempo;
        return longPeriod && after < latencyFloor() + static_cast<double>(reserve) * tempo;
    };
    for (int feed = 0; (queuedBytesM < wanted || lacksLatency()) && feed < maxBlocks(bytes); ++feed) {
        if (!primedM)
            prime(nullptr, 0);
        const int frames = feedFrames();
        pullPlain(frames);
        if (ownerM != Owner::Plain) { // the seekable face took the library while the input was read
            restart(Owner::Plain);
            prime(nullptr, 0);
        }
        inputReadM += frames;
        keepInput(plainInputM.data(), frames);
        applyFactors();
        runBlock(plainInputM.data(), frames);
    }
    heardInputM += takeQueued(buffer, bytes);
    return bytes;
}

int TimeStretch::process(float* buffer, int bytes, int64_t position) noexcept
{
    if (bytes <= 0)
        return bytes;
    if (!isKeylockOn() || kitM == nullptr)
        return DataReadSeekableAbs::read(buffer, bytes, position);

    os::thread::ScopedCriticalSection lock(lockM);
    const bool reset = resetRequestedM.exchange(false, std::memory_order_acq_rel);
    if (reset || ownerM != Owner::Seekable || position != nextPositionM) {
        restart(Owner::Seekable);
        applyFactors();
        const int pad = static_cast<int>(kitM->getPreferredStartPad());
        if (preRollM.size() < static_cast<size_t>(pad) * kChannels) {
            try {
                preRollM.resize(static_cast<size_t>(pad) * kChannels); // first use, or a larger pad
            } catch (...) {
                std::memset(buffer, 0, static_cast<size_t>(bytes));
                return bytes;
            }
        }
        for (int done = 0; done < pad;) {
            const int n = std::min(kBlockFrames, pad - done);
            pullSeekable(n, position - pad + done);
            std::copy(seekableInputM.begin(), seekableInputM.begin() + static_cast<ptrdiff_t>(n) * kChannels,
                      preRollM.begin() + static_cast<ptrdiff_t>(done) * kChannels);
            done += n;
        }
        if (ownerM != Owner::Seekable) { // the plain face took the library while the input was read
            std::memset(buffer, 0, static_cast<size_t>(bytes));
            return bytes;
        }
        prime(preRollM.data(), pad);
        inputPositionM = position;
    }
    for (int block = 0; queuedBytesM < bytes && block < maxBlocks(bytes); ++block) {
        debugMessage("", "Hotspot read: position: %lld", static_cast<long long>(inputPositionM));
        pullSeekable(kBlockFrames, inputPositionM);
        if (ownerM != Owner::Seekable)
            break; // the plain face took the library while the input was read
        inputPositionM += kBlockFrames;
        applyFactors();
        runBlock(seekableInputM.data(), kBlockFrames);
    }
    (void)takeQueued(buffer, bytes);
    nextPositionM = position + bytes / kFrameBytes;
    return bytes;
}

} // namespace engine::fx
