// TimelineItem: track facts, beat information, cue points, hot cues and loop prefetch.
#include "engine/cache/BeatGenerator.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/CachePriority.h"
#include "engine/cache/Hotspot.h"
#include "engine/cache/TempoRange.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "engine/timeline/TimelineItem.h"
#include "os/file/LogFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace engine::timeline
{

// ---- track facts --------------------------------------------------------------------------------------------------

int64_t TimelineItem::sourceLength() const
{
    return cacheItem_->durationSamples();
}

int64_t TimelineItem::decodedLength() const
{
    return cacheItem_->sizeSamples();
}

String TimelineItem::displayTitle() const
{
    // Artist " - " title. A track without a title tag (every WAV, FLAC and AIFF: their decoder reads no tags) shows
    // its file name, as the library lists it, and one without an artist shows the title alone, never a bare dash.
    String title = cacheItem_ != nullptr ? cacheItem_->title() : String("");
    if (title.isEmpty() && !path_.isEmpty()) {
        const int64_t slash = path_.findLastOf('/', static_cast<int64_t>(path_.size()) - 1);
        title = path_.substr(static_cast<uint64_t>(slash + 1), path_.size());
    }
    const String artist = cacheItem_ != nullptr ? cacheItem_->artist() : String("");
    return artist.isEmpty() ? title : artist + " - " + title;
}

bool TimelineItem::hasTitleTag() const
{
    return cacheItem_ != nullptr && !cacheItem_->title().isEmpty();
}

cache::GeneratorIf* TimelineItem::beatGenerator() const noexcept
{
    return beatGenerator_.load(std::memory_order_acquire);
}

void TimelineItem::storeBeatGenerator(cache::GeneratorIf* generator) noexcept
{
    beatList_.store(dynamic_cast<cache::BeatGenerator*>(generator), std::memory_order_release);
    beatGenerator_.store(generator, std::memory_order_release);
}

double TimelineItem::bpm()
{
    if (beatGenerator() == nullptr && cacheItem_ != nullptr)
        storeBeatGenerator(cacheItem_->generatorByName("BEAT"));
    cache::BeatGenerator* beat = beats();
    if (beat == nullptr)
        return 0.0;
    // A tempo outside the usable range (a damaged track-data file, beats a frame apart) is no tempo: nothing builds
    // a grid or a stretch from it.
    if (const double tempo = beat->bpm(); cache::isUsableTempo(tempo))
        return tempo;
    DoubleBufferedVector<int64_t>::Reader reader(beat->beats());
    const std::vector<int64_t>& list = reader.list();
    if (list.size() < 2 || list[1] == list[0])
        return 0.0;
    const double derived = 44100.0 * 60.0 / static_cast<double>(list[1] - list[0]);
    return cache::isUsableTempo(derived) ? derived : 0.0;
}

cache::GeneratorIf* TimelineItem::fetchWaveformGenerator()
{
    if (cacheItem_ == nullptr)
        return nullptr;
    // The waveform generator may be absent (a cache item made without one): the clip then draws no waveform.
    cache::GeneratorIf* wave = cacheItem_->generator("WAVE");
    waveGenerator_.store(wave);
    if (auto* generator = dynamic_cast<cache::WaveformGeneratorA*>(wave);
        generator != nullptr && !waveListening_.exchange(true))
        generator->addNotification(this);
    return wave;
}

cache::GeneratorIf* TimelineItem::fetchBeatGenerator()
{
    if (cacheItem_ == nullptr)
        return nullptr;
    cache::GeneratorIf* beat = cacheItem_->generator("BEAT");
    if (beat == nullptr)
        return nullptr;
    storeBeatGenerator(beat);
    if (cache::BeatGenerator* generator = beats(); generator != nullptr && !beatListening_.exchange(true))
        generator->addNotification(this);
    return beat;
}

void TimelineItem::ensureBeatData()
{
    if (cacheItem_ == nullptr)
        return;
    // The beat block is missing when the finished analysis left no beats; a running analysis is left alone.
    auto* beat = dynamic_cast<cache::BeatGenerator*>(cacheItem_->generator("BEAT"));
    bool missing = beat == nullptr;
    if (beat != nullptr) {
        DoubleBufferedVector<int64_t>::Reader reader(beat->beats());
        missing = reader.list().empty();
    }
    if (missing && cacheItem_->generatorsFinished())
        cacheItem_->startGenerators(static_cast<uint8_t>(cache::CacheItem::kBeatGenerator));
}

namespace
{

// Two intervals of one piece of constant tempo differ by no more than this (frames, or a share of the interval): the
// positions are whole frames of a grid of any tempo, so its intervals differ by a frame or two.
constexpr int64_t kSteadyFrames = 3;
constexpr double kSteadyShare = 0.0005;
// A run of at least this many equal intervals is a piece of constant tempo (an analysed piece spans a dozen beats or
// more); beats that wander, a tempo followed beat by beat, make runs of a few. A list shorter than this is one piece
// when all its intervals are equal.
constexpr int64_t kPieceIntervals = 8;
// How far a run is followed either way (intervals) to measure its interval.
constexpr int64_t kPieceReach = 32;

bool sameInterval(int64_t run, int64_t interval) noexcept
{
    const auto tolerance =
        std::max<int64_t>(kSteadyFrames, static_cast<int64_t>(kSteadyShare * static_cast<double>(run)));
    return std::llabs(interval - run) <= tolerance;
}

// Beats first..last of a list: a run of equal intervals.
struct BeatRun
{
    int64_t first = 0;
    int64_t last = 0;
    [[nodiscard]] int64_t intervals() const noexcept { return last - first; }
};

// The run of intervals equal to interval k (from beat k to beat k + 1), followed at most kPieceReach intervals either
// way.
BeatRun runAt(const std::vector<int64_t>& list, int64_t k) noexcept
{
    const auto at = [&](int64_t i) { return list[static_cast<size_t>(i)]; };
    const int64_t lastBeat = static_cast<int64_t>(list.size()) - 1;
    const int64_t interval = at(k + 1) - at(k);
    BeatRun run{k, k + 1};
    while (run.first > 0 && k - run.first < kPieceReach && sameInterval(interval, at(run.first) - at(run.first - 1)))
        --run.first;
    while (run.last < lastBeat && run.last - k < kPieceReach && sameInterval(interval, at(run.last + 1) - at(run.last)))
        ++run.last;
    return run;
}

bool isPiece(const BeatRun& run, int64_t lastBeat) noexcept
{
    return run.intervals() >= std::min(kPieceIntervals, lastBeat);
}

// The piece of constant tempo whose grid holds interval k: the run of k when it is a piece; else (k lies where two
// pieces meet: the odd interval of a phase break, or the few beats a tempo change leaves between them) the piece
// before it, whose grid goes on until the next piece's first beat, or the piece after it. False when no piece lies
// there: beats that wander.
bool pieceAt(const std::vector<int64_t>& list, int64_t k, BeatRun& piece) noexcept
{
    const int64_t lastBeat = static_cast<int64_t>(list.size()) - 1;
    const BeatRun run = runAt(list, k);
    if (isPiece(run, lastBeat)) {
        piece = run;
        return true;
    }
    if (run.first > 0) {
        const BeatRun before = runAt(list, run.first - 1);
        if (isPiece(before, lastBeat)) {
            piece = before;
            return true;
        }
    }
    if (run.last < lastBeat) {
        const BeatRun after = runAt(list, run.last);
        if (isPiece(after, lastBeat)) {
            piece = after;
            return true;
        }
    }
    return false;
}

} // namespace

StreamInfo TimelineItem::beatInfoAt(int64_t sourcePosition) const noexcept
{
    StreamInfo defaults;
    defaults.initWithoutPosition();
    cache::BeatGenerator* beat = beats();
    if (beat == nullptr)
        return defaults;
    DoubleBufferedVector<int64_t>::Reader reader(beat->beats());
    const std::vector<int64_t>& list = reader.list();
    if (list.empty())
        return defaults;
    const double r = stretchRatio();
    const double s = static_cast<double>(sourcePosition);
    const auto last = static_cast<int64_t>(list.size()) - 1;
    const auto found = std::upper_bound(list.begin(), list.end(), sourcePosition);
    const int64_t i = found == list.begin() ? 0 : (found - list.begin()) - 1;
    const int64_t cur = std::min(last, i);
    const int64_t nxt = std::min(last, cur + 1);
    const int64_t after = std::min(last, nxt + 1);

    const auto at = [&](int64_t k) { return static_cast<double>(list[static_cast<size_t>(k)]) / r; };
    const auto c = static_cast<int64_t>(at(cur));
    int64_t n = 0;
    if (nxt != cur || list.size() < 2)
        n = static_cast<int64_t>(at(nxt));
    else
        n = static_cast<int64_t>(static_cast<double>(c) - at(cur - 1) + static_cast<double>(c));
    const int64_t length = n - c;
    // A beat shorter than a frame (a single beat, two beats on one frame) carries no beat information.
    if (length < 1)
        return defaults;
    const int64_t following = (nxt == after ? 2 * n - c : static_cast<int64_t>(at(after))) - n;
    double offset = 0.0;
    if (s < static_cast<double>(c) * r)
        offset = static_cast<double>(n) - std::fmod(static_cast<double>(c) * r - s, static_cast<double>(length)) -
                 static_cast<double>(c);
    else
        offset = s / r - static_cast<double>(c);
    StreamInfo info;
    BeatRun piece;
    if (!pieceAt(list, std::min(cur, last - 1), piece)) {
        // Beats that wander: the tempo of the whole list (its mean interval), no phase to hold.
        const double mean = (static_cast<double>(list.back() - list.front()) / static_cast<double>(last)) / r;
        const auto beat = static_cast<int32_t>(std::max(1.0, std::round(mean)));
        info.setWithoutPosition(1.0, beat, beat, static_cast<int32_t>(offset), BeatInfo{}, false, true);
        info.setSteadyBeat(false);
        return info;
    }
    // The beat of the piece under the position: its own interval (the mean over its run, finer than a frame) and the
    // phase of its own grid, which goes on past its last beat until the next piece begins; never the interval across
    // the boundary of two pieces.
    const auto beatAt = [&](int64_t k) { return static_cast<double>(list[static_cast<size_t>(k)]); };
    const double interval = (beatAt(piece.last) - beatAt(piece.first)) / static_cast<double>(piece.intervals());
    double phase = 0.0; // source frames since the piece's beat at or before the position
    if (s < beatAt(piece.first))
        phase = interval - std::fmod(beatAt(piece.first) - s, interval);
    else if (s >= beatAt(piece.last))
        phase = std::fmod(s - beatAt(piece.last), interval);
    else
        phase = s - beatAt(std::clamp(cur, piece.first, piece.last));
    if (phase >= interval)
        phase = 0.0;
    const auto pieceLength = static_cast<int32_t>(std::max(1.0, std::round(interval / r)));
    info.setWithoutPosition(1.0, pieceLength, static_cast<int32_t>(following), static_cast<int32_t>(phase / r),
                            BeatInfo{}, false, true);
    return info;
}

// ---- cue points and hot cues --------------------------------------------------------------------------------------

void TimelineItem::placeCue(bool timelineScope, double sourcePosition)
{
    cache::Hotspot*& reader = timelineScope ? timelineCueReader_ : clipCueReader_;
    (timelineScope ? timelineCuePoint_ : clipCuePoint_) = sourcePosition;
    const bool created = reader == nullptr;
    placeReader(reader, cueWindowStart(sourcePosition), cache::kPriorityMedium);
    const auto shown = static_cast<long long>(sourcePosition);
    if (timelineScope)
        debugMessage("", created ? "CREATED container cue position: %lld" : "MOVED container cue position: %lld",
                     shown);
    else
        debugMessage("", created ? "CREATED item cue position: %lld" : "MOVED item cue position: %lld", shown);
}

void TimelineItem::setCuePosition(int64_t position, bool timelineScope)
{
    const double s = static_cast<double>(position) * stretchRatio();
    if (!timelineScope && cacheItem_ != nullptr) {
        int64_t point = static_cast<int64_t>(s);
        cacheItem_->setCuePoint(&point);
    }
    placeCue(timelineScope, s);
}

int64_t TimelineItem::cuePosition(bool timelineScope) const
{
    return static_cast<int64_t>((timelineScope ? timelineCuePoint_ : clipCuePoint_) / stretchRatio());
}

bool TimelineItem::hasCue(bool timelineScope) const
{
    return (timelineScope ? timelineCueReader_ : clipCueReader_) != nullptr;
}

void TimelineItem::placeHotcue(int index, int64_t position, bool timelineScope)
{
    (timelineScope ? timelineHotcues_ : clipHotcues_)[index] = position;
    cache::Hotspot*& reader = (timelineScope ? timelineHotcueReaders_ : clipHotcueReaders_)[index];
    placeReader(reader, cueWindowStart(static_cast<double>(position) * stretchRatio()), cache::kPriorityMedium);
}

void TimelineItem::setHotcuePosition(int index, int64_t position, bool timelineScope)
{
    if (index < 0 || index >= kHotcueCount)
        return;
    if (!timelineScope && cacheItem_ != nullptr) {
        int64_t point = static_cast<int64_t>(static_cast<double>(position) * stretchRatio());
        cacheItem_->setHotcuePoint(&index, &point);
    }
    placeHotcue(index, position, timelineScope);
}

int64_t TimelineItem::hotcuePosition(int index, bool timelineScope) const
{
    if (!hasHotcue(index, timelineScope))
        return 0;
    return (timelineScope ? timelineHotcues_ : clipHotcues_)[index];
}

bool TimelineItem::hasHotcue(int index, bool timelineScope) const
{
    if (index < 0 || index >= kHotcueCount)
        return false;
    return (timelineScope ? timelineHotcueReaders_ : clipHotcueReaders_)[index] != nullptr;
}

void TimelineItem::clearHotcue(int index, bool timelineScope)
{
    if (index < 0 || index >= kHotcueCount)
        return;
    if (!timelineScope && cacheItem_ != nullptr)
        cacheItem_->clearHotcue(&index);
    releaseReader((timelineScope ? timelineHotcueReaders_ : clipHotcueReaders_)[index]);
}

// ---- loop prefetch ------------------------------------------------------------------------------------------------

void TimelineItem::setLoopInReader(int64_t position)
{
    placeReader(loopInReader_, cueWindowStart(static_cast<double>(position) * stretchRatio()), cache::kPriorityMedium);
}

void TimelineItem::setLoopOutReader(int64_t position)
{
    placeReader(loopOutReader_, cueWindowStart(static_cast<double>(position) * stretchRatio()), cache::kPriorityMedium);
}

void TimelineItem::setLoopRollReader(int64_t position, bool create)
{
    if (loopRollReader_ == nullptr && !create)
        return;
    placeReader(loopRollReader_, cueWindowStart(static_cast<double>(position) * stretchRatio()),
                cache::kPriorityMedium);
}

} // namespace engine::timeline
