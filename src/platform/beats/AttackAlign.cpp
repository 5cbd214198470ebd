#include "platform/beats/AttackAlign.h"

#include <algorithm>
#include <cmath>

namespace platform::beats
{

namespace
{

// The share of the rise from floor to peak (in amplitude) that marks the attack: low enough to sit at the start of
// a hit's rise, high enough to stay clear of the noise and the last hit's tail.
constexpr double kAttackShare = 0.26;
// How far before the beat the floor is looked for.
constexpr double kFloorSeconds = 0.05;

// The beats in a run: enough to average out the hits' own spread, few enough that a grid drifting slowly against
// the music (a tempo that moves a little) stays in place within one.
constexpr size_t kRunBeats = 64;

// The attack relative to beats[from, to) (frames), from their folded energy; false when the fold says nothing.
bool runAttack(const BeatFeatures& features, const std::vector<double>& beats, size_t from, size_t to, double& offset)
{
    const double hop = features.energyHop;
    const auto reach = static_cast<long>(std::ceil(kMaxAttackShiftSeconds * features.sampleRate / hop));
    const auto before =
        static_cast<long>(std::ceil((kMaxAttackShiftSeconds + kFloorSeconds) * features.sampleRate / hop));
    // folded[i]: the summed energy at block offset i - before from each beat's block.
    std::vector<double> folded(static_cast<size_t>(before + reach + 1), 0.0);
    const auto blocks = static_cast<long>(features.energy.size());
    for (size_t k = from; k < to; ++k) {
        const double beat = beats[k];
        const auto centre = static_cast<long>(std::floor(beat / hop));
        if (centre - before < 0 || centre + reach >= blocks)
            continue;
        for (long i = -before; i <= reach; ++i)
            folded[static_cast<size_t>(i + before)] += features.energy[static_cast<size_t>(centre + i)];
    }
    std::vector<double> amplitude(folded.size());
    std::transform(folded.begin(), folded.end(), amplitude.begin(), [](double e) { return std::sqrt(e); });

    // The peak near the beat, and the floor before it.
    const auto first = amplitude.begin() + (before - reach);
    const auto peak = std::max_element(first, amplitude.end());
    const double floor = *std::min_element(amplitude.begin(), peak + 1);
    if (*peak <= 0.0 || *peak <= floor * 1.5)
        return false;
    const double level = floor + kAttackShare * (*peak - floor);
    auto below = peak;
    while (below != amplitude.begin() && *below > level)
        --below;
    // Between the last block below the level and the next one, where the level is crossed.
    const auto index = static_cast<double>(below - amplitude.begin());
    const double next = *(below + 1);
    const double fraction = next > *below ? (level - *below) / (next - *below) : 0.0;
    // Block i of the fold starts, on average over the beats' places inside their blocks, half a block before
    // i * hop from the beat: its value stands for i * hop.
    offset = (index + fraction - static_cast<double>(before)) * hop;
    return true;
}

} // namespace

double attackOffset(const BeatFeatures& features, const std::vector<double>& beats)
{
    if (beats.empty() || features.energy.empty() || features.energyHop <= 0)
        return 0.0;
    // Run by run, and the median of the runs: on a grid that drifts a little against the music, one fold over the
    // whole track would smear the attack and place it early.
    std::vector<double> offsets;
    for (size_t from = 0; from < beats.size(); from += kRunBeats) {
        const size_t to = std::min(beats.size(), from + kRunBeats);
        // A short last run joins the one before it (a track shorter than a run is one run).
        if (to - from < kRunBeats / 2 && from > 0)
            break;
        double offset = 0.0;
        if (runAttack(features, beats, from, beats.size() - to < kRunBeats / 2 ? beats.size() : to, offset))
            offsets.push_back(offset);
    }
    if (offsets.empty())
        return 0.0;
    const auto middle = offsets.begin() + static_cast<long>(offsets.size() / 2);
    std::nth_element(offsets.begin(), middle, offsets.end());
    const double limit = kMaxAttackShiftSeconds * features.sampleRate;
    return std::clamp(*middle, -limit, limit);
}

} // namespace platform::beats
