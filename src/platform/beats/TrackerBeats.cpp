#include "platform/beats/TrackerBeats.h"

#include "platform/beats/MetricalProfile.h"

#include <algorithm>
#include <cmath>

namespace platform::beats
{

namespace
{

constexpr size_t kRunBeats = 16; // the beats whose onsets decide one beat's phase
constexpr double kJump = 0.08;   // an interval this far off its neighbours' median is a jump of the tracker

double medianInterval(const std::vector<double>& beats)
{
    if (beats.size() < 2)
        return 0.0;
    std::vector<double> intervals;
    for (size_t k = 1; k < beats.size(); ++k)
        intervals.push_back(beats[k] - beats[k - 1]);
    const auto middle = intervals.begin() + static_cast<long>(intervals.size() / 2);
    std::nth_element(intervals.begin(), middle, intervals.end());
    return *middle;
}

// The onset weight within `reach` frames of `frame`, the closer the more.
double weightNear(const std::vector<Onset>& onsets, double frame, double reach)
{
    auto it = std::lower_bound(onsets.begin(), onsets.end(), frame - reach,
                               [](const Onset& o, double f) { return o.frame < f; });
    double sum = 0.0;
    for (; it != onsets.end() && it->frame <= frame + reach; ++it)
        sum += it->weight * (1.0 - std::fabs(it->frame - frame) / reach);
    return sum;
}

std::vector<double> doubled(const std::vector<double>& beats)
{
    std::vector<double> out;
    for (size_t k = 0; k < beats.size(); ++k) {
        if (k > 0)
            out.push_back(0.5 * (beats[k - 1] + beats[k]));
        out.push_back(beats[k]);
    }
    return out;
}

std::vector<double> halved(const std::vector<double>& beats)
{
    std::vector<double> out;
    for (size_t k = 0; k < beats.size(); k += 2)
        out.push_back(beats[k]);
    return out;
}

// The share of its interval by which a beat should move: the onsets around it (beats from..to, to < beats.size())
// are folded bar by bar (four beats) along the beats, each interval stretched to `nominal` frames; each quarter beat
// is refined within an eighth of a beat (the tracker may lock onto a swung off-beat), and the one scoreBeatLevel
// likes best wins.
double bestShift(const std::vector<double>& beats, size_t from, size_t to, const DrumSignals& drums, double nominal)
{
    const auto hopOf = [&](double frame) {
        return static_cast<size_t>(std::clamp(std::ceil((frame - drums.firstHopFrame) / drums.hop), 0.0,
                                              static_cast<double>(drums.kick.size())));
    };
    const size_t firstHop = hopOf(beats[from]);
    std::vector<double> positions(hopOf(beats[to]) - firstHop, std::nan(""));
    size_t k = from;
    for (size_t i = 0; i < positions.size(); ++i) {
        const double frame = drums.firstHopFrame + static_cast<double>(firstHop + i) * drums.hop;
        while (k + 1 < to && frame >= beats[k + 1])
            ++k;
        positions[i] = (static_cast<double>(k - from) + (frame - beats[k]) / (beats[k + 1] - beats[k])) * nominal;
    }
    const MetricalProfile profile =
        foldProfile(drums.kick, drums.snare, firstHop, positions, 4.0 * nominal, drums.hop, drums.sampleRate);
    const double reach = kPeakReachSeconds * drums.sampleRate;
    double best = 0.0;
    double bestScore = -1e9;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const double offset = refineOffset(profile, nominal, quarter * nominal / 4.0, nominal / 8.0);
        const double score = scoreBeatLevel(profile, nominal, offset, reach);
        if (score > bestScore) {
            bestScore = score;
            best = offset;
        }
    }
    return best / nominal;
}

// Where the tracker jumped: indexes k whose interval beats[k + 1] - beats[k] is more than kJump away from the median
// of the intervals around it.
std::vector<bool> jumpsAfter(const std::vector<double>& beats)
{
    std::vector<bool> jump(beats.size(), false);
    for (size_t k = 0; k + 1 < beats.size(); ++k) {
        const size_t from = k > kRunBeats / 2 ? k - kRunBeats / 2 : 0;
        const size_t to = std::min(k + kRunBeats / 2, beats.size() - 1);
        std::vector<double> around(beats.begin() + static_cast<long>(from), beats.begin() + static_cast<long>(to) + 1);
        const double median = medianInterval(around);
        jump[k] = std::fabs((beats[k + 1] - beats[k]) / median - 1.0) > kJump;
    }
    return jump;
}

// Beats closer than 0.6 of `nominal` merged into the one with more onset weight nearby; gaps of more than 1.5 of it
// filled evenly. Where the tracker ran at double or half the tempo for a while, its beats come back to one a beat.
std::vector<double> regularised(const std::vector<double>& beats, const DrumSignals& drums, double nominal,
                                double reach)
{
    std::vector<double> out;
    for (double beat : beats) {
        if (!out.empty() && beat - out.back() < 0.6 * nominal) {
            if (weightNear(drums.onsets, beat, reach) > weightNear(drums.onsets, out.back(), reach))
                out.back() = beat;
            continue;
        }
        if (!out.empty() && beat - out.back() > 1.5 * nominal) {
            const double gap = beat - out.back();
            const double count = std::round(gap / nominal);
            const double start = out.back();
            for (double i = 1.0; i < count; i += 1.0)
                out.push_back(start + gap * i / count);
        }
        out.push_back(beat);
    }
    return out;
}

// Each beat moved by the best shift of the kRunBeats around it, not reaching across a jump of the tracker.
std::vector<double> rephased(const std::vector<double>& beats, const DrumSignals& drums, double nominal)
{
    const std::vector<bool> jump = jumpsAfter(beats);
    // segmentEnd[k]: the last beat before the next jump after beat k (or the last beat).
    std::vector<size_t> segmentEnd(beats.size(), beats.size() - 1);
    for (size_t k = beats.size() - 1; k-- > 0;)
        segmentEnd[k] = jump[k] ? k + 1 : segmentEnd[k + 1];
    std::vector<double> out;
    size_t segment = 0; // the first beat after the last jump
    for (size_t k = 0; k + 1 < beats.size(); ++k) {
        const size_t end = segmentEnd[k];
        if (k > 0 && jump[k - 1])
            segment = k;
        const size_t from = std::max(segment, k > kRunBeats / 2 ? k - kRunBeats / 2 : 0);
        const size_t to = std::min(end, k + kRunBeats / 2);
        const double shift = bestShift(beats, from, std::max(to, from + 1), drums, nominal);
        out.push_back(beats[k] + shift * (beats[k + 1] - beats[k]));
    }
    return out;
}

} // namespace

double meanBpm(const std::vector<double>& beats, double sampleRate)
{
    if (beats.size() < 2 || beats.back() <= beats.front())
        return 0.0;
    return 60.0 * sampleRate * static_cast<double>(beats.size() - 1) / (beats.back() - beats.front());
}

std::vector<double> followTrackerBeats(const std::vector<double>& trackerBeats, const DrumSignals& drums, double length,
                                       double targetBpm, double minBpm, double maxBpm, double maxSnapSeconds)
{
    std::vector<double> beats = trackerBeats;
    if (beats.size() < 2)
        return beats;
    const double sr = drums.sampleRate;
    const double reach = maxSnapSeconds * sr;

    // 1. The tempo octave.
    for (int step = 0; step < 4 && beats.size() >= 2; ++step) {
        const double bpm = 60.0 * sr / medianInterval(beats);
        const double ratio = targetBpm > 0.0 ? targetBpm / bpm : 1.0;
        if (ratio > std::sqrt(2.0) || (targetBpm <= 0.0 && bpm < minBpm))
            beats = doubled(beats);
        else if (ratio < std::sqrt(0.5) || (targetBpm <= 0.0 && bpm > maxBpm))
            beats = halved(beats);
        else
            break;
    }
    if (beats.size() < 2)
        return beats;

    // 2. One beat a beat, then the phase, beat by beat.
    const double nominal = medianInterval(beats);
    beats = regularised(beats, drums, nominal, reach);
    if (beats.size() < 2)
        return beats;
    beats = regularised(rephased(beats, drums, nominal), drums, nominal, reach);

    // 3. Out to the track's start and end at the first and last interval.
    if (beats.size() >= 2) {
        const size_t edge = std::min<size_t>(beats.size(), kRunBeats / 2);
        const double first =
            medianInterval(std::vector<double>(beats.begin(), beats.begin() + static_cast<long>(edge)));
        std::vector<double> before;
        for (double b = beats[0] - first; b >= 0.0 && first > 0.0; b -= first)
            before.push_back(b);
        beats.insert(beats.begin(), before.rbegin(), before.rend());
        const double last = medianInterval(std::vector<double>(beats.end() - static_cast<long>(edge), beats.end()));
        for (double b = beats.back() + last; b < length && last > 0.0; b += last)
            beats.push_back(b);
    }
    // 4. Onto the strongest nearby onset.
    for (size_t k = 0; k < beats.size() && beats.size() >= 2; ++k) {
        const double interval = k + 1 < beats.size() ? beats[k + 1] - beats[k] : beats[k] - beats[k - 1];
        const double limit = std::min(0.125 * interval, reach);
        auto it = std::lower_bound(drums.onsets.begin(), drums.onsets.end(), beats[k] - limit,
                                   [](const Onset& o, double f) { return o.frame < f; });
        double best = -1.0;
        double target = beats[k];
        for (; it != drums.onsets.end() && it->frame <= beats[k] + limit; ++it) {
            const double score = it->weight * (1.0 - 0.5 * std::fabs(it->frame - beats[k]) / limit);
            if (score > best) {
                best = score;
                target = it->frame;
            }
        }
        beats[k] = target;
    }
    std::sort(beats.begin(), beats.end());
    beats.erase(std::unique(beats.begin(), beats.end()), beats.end());

    while (!beats.empty() && beats.back() >= length)
        beats.pop_back();
    return beats;
}

} // namespace platform::beats
