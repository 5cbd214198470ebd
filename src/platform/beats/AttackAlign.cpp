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

} // namespace

double attackOffset(const BeatFeatures& features, const std::vector<double>& beats)
{
    const double hop = features.energyHop;
    if (beats.empty() || features.energy.empty() || hop <= 0.0)
        return 0.0;
    const auto reach = static_cast<long>(std::ceil(kMaxAttackShiftSeconds * features.sampleRate / hop));
    const auto before =
        static_cast<long>(std::ceil((kMaxAttackShiftSeconds + kFloorSeconds) * features.sampleRate / hop));
    // folded[i]: the summed energy at block offset i - before from each beat's block.
    std::vector<double> folded(static_cast<size_t>(before + reach + 1), 0.0);
    const auto blocks = static_cast<long>(features.energy.size());
    for (double beat : beats) {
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
        return 0.0;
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
    const double shift = (index + fraction - static_cast<double>(before)) * hop;
    const double limit = kMaxAttackShiftSeconds * features.sampleRate;
    return std::clamp(shift, -limit, limit);
}

} // namespace platform::beats
