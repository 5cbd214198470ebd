/*
 * Turns decoded chunks into one table entry per section and keeps the result in the track's block.
 * A chunk passes from process() through the splitter, which calls back windowReady() on the same
 * thread for each window; that computes peak and colour, writes the entry under the table lock and
 * tells the listeners. finish() flushes the splitter before it stores the tables, while the
 * destructor stores what an unfinished analysis has reached. On the next opening loadTables()
 * restores the entries, and nextNeededPosition() points the feeder at the first gap.
 */
#include "engine/cache/WaveformGeneratorA.h"

#include "engine/cache/CacheItemNotificationIf.h"
#include "engine/cache/CacheSystem.h"
#include "engine/cache/Hotspot.h"
#include "engine/cache/IxoFileWave.h"
#include "engine/cache/OverlapBlockSplitter.h"
#include "engine/cache/WaveformMath.h"
#include "engine/tools/RealFft.h"
#include "os/thread/CriticalSectionIf.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::cache
{

using os::thread::ScopedCriticalSection;

namespace
{

// Both values are stored with the track's tables, so changing one would make existing blocks load
// under the wrong state.
constexpr uint8_t kStateIncomplete = 1;
constexpr uint8_t kStateComplete = 2;

uint32_t entryFromBytes(uint8_t b3, uint8_t b2, uint8_t b1, uint8_t b0)
{
    // The casts come before the shifts because a uint8_t promotes to signed int, where a byte of
    // 128 or more shifted by 24 would reach the sign bit. Bytes C0, 40, 12, 34 give 0xC0401234.
    return static_cast<uint32_t>(b3) << 24 | static_cast<uint32_t>(b2) << 16 | static_cast<uint32_t>(b1) << 8 | b0;
}

} // namespace

WaveformGeneratorA::WaveformGeneratorA(tools::IxoFileWave* block, const String& path,
                                       CacheItemNotificationIf* scheduler, BlockSourceRegistry* registry)
    : blockM(block)
    , pathM(path)
    , resizeTimeM(HighResolutionTimestamp::now())
    , levelsM(this)
    , fftM(std::make_unique<tools::RealFft>(waveform::kWindowFrames))
    , windowM(static_cast<size_t>(waveform::kWindowFrames))
    , magnitudesM(static_cast<size_t>(waveform::kColourBins))
    , schedulerM(scheduler)
    , registryM(registry)
{
    nameM = "WAVE";
    formatM = engine::PCM_FLOAT;
    tools::RealFft::optimalBlackmanWindow(windowM.data(), waveform::kWindowFrames);
    // Built from the format and channel count known so far; init() replaces it once the track's
    // own values are set.
    splitterM = std::make_unique<OverlapBlockSplitter>(this, formatM, channelsM);
    loadTables();
}

WaveformGeneratorA::~WaveformGeneratorA()
{
    // The maker thread uses this object and hands its reader over through madeM, so the exchange
    // below is final only after the join. Destroying a std::thread that is still joinable would
    // also end the program.
    if (makerM.joinable())
        makerM.join();
    // A reader made but never taken into use was never scheduled.
    delete madeM.exchange(nullptr);
    // After finish() the block is already up to date, and when no chunk came in there is nothing
    // new to store; both cases leave the block alone.
    if (!finishedM.load(std::memory_order_acquire) && receivedM.load(std::memory_order_acquire)) {
        // Destroyed before the analysis ended: keep what was analysed, and resume next time.
        ScopedCriticalSection process(processLockM);
        storeTables();
        if (blockM != nullptr)
            blockM->state().assign(1, kStateIncomplete);
    }
    if (hotspotM != nullptr) {
        // The scheduler takes the reader out of its queue, waits for (or defers past) a worker running it, clears its
        // owner and deletes it.
        scheduler()->hotspotRemoved(&hotspotM);
    }
}

void WaveformGeneratorA::loadTables()
{
    // Without a block the generator still analyses, but its tables live in memory only.
    if (blockM == nullptr)
        return;
    std::vector<uint8_t>& state = blockM->state();
    if (state.size() == 1) {
        if (state[0] != kStateIncomplete && state[0] != kStateComplete)
            return; // unknown state: nothing loaded, the arrays stay as they are
        ScopedCriticalSection tables(tableLockM);
        const std::vector<uint8_t>& maxima = blockM->array(3);
        const std::vector<uint8_t>& minima = blockM->array(4);
        const std::vector<uint8_t>& colourHigh = blockM->array(5);
        const std::vector<uint8_t>& colourLow = blockM->array(6);
        // The four arrays hold one byte per section each; the shortest length bounds the loop, so
        // arrays of unequal length cannot be read past their end.
        const size_t sections = std::min({maxima.size(), minima.size(), colourHigh.size(), colourLow.size()});
        for (size_t i = 0; i < sections; ++i) {
            const uint32_t entry = entryFromBytes(maxima[i], minima[i], colourHigh[i], colourLow[i]);
            // storeTables() writes 0 for a section without an entry, so 0 is left absent here and
            // nextNeededPosition() can still find the gap.
            if (entry != 0)
                levelsM.setSection(static_cast<int64_t>(i), entry);
        }
        const std::vector<uint8_t>& peaks = blockM->array(1);
        const std::vector<uint8_t>& colours = blockM->array(2);
        // Each entry takes two bytes in both arrays: with 10 bytes of peaks and 8 of colours, 4
        // entries are loaded.
        const size_t coarse = std::min(peaks.size(), colours.size()) / 2;
        for (size_t j = 0; j < coarse; ++j) {
            const uint32_t entry = entryFromBytes(peaks[2 * j], peaks[2 * j + 1], colours[2 * j], colours[2 * j + 1]);
            if (entry != 0)
                levelsM.setLevelEntry(WaveformLevels::kStoredLevel, static_cast<int64_t>(j), entry);
        }
        if (state[0] == kStateComplete) {
            // A complete analysis: the track's last entries stand alone when merged.
            levelsM.setComplete(true);
            needsDataM.store(false, std::memory_order_release);
        }
        return;
    }
    // A state longer than one byte discards the stored arrays, whereas an empty state keeps them;
    // both then start again as incomplete.
    if (state.size() > 1) {
        for (int number = 1; number <= 8; ++number)
            blockM->array(number).clear();
    }
    state.assign(1, kStateIncomplete);
}

void WaveformGeneratorA::storeTables()
{
    if (blockM == nullptr)
        return;
    // finish() calls this with the table lock already held, which works because that lock is
    // recursive.
    ScopedCriticalSection tables(tableLockM);
    const int64_t sections = levelsM.sectionCount();
    // Every array is resized and zeroed first, so entries of an earlier, longer table cannot
    // remain behind the new ones.
    for (int number = 3; number <= 6; ++number)
        blockM->array(number).assign(static_cast<size_t>(sections), 0);
    for (int64_t i = 0; i < sections; ++i) {
        const uint32_t entry = levelsM.section(i).value_or(0);
        const auto at = static_cast<size_t>(i);
        blockM->array(3)[at] = static_cast<uint8_t>(entry >> 24);
        blockM->array(4)[at] = static_cast<uint8_t>(entry >> 16);
        blockM->array(5)[at] = static_cast<uint8_t>(entry >> 8);
        blockM->array(6)[at] = static_cast<uint8_t>(entry);
    }
    const int64_t coarse = levelsM.levelSize(WaveformLevels::kStoredLevel);
    blockM->array(1).assign(static_cast<size_t>(2 * coarse), 0);
    blockM->array(2).assign(static_cast<size_t>(2 * coarse), 0);
    for (int64_t j = 0; j < coarse; ++j) {
        const uint32_t entry = levelsM.levelEntry(WaveformLevels::kStoredLevel, j).value_or(0);
        const auto at = static_cast<size_t>(2 * j);
        blockM->array(1)[at] = static_cast<uint8_t>(entry >> 24);
        blockM->array(1)[at + 1] = static_cast<uint8_t>(entry >> 16);
        blockM->array(2)[at] = static_cast<uint8_t>(entry >> 8);
        blockM->array(2)[at + 1] = static_cast<uint8_t>(entry);
    }
}

void WaveformGeneratorA::init(int64_t lengthFrames, int32_t channels, engine::SampleFormat format, int32_t samplerate)
{
    ScopedCriticalSection process(processLockM);
    GeneratorAbs::init(lengthFrames, channels, format, samplerate);
    // Comes after the base class's init so that it sees the new format and channel count. The new
    // splitter starts without the pieces the old one kept.
    splitterM = std::make_unique<OverlapBlockSplitter>(this, formatM, channelsM);
}

int64_t WaveformGeneratorA::nextNeededPosition() const
{
    ScopedCriticalSection guard(tableLockM);
    return waveform::kSectionFrames * levelsM.firstAbsentSection();
}

void WaveformGeneratorA::process(const float* buffer, int32_t bytes, int64_t positionBytes)
{
    ScopedCriticalSection process(processLockM);
    receivedM.store(true, std::memory_order_release);
    if (buffer == nullptr || bytes <= 0 || positionBytes < 0 || channelsM < 1)
        return;
    // Four bytes per float sample: a stereo frame is 8 bytes.
    const int64_t frameBytes = 4 * static_cast<int64_t>(channelsM);
    const int64_t first = positionBytes / frameBytes;
    const int64_t end = (positionBytes + bytes) / frameBytes;
    {
        ScopedCriticalSection tables(tableLockM);
        const int64_t firstSection = first / waveform::kSectionFrames;
        // Rounded up so that a partly covered last section is checked too. Stereo, 4,096 bytes at
        // byte 8,192: frames 1,024 to 1,536, hence section 2 alone; one frame more would add
        // section 3.
        const int64_t endSection = (end + waveform::kSectionFrames - 1) / waveform::kSectionFrames;
        if (levelsM.hasSections(firstSection, endSection))
            return;
    }
    // Called after the table lock is released, since the splitter runs windowReady() and with it
    // the listeners.
    splitterM->process(buffer, bytes, positionBytes);
}

void WaveformGeneratorA::windowReady(const float* samples, int32_t frames, int64_t position)
{
    // Taken from the splitter because the samples are interleaved by the count it was built with.
    // The transform's buffers are shared between calls; the process lock held by process() and
    // finish() keeps the calls apart.
    const int32_t channels = splitterM->channels();
    const int32_t n = waveform::kWindowFrames;
    float* mono = fftM->timeData();
    const float* window = windowM.data();
    if (channels == 1) {
        for (int32_t i = 0; i < n; ++i)
            mono[i] = samples[i] * window[i];
    } else if (channels == 2) {
        // (left + right) * 0.5, then the window, in single precision: four frames at a time where SSE is there.
#if defined(__SSE2__)
        static_assert(waveform::kWindowFrames % 4 == 0);
        // The loop has no remainder step, which is why the window length must be a multiple of 4.
        // The first shuffle picks lanes 0 and 2 of both registers, the left samples of frames i to
        // i + 3, and the second picks lanes 1 and 3, the right ones.
        const __m128 half = _mm_set1_ps(0.5f);
        for (int32_t i = 0; i < n; i += 4) {
            const __m128 a = _mm_loadu_ps(samples + 2 * i);     // L R L R of frames i, i + 1
            const __m128 b = _mm_loadu_ps(samples + 2 * i + 4); // of frames i + 2, i + 3
            const __m128 left = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 right = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            _mm_storeu_ps(mono + i, _mm_mul_ps(_mm_mul_ps(_mm_add_ps(left, right), half), _mm_loadu_ps(window + i)));
        }
#else
        for (int32_t i = 0; i < n; ++i)
            mono[i] = (samples[2 * i] + samples[2 * i + 1]) * 0.5f * window[i];
#endif
    } else {
        // Any other channel count is averaged over all channels, so the level entering the
        // transform does not grow with their number.
        const float scale = 1.0f / static_cast<float>(channels);
        for (int32_t i = 0; i < n; ++i) {
            float sum = 0.0f;
            for (int32_t c = 0; c < channels; ++c)
                sum += samples[static_cast<int64_t>(i) * channels + c];
            mono[i] = sum * scale * window[i];
        }
    }
    fftM->forward();
    fftM->magnitudes(magnitudesM.data(), waveform::kColourBins);

    // The peak covers just the section's own frames, from the samples before windowing, while the
    // colour uses the whole window. At the track's end, a window with 300 audio frames takes its
    // peak from those 300, so the padding zeros do not count.
    const uint16_t peak = waveform::peakPair(samples, std::min(frames, waveform::kSectionFrames), channels);
    const uint16_t colour = waveform::windowColour(magnitudesM.data());
    {
        ScopedCriticalSection tables(tableLockM);
        // The window's start selects the section: position 5,120 fills section 10.
        levelsM.setSection(position / waveform::kSectionFrames, waveform::makeEntry(peak, colour));
    }
    // Sent after the entry is in the table and its lock released, so a listener that redraws at
    // once finds the new entry.
    notifyListeners(position, frames);
}

void WaveformGeneratorA::finish()
{
    ScopedCriticalSection process(processLockM);
    // Without audio the tables hold no more than was loaded, so the block and its state stay as
    // they are.
    if (receivedM.load(std::memory_order_acquire)) {
        // All audio is in: the sections after the last whole window get their entries too.
        splitterM->flushEnd();
        {
            // Held over both steps, so no table access by another thread falls between the storing
            // and the complete mark.
            ScopedCriticalSection tables(tableLockM);
            storeTables();
            levelsM.setComplete(true);
        }
        // The state changes after the arrays are written, so complete is not set over old tables.
        if (blockM != nullptr && blockM->state().size() == 1)
            blockM->state()[0] = kStateComplete;
    }
    needsDataM.store(false, std::memory_order_release);
    finishedM.store(true, std::memory_order_release);
}

void WaveformGeneratorA::reset()
{
    ScopedCriticalSection process(processLockM);
    {
        ScopedCriticalSection draw(drawLockM);
        // Swapping with an empty vector releases the memory, which clear() would keep as capacity.
        std::vector<float>().swap(audioM);
        audioStartM = 0;
        audioFramesM = 0;
        reloadM = true;
    }
    // A fresh splitter drops the kept pieces, which could otherwise join audio of the old pass to
    // chunks of the new one.
    splitterM = std::make_unique<OverlapBlockSplitter>(this, formatM, channelsM);
    {
        ScopedCriticalSection tables(tableLockM);
        levelsM.clear();
    }
    // With this cleared, destroying the generator before new audio arrives does not overwrite the
    // stored tables with the emptied ones.
    receivedM.store(false, std::memory_order_release);
    finishedM.store(false, std::memory_order_release);
    needsDataM.store(true, std::memory_order_release);
}

WaveformLevels::Entry WaveformGeneratorA::sectionEntry(int64_t index)
{
    ScopedCriticalSection tables(tableLockM);
    return levelsM.section(index);
}

int64_t WaveformGeneratorA::sectionCount()
{
    ScopedCriticalSection tables(tableLockM);
    return levelsM.sectionCount();
}

void WaveformGeneratorA::addNotification(WaveformGeneratorNotification* listener)
{
    ScopedCriticalSection guard(listenersLockM);
    // Null and an already registered listener are ignored, so each listener hears a change once
    // and a single removal is enough.
    if (listener != nullptr && std::find(listenersM.begin(), listenersM.end(), listener) == listenersM.end())
        listenersM.push_back(listener);
}

void WaveformGeneratorA::removeNotification(WaveformGeneratorNotification* listener)
{
    // Waits for a notification under way on another thread; once this returns, the listener gets
    // no further calls and may be destroyed.
    ScopedCriticalSection guard(listenersLockM);
    listenersM.erase(std::remove(listenersM.begin(), listenersM.end(), listener), listenersM.end());
}

void WaveformGeneratorA::notifyListeners(int64_t position, int64_t frames)
{
    // The lock stays held during the calls, and the list is being walked: a listener must not add
    // or remove listeners from inside waveformChanged().
    ScopedCriticalSection guard(listenersLockM);
    for (WaveformGeneratorNotification* listener : listenersM)
        listener->waveformChanged(position, frames);
}

CacheItemNotificationIf* WaveformGeneratorA::scheduler() const
{
    return schedulerM != nullptr ? schedulerM : CacheSystem::instance();
}

} // namespace engine::cache
