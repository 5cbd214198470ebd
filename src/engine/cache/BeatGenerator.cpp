/*
 * Turns a track's decoded audio into a beat grid and tempo, and answers queries on that grid.
 * init() makes the tracker, process() feeds it frames strictly in stream order, and finish()
 * writes its result into the shared block that the query methods read. Edits to the beat list go
 * between beginEdit() and commit(), while readers go through a Reader. Listeners hear of a changed
 * grid after finish() has stored a result and after alignToTaps().
 */
#include "engine/cache/BeatGenerator.h"

#include "engine/cache/IxoFileBeat.h"
#include "os/file/LogFile.h"
#include "os/thread/CriticalSectionIf.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace engine::cache
{

namespace
{
constexpr int32_t kTrackerSamplerate = 44100;
}

BeatGenerator::BeatGenerator(tools::IxoFileBeat* block, GeneratorNotification* owner,
                             platform::beats::BeatTrackerFactory factory)
    : factoryM(std::move(factory))
    , blockM(block)
    , ownerM(owner)
{
    nameM = "BEAT";
    // Beats already in the block mean no decoding is needed, and init() then makes no tracker.
    DoubleBufferedVector<int64_t>::Reader reader(blockM->beats());
    needsDataM = reader.list().empty();
}

BeatGenerator::~BeatGenerator() = default;

void BeatGenerator::init(int64_t lengthFrames, int32_t channels, engine::SampleFormat format, int32_t samplerate)
{
    GeneratorAbs::init(lengthFrames, channels, format, samplerate);
    makeTracker();
    auto& list = blockM->beats().beginEdit();
    // The binary search relies on the list being ascending. A beat exactly at lengthFrames is
    // kept.
    auto cut = std::upper_bound(list.begin(), list.end(), lengthFrames);
    list.erase(cut, list.end());
    blockM->beats().commit();
}

void BeatGenerator::reset()
{
    // Must be set before makeTracker(), which makes no tracker while no data is needed.
    needsDataM = true;
    receivedM = false;
    finishedM = false;
    makeTracker();
}

void BeatGenerator::makeTracker()
{
    trackerM.reset();
    channelBuffersM.clear();
    channelPointersM.clear();
    // Stride and feed position go back to their start values before the early return, so no value
    // of an earlier stream survives when no tracker is made.
    strideM = 1;
    fedToM = 0;
    const int32_t channels = channelsM;
    if (!needsDataM || !factoryM || channels <= 0)
        return;
    std::unique_ptr<platform::beats::BeatTrackerIf> tracker;
    // A file at a rate that divides 44,100 Hz is analysed at its own rate; should the tracker refuse that rate, at
    // 44,100 Hz.
    if (sourceRateM > 0 && sourceRateM < kTrackerSamplerate && kTrackerSamplerate % sourceRateM == 0 &&
        factoryM(sourceRateM, channels, tracker) == platform::beats::kBeatTrackerCreated && tracker) {
        // A 22,050 Hz file gives stride 2 and an 11,025 Hz file 4. A 48,000 Hz file fails the test
        // above and keeps stride 1.
        strideM = kTrackerSamplerate / sourceRateM;
    } else if (factoryM(kTrackerSamplerate, channels, tracker) != platform::beats::kBeatTrackerCreated) {
        tracker.reset();
    }
    if (!tracker)
        return;
    tracker->setFollowTempoChanges(false);
    // Rounded up because frame 0 is fed too: 100,001 stream frames at stride 2 give 50,001 tracker
    // frames.
    tracker->expectFrames(lengthM > 0 ? (lengthM + strideM - 1) / strideM : 0);
    trackerM = std::move(tracker);
    // The buffers get their full size here and process() never resizes them, so the pointers taken
    // below stay valid until the next makeTracker().
    channelBuffersM.assign(static_cast<size_t>(channels), std::vector<float>(kChunkFrames));
    for (auto& buffer : channelBuffersM)
        channelPointersM.push_back(buffer.data());
}

void BeatGenerator::process(const float* buffer, int32_t bytes, int64_t positionBytes)
{
    if (!trackerM || buffer == nullptr || bytes <= 0 || channelsM <= 0)
        return;
    const int32_t channels = channelsM;
    // Four bytes for each float sample; sizes and positions arrive in bytes and are turned into
    // whole frames.
    const int64_t frameBytes = 4 * static_cast<int64_t>(channels);
    const int64_t frames = bytes / frameBytes;
    const int64_t stride = strideM;
    const int64_t position = std::max<int64_t>(positionBytes, 0) / frameBytes;
    if (position != fedToM)
        return;
    // Counts all stream frames of the chunk, also those the stride skips, so that it can be
    // compared with the next chunk's position.
    fedToM = position + frames;
    // The first frame of the chunk that is a whole multiple of the stride in the stream.
    int64_t done = (stride - position % stride) % stride;
    while (done < frames) {
        // At position 5 with stride 4 and 10 frames, done starts at 3 (stream frame 8) and n is
        // (10 - 3 + 3) / 4 = 2, which takes stream frames 8 and 12. Rounding up counts the last
        // frame that still fits.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(chunkFramesM, (frames - done + stride - 1) / stride));
        const float* in = buffer + done * channels;
        const int64_t step = stride * channels;
        for (int32_t c = 0; c < channels; ++c) {
            float* out = channelBuffersM[static_cast<size_t>(c)].data();
            for (int32_t f = 0; f < n; ++f)
                out[f] = in[static_cast<int64_t>(f) * step + c];
        }
        trackerM->process(channelPointersM.data(), n);
        done += static_cast<int64_t>(n) * stride;
    }
    receivedM = true;
}

void BeatGenerator::finish()
{
    // With nothing fed, the beat list and tempo stay as they are and no listener is called, but
    // the owner is still told below.
    if (receivedM && trackerM) {
        trackerM->endOfInput();
        trackerM->analyse();
        bool noBeats = false;
        {
            os::thread::ScopedCriticalSection guard(lockM);
            // The tracker's result replaces the list: a second finish must not double the beats.
            auto& list = blockM->beats().beginEdit();
            list.clear();
            const int32_t count = trackerM->resultCount();
            // Takes every second result item, starting with item 0, and scales it from tracker
            // frames back to stream frames.
            for (int32_t i = 0; i < count; i += 2)
                list.push_back(static_cast<int64_t>(trackerM->resultItem(i)) * strideM);
            bpmM = trackerM->bpm();
            blockM->setBpm(bpmM);
            if (list.size() >= 2) {
                const int64_t d = list.back() - list[list.size() - 2];
                // An interval of 0 would make the loop below endless.
                if (d > 0) {
                    // With last beats at 80,000 and 100,000 and a length of 150,000, this adds
                    // 120,000 and 140,000. The strict comparison keeps each added beat before the
                    // end of the track.
                    while (lengthM - list.back() > d)
                        list.push_back(list.back() + d);
                }
            }
            noBeats = list.empty();
            noBeatsReasonM = noBeats ? trackerM->noBeatsReason() : "";
            blockM->beats().commit();
        }
        if (noBeats)
            log_message("", "No steady beat found in %s: %s", trackNameM.c_str(),
                        noBeatsReasonM.empty() ? "the tracker gave no reason" : noBeatsReasonM.c_str());
        // Called after lockM is released, so that listeners do not run under the lock
        // beatsInRange() takes.
        notifyListeners();
    }
    // Fed once (or not analysable): the owner need not decode this track again for the beats.
    needsDataM = false;
    // Both flags are set before the owner is called, so an owner that asks needsData() from
    // finished() already gets false.
    finishedM = true;
    if (ownerM != nullptr)
        ownerM->finished();
}

DoubleBufferedVector<int64_t>& BeatGenerator::beats()
{
    return blockM->beats();
}

float BeatGenerator::bpm() const
{
    return blockM->bpm();
}

void BeatGenerator::setBpm(float bpm)
{
    blockM->setBpm(bpm);
}

int32_t BeatGenerator::indexAtOrBefore(int64_t position)
{
    DoubleBufferedVector<int64_t>::Reader reader(blockM->beats());
    const auto& list = reader.list();
    if (list.empty())
        return 0;
    // Without an exact match the search ends with lo at the first later beat, so lo - 1 is the
    // beat before the position. For beats 100, 200, 300 and position 250, lo ends at 2 and the
    // result is 1.
    int64_t lo = 0;
    int64_t hi = static_cast<int64_t>(list.size()) - 1;
    while (lo <= hi) {
        const int64_t mid = (lo + hi) / 2;
        const int64_t beat = list[static_cast<size_t>(mid)];
        if (beat < position)
            lo = mid + 1;
        else if (beat > position)
            hi = mid - 1;
        else
            return static_cast<int32_t>(mid);
    }
    if (position < list.front())
        return 0;
    return static_cast<int32_t>(lo - 1);
}

// framesPerUnit must not be 0, as offsets are divided by it. With start 2, width 4 and 1,000
// frames per unit the range is frames 2,000 to 6,000, and a beat at 2,500 is written as 0.5. The
// vector is never shortened, so elements past the returned count may be left from an earlier call.
int32_t BeatGenerator::beatsInRange(double start, double width, double framesPerUnit, std::vector<double>& out,
                                    int32_t& first)
{
    os::thread::ScopedCriticalSection guard(lockM);
    const double a = start * framesPerUnit;
    const double b = a + width * framesPerUnit;
    const int32_t i = indexAtOrBefore(static_cast<int64_t>(a));
    int32_t written = 0;
    int32_t firstIndex = -1;
    {
        DoubleBufferedVector<int64_t>::Reader reader(blockM->beats());
        const auto& list = reader.list();
        for (size_t k = static_cast<size_t>(std::max(i, 0)); k < list.size(); ++k) {
            const auto beat = static_cast<double>(list[k]);
            // The search may start at a beat before the range, which the lower bound drops here.
            if (beat >= a && beat < b) {
                const double value = (beat - a) / framesPerUnit;
                if (static_cast<size_t>(written) < out.size())
                    out[static_cast<size_t>(written)] = value;
                else
                    out.push_back(value);
                if (firstIndex < 0)
                    firstIndex = static_cast<int32_t>(k);
                ++written;
            }
            if (beat >= b)
                break;
        }
    }
    first = firstIndex < 0 ? 0 : firstIndex;
    return written;
}

void BeatGenerator::alignToTaps(const std::vector<int64_t>& taps)
{
    const size_t n = taps.size();
    if (n == 0)
        return;
    int64_t phase = taps[0];
    if (n >= 2) {
        double intervals = 0.0;
        for (size_t k = 1; k < n; ++k)
            intervals += static_cast<double>(taps[k] - taps[k - 1]);
        const double m = intervals / static_cast<double>(n - 1);
        double deviation = 0.0;
        for (size_t k = 1; k < n; ++k)
            deviation += static_cast<double>(taps[k]) - (static_cast<double>(k) * m + static_cast<double>(taps[0]));
        // The phase is the first tap plus the mean deviation from an even grid at the mean
        // interval. Taps 0, 1,100 and 2,000 have a mean interval of 1,000 and deviations of 100
        // and 0, so the phase is 50. One late tap thus shifts the grid only partly.
        phase = static_cast<int64_t>(static_cast<double>(taps[0]) + deviation / static_cast<double>(n - 1));
    }
    const int32_t i = indexAtOrBefore(phase);
    auto& list = blockM->beats().beginEdit();
    // indexAtOrBefore() returns 0 for an empty list too, so the index is checked before use.
    if (!list.empty() && i >= 0 && static_cast<size_t>(i) < list.size()) {
        const size_t index = static_cast<size_t>(i);
        int64_t d = phase - list[index];
        // The neighbours are compared because the next beat may be nearer than the one before the
        // phase. For beats 1,000, 2,000, 3,000 and phase 2,700, d changes from 700 to -300 and the
        // grid becomes 700, 1,700, 2,700. One shift for all beats keeps their order and intervals.
        if (index > 0 && std::llabs(phase - list[index - 1]) < std::llabs(d))
            d = phase - list[index - 1];
        if (index + 1 < list.size() && std::llabs(phase - list[index + 1]) < std::llabs(d))
            d = phase - list[index + 1];
        for (auto& beat : list)
            beat += d;
    }
    blockM->beats().commit();
    notifyListeners();
}

void BeatGenerator::addNotification(BeatGeneratorNotification* listener)
{
    os::thread::ScopedCriticalSection guard(listenersLockM);
    listenersM.push_back(listener);
}

void BeatGenerator::removeNotification(BeatGeneratorNotification* listener)
{
    os::thread::ScopedCriticalSection guard(listenersLockM);
    // Removes every entry of the listener; one added twice is called twice until then.
    listenersM.erase(std::remove(listenersM.begin(), listenersM.end(), listener), listenersM.end());
}

void BeatGenerator::notifyListeners()
{
    // The lock is held during the calls, so once removeNotification() returns on another thread
    // the listener is not called again. A listener must not add or remove listeners from
    // beatsChanged(), since the loop walks the list itself.
    os::thread::ScopedCriticalSection guard(listenersLockM);
    for (BeatGeneratorNotification* listener : listenersM)
        listener->beatsChanged();
}

} // namespace engine::cache
