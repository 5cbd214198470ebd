#include "platform/beats/MetricalProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>
#include <vector>

namespace platform::beats
{

double MetricalProfile::at(const std::vector<double>& values, double position, double reach) const
{
    const auto size = static_cast<long>(values.size());
    if (size == 0 || cycle <= 0.0)
        return 0.0;
    const double binFrames = cycle / static_cast<double>(size);
    const auto first = static_cast<long>(std::floor((position - reach) / binFrames + 0.5));
    const auto last = static_cast<long>(std::floor((position + reach) / binFrames + 0.5));
    double best = 0.0;
    for (long b = first; b <= last; ++b)
        best = std::max(best, values[static_cast<size_t>(((b % size) + size) % size)]);
    return best;
}

namespace
{

// The correlation of the kick band folded over the even cycles (sums[0], counts[0]: summed strength and hops per bin)
// with it folded over the odd ones (sums[1], counts[1]), each bin taken at its strongest within `reach` bins (a hit
// lands a bin either way from cycle to cycle); 1 where fewer than half the bins hold both, 0 where either is flat.
double agreementOf(const std::vector<double> (&sums)[2], const std::vector<double> (&counts)[2], long reach)
{
    const auto bins = static_cast<long>(sums[0].size());
    std::vector<double> means[2];
    for (int half = 0; half < 2; ++half) {
        means[half].assign(sums[half].size(), -1.0);
        for (size_t b = 0; b < sums[half].size(); ++b)
            if (counts[half][b] > 0.0)
                means[half][b] = sums[half][b] / counts[half][b];
    }
    auto strongest = [&](int half, long b) {
        double value = -1.0;
        for (long d = -reach; d <= reach; ++d)
            value = std::max(value, means[half][static_cast<size_t>(((b + d) % bins + bins) % bins)]);
        return value;
    };
    double n = 0.0;
    double sumX = 0.0;
    double sumY = 0.0;
    double sumXX = 0.0;
    double sumYY = 0.0;
    double sumXY = 0.0;
    for (long b = 0; b < bins; ++b) {
        if (counts[0][static_cast<size_t>(b)] <= 0.0 || counts[1][static_cast<size_t>(b)] <= 0.0)
            continue;
        const double x = strongest(0, b);
        const double y = strongest(1, b);
        n += 1.0;
        sumX += x;
        sumY += y;
        sumXX += x * x;
        sumYY += y * y;
        sumXY += x * y;
    }
    if (n < 0.5 * static_cast<double>(bins))
        return 1.0;
    const double varianceX = sumXX / n - (sumX / n) * (sumX / n);
    const double varianceY = sumYY / n - (sumY / n) * (sumY / n);
    if (varianceX <= 0.0 || varianceY <= 0.0)
        return 0.0;
    return (sumXY / n - (sumX / n) * (sumY / n)) / std::sqrt(varianceX * varianceY);
}

// True when the kick band's folds agree enough to tell anything of the beat (kKickAgreement).
bool kicksTell(const MetricalProfile& profile)
{
    return profile.kickAgreement >= kKickAgreement;
}

} // namespace

MetricalProfile foldProfile(const std::vector<double>& kick, const std::vector<double>& snare, size_t firstHop,
                            const std::vector<double>& positions, double cycle, double hop, double sampleRate)
{
    MetricalProfile profile;
    if (cycle <= 0.0 || hop <= 0.0)
        return profile;
    profile.cycle = cycle;
    const auto bins = static_cast<size_t>(std::max(8.0, std::round(cycle / hop)));
    profile.kick.assign(bins, 0.0);
    profile.snare.assign(bins, 0.0);
    std::vector<double> count(bins, 0.0);
    std::vector<double> halfKick[2] = {std::vector<double>(bins, 0.0), std::vector<double>(bins, 0.0)};
    std::vector<double> halfCount[2] = {std::vector<double>(bins, 0.0), std::vector<double>(bins, 0.0)};
    const size_t hops = std::min(kick.size(), snare.size());
    for (size_t i = 0; i < positions.size() && firstHop + i < hops; ++i) {
        const size_t h = firstHop + i;
        if (std::isnan(positions[i]))
            continue;
        double inCycle = std::fmod(positions[i], cycle);
        if (inCycle < 0.0)
            inCycle += cycle;
        // The nearest bin, the one past the last being the first. The value is 0.5 or more, so its conversion takes
        // its floor, and at most bins + 0.5 (inCycle is at most the cycle): a division only past the last.
        auto bin = static_cast<size_t>(inCycle / cycle * static_cast<double>(bins) + 0.5);
        if (bin >= bins)
            bin %= bins;
        profile.kick[bin] += kick[h];
        profile.snare[bin] += snare[h];
        count[bin] += 1.0;
        const auto half = static_cast<size_t>(static_cast<long long>(std::floor(positions[i] / cycle)) & 1);
        halfKick[half][bin] += kick[h];
        halfCount[half][bin] += 1.0;
    }
    const double binFrames = cycle / static_cast<double>(bins);
    const double reach = kPeakReachSeconds * sampleRate;
    profile.kickAgreement = agreementOf(halfKick, halfCount, std::lround(reach / binFrames));
    for (std::vector<double>* values : {&profile.kick, &profile.snare}) {
        for (size_t b = 0; b < bins; ++b)
            (*values)[b] = count[b] > 0.0 ? (*values)[b] / count[b] : 0.0;
        const double top = *std::max_element(values->begin(), values->end());
        if (top > 0.0)
            for (double& v : *values)
                v /= top;
    }
    // What a kick alone leaves in the snare band (its click, its body's spread) is taken out: the lower quartile of
    // the ratio of snare to kick at the kick's strong peaks (kicks with a snare on them ride higher), each band
    // taken at its strongest within `reach`, since the bands peak a few milliseconds apart.
    std::vector<double> ratios;
    for (size_t b = 0; b < bins; ++b) {
        const double k = profile.kick[b];
        const double position = static_cast<double>(b) * binFrames;
        if (k >= 0.5 && k >= profile.kickAt(position, 2.5 * reach))
            ratios.push_back(profile.snareAt(position, reach) / k);
    }
    double leak = 0.0;
    if (!ratios.empty()) {
        const auto quartile = ratios.begin() + static_cast<long>(ratios.size() / 4);
        std::nth_element(ratios.begin(), quartile, ratios.end());
        leak = std::min(1.0, *quartile);
    }
    profile.kickLeak = leak;
    std::vector<double> cleaned(bins);
    for (size_t b = 0; b < bins; ++b)
        cleaned[b] = std::max(0.0, profile.snare[b] - leak * profile.kickAt(static_cast<double>(b) * binFrames, reach));
    profile.snare = std::move(cleaned);
    return profile;
}

namespace
{

// The snare profile's median: what the snare band holds between the hits.
double snareFloor(const MetricalProfile& profile)
{
    if (profile.snare.empty())
        return 0.0;
    std::vector<double> floor = profile.snare;
    const auto middle = floor.begin() + static_cast<long>(floor.size() / 2);
    std::nth_element(floor.begin(), middle, floor.end());
    return *middle;
}

} // namespace

double scoreBeatLevel(const MetricalProfile& profile, double period, double offset, double reach)
{
    if (period <= 0.0)
        return 0.0;
    const auto beats = static_cast<int>(std::lround(profile.cycle / period));
    if (beats < 4 || beats % 2 != 0)
        return 0.0;
    double on = 0.0;
    double between = 0.0;
    double snareLow[2] = {1e9, 1e9};
    double snareHigh[2] = {0.0, 0.0};
    double kickHigh[2] = {0.0, 0.0};
    for (int k = 0; k < beats; ++k) {
        const double position = offset + k * period;
        const double kick = profile.kickAt(position, reach);
        const double snare = profile.snareAt(position, reach);
        on += kick + snare;
        between += profile.kickAt(position + period / 2.0, reach) + profile.snareAt(position + period / 2.0, reach);
        const int parity = k % 2;
        snareLow[parity] = std::min(snareLow[parity], snare);
        snareHigh[parity] = std::max(snareHigh[parity], snare);
        kickHigh[parity] = std::max(kickHigh[parity], kick);
    }
    double backbeat = 0.0;
    double floor = -1.0;
    for (int snareSide = 0; snareSide < 2 && kicksTell(profile); ++snareSide) {
        const int kickSide = 1 - snareSide;
        const double alternation = std::min(snareLow[snareSide] - snareHigh[kickSide], kickHigh[kickSide]);
        if (alternation <= backbeat)
            continue;
        if (floor < 0.0)
            floor = snareFloor(profile);
        if (snareLow[snareSide] >= kSnareOverFloor * floor)
            backbeat = alternation;
    }
    return (on - kBetweenWeight * between) / beats + kBackbeatWeight * backbeat;
}

bool snareOnEveryBeat(const MetricalProfile& profile, double period, double offset, double reach)
{
    const auto beats = static_cast<int>(std::lround(profile.cycle / period));
    if (beats < 2 || profile.snare.empty())
        return false;
    const double top = *std::max_element(profile.snare.begin(), profile.snare.end());
    std::vector<double> snares;
    double onBeats = 0.0;
    double between = 0.0;
    double kickBetween = 0.0;
    std::vector<double> kicksAround;
    double kickAround = 0.0;
    double kickOn = 0.0;
    for (int k = 0; k < beats; ++k) {
        const double position = offset + k * period;
        const double snare = profile.snareAt(position, reach);
        snares.push_back(snare);
        onBeats += snare;
        between += profile.snareAt(position + period / 2.0, reach);
        kickOn += profile.kickAt(position, reach);
        kickBetween += profile.kickAt(position + period / 2.0, reach);
        kicksAround.push_back(profile.kickAt(position + period / 2.0, period / 4.0));
        kickAround += kicksAround.back();
    }
    // Folded over two or three cycles only, one beat of a cycle of eight or more can come out weak (a short track's
    // start or end, folded once less, without its snare; an encoding of the track moved that beat from 0.44 to 0.19
    // of the strongest): it may fall short. So may one in eight of a longer cycle: a break whose snare moves a
    // sixteenth later on one bar of four (the amen break's third bar).
    const size_t weak = static_cast<size_t>(beats / 8);
    std::nth_element(snares.begin(), snares.begin() + static_cast<long>(weak), snares.end());
    const double weakest = snares[weak];
    // The kicks between the snares: halfway, or in the middle half of every beat (a break's kicks on the sixteenths
    // around the half-beat), all but one in eight of at least kSnareEveryBeatShare of the strongest there, and there
    // at least kKicksAroundShare as strong as on the snares, which a deep snare's body reaches too.
    const double aroundTop = *std::max_element(kicksAround.begin(), kicksAround.end());
    std::nth_element(kicksAround.begin(), kicksAround.begin() + static_cast<long>(weak), kicksAround.end());
    const bool kicksBetween = kickBetween > 0.5 * kickOn || (kickAround > kKicksAroundShare * kickOn &&
                                                             kicksAround[weak] >= kSnareEveryBeatShare * aroundTop);
    if (top <= 0.0 || weakest < kSnareEveryBeatShare * top || between >= 0.5 * onBeats || !kicksBetween)
        return false;
    return weakest >= kSnareOverFloor * snareFloor(profile);
}

BeatLevel chooseBeatLevel(const MetricalProfile& profile, double pulse, double sampleRate, double minBpm, double maxBpm,
                          std::string* log)
{
    BeatLevel best;
    if (pulse <= 0.0 || profile.cycle <= 0.0)
        return best;
    const double reach = kPeakReachSeconds * sampleRate;
    // Each period in the range, at each place (`steps` of `of` parts of a beat), scored and handed to `consider`.
    auto scan = [&](std::initializer_list<std::pair<int, int>> places, auto&& consider) {
        for (double period = pulse / 16.0; period <= profile.cycle / 4.0 + 1.0; period *= 2.0) {
            const double bpm = 60.0 * sampleRate / period;
            if (bpm < minBpm || bpm > maxBpm)
                continue;
            for (const auto& [steps, of] : places) {
                const double offset = steps * period / of;
                const double score = scoreBeatLevel(profile, period, offset, reach);
                if (log) {
                    char line[96];
                    std::snprintf(line, sizeof line, "%.2f BPM +%d/%d: %.3f\n", bpm, steps, of, score);
                    *log += line;
                }
                consider(BeatLevel{period, offset, score});
            }
        }
    };
    scan({{0, 4}, {1, 4}, {2, 4}, {3, 4}}, [&](const BeatLevel& level) {
        if (best.period == 0.0 || level.score > best.score)
            best = level;
    });
    // A beat a third of the way between the pulse grid's points, where it folds far more plainly than at every
    // quarter (kThirdBeatMargin).
    const double quarters = std::max(best.score, 0.0);
    scan({{1, 3}, {2, 3}}, [&](const BeatLevel& level) {
        if (level.score > kThirdBeatMargin * quarters && level.score > best.score)
            best = level;
    });
    // A snare on every beat, with the kicks between them, is a backbeat at twice the tempo: a break at 170 BPM
    // read in half time. So is a snare on every half-beat with the kicks on the beats: the same break read in half
    // time on its kicks (a sub-bass under them can tip the half tempo's score onto them). Hip-hop, with its snare on
    // every second beat, keeps its tempo.
    // A break whose kicks fall on the "and"s (the amen break's 1, 1-and, 3-and) can put the half tempo's best beat a
    // quarter of its length off the kicks and snares: the snares are looked for at each quarter.
    // Where the kick band tells nothing, a snare on every beat is as much the beat as a backbeat twice as fast: the
    // tempo nearer the range's middle stands (a clap on every beat of 90 BPM over noise stays 90, snares on every
    // beat of 72 with no kick of their own are read at 144).
    const double doubleBpm = 120.0 * sampleRate / std::max(best.period, 1.0);
    const double middle = std::sqrt(minBpm * maxBpm);
    const bool mayDouble = kicksTell(profile) ||
                           std::fabs(std::log(doubleBpm / middle)) < std::fabs(std::log(0.5 * doubleBpm / middle));
    int backbeatQuarter = -1;
    for (int quarter = 0; quarter < 4 && best.period > 0.0 && doubleBpm <= maxBpm && mayDouble && backbeatQuarter < 0;
         ++quarter) {
        if (snareOnEveryBeat(profile, best.period, best.offset + quarter * best.period / 4.0, reach))
            backbeatQuarter = quarter;
    }
    if (backbeatQuarter >= 0) {
        // The snares themselves mark the beats (on 2 and 4), and the kicks between them fall on that grid too. Taken
        // by its score alone, the double tempo's beat could lie a sixteenth off them (an amen break on a kit whose
        // snare reaches into the kick band, its kicks on the "and"s), between the pulse grid's points, where a family
        // at 2:3 of it need only fold 1.1 times as clearly to replace it (113.3 BPM for 170).
        BeatLevel faster;
        faster.period = best.period / 2.0;
        faster.offset = std::fmod(best.offset + backbeatQuarter * best.period / 4.0, faster.period);
        faster.score = scoreBeatLevel(profile, faster.period, faster.offset, reach);
        faster.onBackbeat = true;
        if (log)
            *log += "snare on every beat: twice the tempo\n";
        best = faster;
    }
    return best;
}

namespace
{

// True when `level` is a beat of twice the pulse's period (`pulse`, frames) that lies halfway between the pulse grid's
// points (its offset an odd number of half pulses from the cycle's start, where the pulse grid starts), while the
// kicks and snares on the pulse grid's points are on average at least kOnThePulseShare as strong as on its beats.
// None of that beat's eighths lies on the grid that gathers the most onsets, though the drums play on it: its score
// was carried by a backbeat of accents between the points, folded half a pulse off.
bool isHalfAPulseOff(const MetricalProfile& profile, double pulse, const BeatLevel& level, double reach)
{
    if (pulse <= 0.0 || profile.cycle <= 0.0 || std::fabs(level.period / pulse - 2.0) > 0.01)
        return false;
    const double halves = 2.0 * level.offset / pulse;
    if (std::fabs(halves - std::round(halves)) > 0.01 || std::lround(halves) % 2 == 0)
        return false;
    auto mean = [&](double period, double offset) {
        const auto count = static_cast<int>(std::lround(profile.cycle / period));
        double sum = 0.0;
        for (int k = 0; k < count; ++k)
            sum += profile.kickAt(offset + k * period, reach) + profile.snareAt(offset + k * period, reach);
        return count > 0 ? sum / count : 0.0;
    };
    const double onBeats = mean(level.period, level.offset);
    return onBeats > 0.0 && mean(pulse, 0.0) >= kOnThePulseShare * onBeats;
}

} // namespace

BeatLevel keepOnThePulseGrid(const MetricalProfile& profile, double pulse, const BeatLevel& level, double sampleRate,
                             double maxBpm, std::string* log)
{
    const double reach = kPeakReachSeconds * sampleRate;
    if (pulse <= 0.0 || 60.0 * sampleRate / pulse > maxBpm || !isHalfAPulseOff(profile, pulse, level, reach))
        return level;
    if (log)
        *log += "half a pulse off the pulse grid: the pulse is the beat\n";
    return {pulse, 0.0, scoreBeatLevel(profile, pulse, 0.0, reach)};
}

double refineOffset(const MetricalProfile& profile, double period, double offset, double range)
{
    if (profile.kick.empty() || period <= 0.0)
        return offset;
    const double binFrames = profile.cycle / static_cast<double>(profile.kick.size());
    const auto beats = static_cast<int>(std::lround(profile.cycle / period));
    double best = offset;
    double bestSum = -1.0;
    for (double o = offset - range; o <= offset + range; o += binFrames) {
        double sum = 0.0;
        for (int k = 0; k < beats; ++k)
            sum += profile.kickAt(o + k * period, 0.0) + profile.snareAt(o + k * period, 0.0);
        // The nearer of equal sums, so that a flat stretch leaves the offset where it was.
        if (sum > bestSum + 1e-9 ||
            (std::fabs(sum - bestSum) <= 1e-9 && std::fabs(o - offset) < std::fabs(best - offset))) {
            bestSum = sum;
            best = o;
        }
    }
    return best;
}

} // namespace platform::beats
