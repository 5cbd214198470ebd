// WaveformGeneratorA: the drawing side (waveformForRange, the level pyramid's callbacks, the fine-drawing reader).

#include "engine/cache/CacheItemNotificationIf.h"
#include "engine/cache/CachePriority.h"
#include "engine/cache/Hotspot.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "engine/cache/WaveformMath.h"
#include "os/thread/CriticalSectionIf.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace engine::cache
{

using os::thread::ScopedCriticalSection;

namespace
{

// Positions beyond this many frames are treated as beyond any track (keeps the index arithmetic in range).
constexpr double kMaxFrame = 1e15;
// The reader's window is shrunk only when it is this many bytes too large (2 s of 44,100 Hz stereo float), at most
// once a second.
constexpr int64_t kShrinkSlackBytes = 705600;
constexpr double kShrinkIntervalMs = 1000.0;

struct Rgb
{
    double red = 0.0;
    double green = 0.0;
    double blue = 0.0;
};

} // namespace

bool WaveformGeneratorA::hasReader() const
{
    ScopedCriticalSection guard(drawLockM);
    return hotspotM != nullptr;
}

int32_t WaveformGeneratorA::waveformForRange(double start, int32_t count, double framesPerUnit, const uint32_t** values)
{
    if (count < 1 || count > kMaxValues || !(framesPerUnit > 0.0) || framesPerUnit > kMaxFrame)
        return 0;
    ScopedCriticalSection draw(drawLockM);
    double a = start * framesPerUnit;
    if (!(a > 0.0))
        a = 0.0;
    a = std::min(a, kMaxFrame);
    if (displayM.size() < static_cast<size_t>(count))
        displayM.resize(static_cast<size_t>(count));
    std::fill(displayM.begin(), displayM.begin() + count, waveform::kSilentEntry);

    fineRefreshedM = false;
    fineAudioM = false;
    if (framesPerUnit < waveform::kSectionFrames) {
        const int64_t block = WaveformLevels::blockFrames(WaveformLevels::levelFor(framesPerUnit));
        const auto d = static_cast<int64_t>(std::floor(a));
        const auto e = static_cast<int64_t>(std::ceil((count + 1) * framesPerUnit + a + 256.0));
        wantStartM = std::max<int64_t>(d - block, 0);
        wantLengthM = e - d + 2 * block;
    }

    int32_t written = count;
    if (framesPerUnit >= WaveformLevels::kBaseFrames) {
        written = fillFromLevels(a, count, framesPerUnit);
    } else {
        double q = a;
        for (int32_t u = 0; u < count; ++u) {
            uint16_t peak = 0;
            if (!computePeak(q, framesPerUnit, peak)) {
                written = u;
                break;
            }
            bool settled = false;
            displayM[static_cast<size_t>(u)] = waveform::makeEntry(peak, smoothedColour(framesPerUnit, q, settled));
            q += framesPerUnit;
        }
    }
    if (values != nullptr)
        *values = displayM.data();
    return written;
}

int32_t WaveformGeneratorA::fillFromLevels(double a, int32_t count, double framesPerUnit)
{
    const int32_t level = WaveformLevels::levelFor(framesPerUnit);
    const int64_t block = WaveformLevels::blockFrames(level);
    const auto first = static_cast<int64_t>(std::floor(a / static_cast<double>(block)));
    const auto last = static_cast<int64_t>(std::ceil((count * framesPerUnit + a) / static_cast<double>(block)));
    double accumulated = 0.0;
    int32_t written = 0;
    bool failed = false;
    int32_t unitMax = -1;
    int32_t unitMin = 256;
    for (int64_t i = first; i <= last && written < count; ++i) {
        uint32_t entry = 0;
        const bool built = levelsM.buildEntry(level, i, entry);
        if (built) {
            unitMax = std::max<int32_t>(unitMax, waveform::maxByte(entry));
            unitMin = std::min<int32_t>(unitMin, waveform::minByte(entry));
        } else {
            failed = true;
        }
        accumulated += static_cast<double>(block);
        // The unit is complete once its entries reach its end.
        if (accumulated < framesPerUnit)
            continue;
        uint16_t colour = built ? waveform::colourOf(entry) : 0;
        if (colour == 0) {
            bool settled = false;
            colour = smoothedColour(framesPerUnit, a + written * framesPerUnit, settled);
            if (built && !failed && settled && colour != 0) {
                ScopedCriticalSection tables(tableLockM);
                levelsM.setLevelEntry(level, i, waveform::withColour(entry, colour));
            }
        }
        displayM[static_cast<size_t>(written)] =
            unitMax < 0 ? waveform::kSilentEntry
                        : static_cast<uint32_t>(unitMax) << 24 | static_cast<uint32_t>(unitMin) << 16 | colour;
        ++written;
        unitMax = -1;
        unitMin = 256;
        accumulated -= framesPerUnit;
    }
    return count;
}

uint16_t WaveformGeneratorA::smoothedColour(double framesPerUnit, double position, bool& settled)
{
    ScopedCriticalSection tables(tableLockM);
    const bool complete = levelsM.isComplete();
    const int64_t span = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(framesPerUnit / 512.0 * 10.0)));
    const auto h = static_cast<int64_t>(std::floor(position / waveform::kSectionFrames));
    int64_t missing = 0;
    // The mean of the components over `span` entries from `from`; absent entries count as zero but still divide.
    auto average = [&](int64_t from) {
        Rgb sum;
        const int64_t end = from + span;
        const int64_t stored = std::min(end, levelsM.sectionCount());
        for (int64_t i = from; i < stored; ++i) {
            const WaveformLevels::Entry entry = levelsM.section(i);
            if (!entry) {
                ++missing;
                continue;
            }
            const uint16_t c = waveform::colourOf(*entry);
            sum.red += (c >> 8) & 0xF8;
            sum.green += (c >> 3) & 0xFC;
            sum.blue += (c << 3) & 0xFF;
        }
        if (end > stored)
            missing += end - std::max(stored, from);
        const auto n = static_cast<double>(span);
        return Rgb{sum.red / n, sum.green / n, sum.blue / n};
    };
    Rgb rgb;
    if (framesPerUnit > waveform::kSectionFrames) {
        rgb = average(h);
    } else if (levelsM.section(h)) {
        if (levelsM.section(h + 1)) {
            const Rgb here = average(h);
            const Rgb next = average(h + 1);
            const double t = (position - static_cast<double>(h) * waveform::kSectionFrames) / waveform::kSectionFrames;
            rgb = Rgb{here.red + (next.red - here.red) * t, here.green + (next.green - here.green) * t,
                      here.blue + (next.blue - here.blue) * t};
        } else {
            rgb = average(h);
        }
    } else {
        ++missing;
    }
    // Entries missing past the end of complete tables are the track's end; otherwise the colour may still change.
    settled = complete || missing == 0;
    return waveform::packSmoothedColour(rgb.red, rgb.green, rgb.blue);
}

bool WaveformGeneratorA::computePeak(double position, double framesPerUnit, uint16_t& peak)
{
    if (!refreshFineAudio())
        return false;
    const auto frame = static_cast<int64_t>(std::floor(position));
    const int64_t end = audioStartM + audioFramesM;
    if (frame < audioStartM || position + framesPerUnit > static_cast<double>(end))
        return false;
    const int32_t channels = audioChannelsM;
    const float* samples = audioM.data() + (frame - audioStartM) * channels;
    if (framesPerUnit < 1.0) {
        float sum = 0.0f;
        for (int32_t c = 0; c < channels; ++c)
            sum += samples[c];
        const uint8_t value = waveform::sampleByte(sum / static_cast<float>(channels));
        peak = static_cast<uint16_t>(value << 8 | value);
        return true;
    }
    const int64_t frames = std::min(static_cast<int64_t>(std::ceil(framesPerUnit)), end - frame);
    peak = waveform::peakPair(samples, frames, channels);
    return true;
}

bool WaveformGeneratorA::refreshFineAudio()
{
    if (fineRefreshedM)
        return fineAudioM;
    fineRefreshedM = true;
    fineAudioM = false;
    if (hotspotM == nullptr) {
        if (readerFailedM || pathM.isEmpty())
            return false;
        // First fine drawing that the tables cannot serve: the reader is made off this thread (making it opens the
        // track's decoder unless another reader of the path has it open already); until then this draws silence.
        if (!makerStartedM) {
            makerStartedM = true;
            makerM = std::thread(&WaveformGeneratorA::makeReader, this);
            return false;
        }
        if (!makerDoneM.load(std::memory_order_acquire))
            return false;
        if (makerM.joinable())
            makerM.join();
        Hotspot* reader = madeM.exchange(nullptr, std::memory_order_acq_rel);
        if (reader == nullptr) {
            readerFailedM = true;
            return false;
        }
        scheduler()->hotspotCreated(reader);
        hotspotM = reader;
        reloadM = true;
    }
    const int32_t channels = hotspotM->channels();
    const int64_t frameBytes = 4 * static_cast<int64_t>(channels);
    const int64_t wantStart = wantStartM * frameBytes;
    const int64_t wantLength = std::min<int64_t>(wantLengthM * frameBytes, INT_MAX / frameBytes * frameBytes);
    int64_t position = hotspotM->position();
    int64_t window = hotspotM->window();
    const bool covers = window > 0 && position <= wantStart && position + window >= wantStart + wantLength;
    const bool stale = fineStaleM.exchange(false, std::memory_order_acq_rel);
    if (covers && !reloadM && !stale)
        return fineAudioM = audioFramesM > 0;

    if (!covers || reloadM) {
        reloadM = false;
        const HighResolutionTimestamp now = HighResolutionTimestamp::now();
        if (window < wantLength) {
            window = wantLength;
            resizeTimeM = now;
        } else if (window > wantLength + kShrinkSlackBytes &&
                   HighResolutionTimestamp::elapsedMilliseconds(resizeTimeM, now) > kShrinkIntervalMs) {
            window = wantLength;
            resizeTimeM = now;
        }
        position = wantStart < position ? wantStart : std::max<int64_t>(wantStart + wantLength - window, 0);
        // The workers decode the new window; what is decoded already is read below.
        hotspotM->setWindow(window, false);
        hotspotM->setPosition(position, true);
        fineStaleM.store(false, std::memory_order_release);
    }
    const size_t floats = static_cast<size_t>(window / 4);
    if (audioM.size() < floats)
        audioM.resize(floats);
    const int served = hotspotM->read(audioM.data(), static_cast<int>(window), position / frameBytes);
    audioStartM = position / frameBytes;
    audioFramesM = std::max(served, 0) / frameBytes;
    audioChannelsM = channels;
    return fineAudioM = audioFramesM > 0;
}

void WaveformGeneratorA::makeReader()
{
    auto* reader = registryM != nullptr ? new Hotspot(pathM, this, kPriorityMedium, kPriorityLow, *registryM)
                                        : new Hotspot(pathM, this, kPriorityMedium, kPriorityLow);
    if (!reader->errorText().isEmpty() || reader->channels() < 1) {
        delete reader; // never positioned, so never scheduled
        reader = nullptr;
    }
    madeM.store(reader, std::memory_order_release);
    makerDoneM.store(true, std::memory_order_release);
    // The next drawing request takes the reader into use and positions it.
    if (reader != nullptr)
        notifyListeners(0, 0);
}

void WaveformGeneratorA::requestDecoding(Hotspot* hotspot)
{
    fineStaleM.store(true, std::memory_order_release);
    scheduler()->scheduleTask(hotspot);
}

void WaveformGeneratorA::blockReady(Hotspot* hotspot)
{
    fineStaleM.store(true, std::memory_order_release);
    // Only the blocks decoded since the last time hold audio a drawing has not read: a reader moved along with the
    // view reports every step, and its whole window would redraw every view that shows it.
    int64_t start = 0;
    int64_t end = 0;
    hotspot->takeDecodedRange(start, end);
    if (end <= start)
        return;
    const int64_t frameBytes = 4 * static_cast<int64_t>(std::max(hotspot->channels(), 1));
    const int64_t first = start / frameBytes;
    notifyListeners(first, (end + frameBytes - 1) / frameBytes - first);
}

void WaveformGeneratorA::drawingReach(double framesPerUnit, double& behind, double& ahead)
{
    const double f = framesPerUnit > 0.0 ? framesPerUnit : 0.0;
    // fillFromLevels: whole blocks of at most max(f, 16) frames, the unit's start carried by up to one block.
    behind = 2.0 * std::max(f, static_cast<double>(WaveformLevels::kBaseFrames));
    // smoothedColour: sections from the unit's own, ceil(f / 51.2) of them, and the next one's.
    const double span = std::max(1.0, std::ceil(f / waveform::kSectionFrames * 10.0));
    ahead = (span + 2.0) * waveform::kSectionFrames + behind;
}

} // namespace engine::cache
