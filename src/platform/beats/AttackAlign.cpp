#include "platform/beats/AttackAlign.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace platform::beats
{

namespace
{

// The share of the rise from floor to peak (in amplitude) that marks the attack: low enough to sit at the start of
// a hit's rise, high enough to stay clear of the noise and the last hit's tail.
constexpr double kAttackShare = 0.26;
// How far before the beat the floor is looked for.
constexpr double kFloorSeconds = 0.05;
// The fold of hits with an uneven body (notes that swell after their start, a second stroke a few milliseconds on,
// noise under a kick) can dip below the attack's level for a block or two after the attack has risen; the walk back
// from the peak passes over a dip shorter than kQuietBeforeSeconds when the stretch above the level before it rose at
// least kBodyShare of the way to the peak (the body). A bed that ripples under the hits (a sub-bass) dips as briefly
// between crests that stay lower: there the attack is the rise out of the last dip. Measured: a real track's runs
// stopped in dips of 1-2 blocks inside its notes and came out 7-35 ms late and 35 ms apart, and a kick under loud
// noise 3-7 ms late; passing over them, the runs agree within 3 ms and the kick within 0.5 ms.
constexpr double kQuietBeforeSeconds = 0.003;
constexpr double kBodyShare = 0.5;

// The beats in a run: enough to average out the hits' own spread, few enough that a grid drifting slowly against
// the music (a tempo that moves a little) stays in place within one.
constexpr size_t kRunBeats = 64;

// A piece of a grid (a join of two tracks) whose attack lies further than this from the whole grid's has hits of
// another sound: it keeps its own (see pieceAttackOffsets).
constexpr double kOwnAttackSeconds = 0.004;

// A piece too short for two runs still tells its own attack where its hits are plain: folded over the piece, the
// mean energy before the hits at most this share of their peak. Measured: the parts of generated joins (synthesised
// hip-hop, four-on-the-floor on a sampled kit), 0.0002-0.016; runs of the game soundtracks, 0.12-0.61, whose attacks
// lie up to 5 ms apart from run to run within one track.
constexpr double kPlainBedShare = 0.05;

// Plain hits that all start on the same point of their waveform (drums quantized to the sample, each drum the same
// recording every time) keep the ripple of their bodies in the fold: a kick's energy per block rises and falls with
// its wave at twice its pitch and dips below the attack's level for several blocks inside the body, where the walk
// back from the peak stopped. Measured on two sampled kits' four-on-the-floor without any timing spread: the grid 11
// and 20 ms late. Held at its highest over the last kRippleHoldSeconds, which bridges those dips and leaves a rise
// where it is, the fold's attack moves more than kRippleMoveSeconds earlier, and the grid comes within 6.2 ms of the
// hits' start; hits that spread by a couple of milliseconds (the generated drums) fold smoothly and move less.
constexpr double kRippleHoldSeconds = 0.0044; // 6 blocks at 44.1 kHz
constexpr double kRippleMoveSeconds = 0.004;

// A steady sound under the hits below 100 Hz (a bass line) can mislead the search above: its energy is as large as a
// hit's start, it ripples at twice its frequency, alike at every beat when its notes start on the beats (the fold does
// not average that out), and it dips where its notes change; the attack came out up to 25 ms late. The energy above
// 100 Hz (BeatFeatures::upperEnergy) leaves it out, but it leaves out the kick's body too, whose rise the whole mix's
// attack rightly includes. So the whole mix's attack stands unless three things hold: the time before the hits is not
// quiet (the fold's mean level there, in amplitude, at least kBedShare of its peak), what fills it lies mostly below
// 100 Hz (above 100 Hz that level is at most kUpperGain times as large a share of the peak), and the attack above
// 100 Hz comes more than kLateBlocks blocks earlier than the whole mix's; then the bass has moved the whole mix's and
// the one above 100 Hz is taken. Measured on runs of 64 beats where the first two hold (generated drums with and
// without a sub-bass line and four sampled kits, as the evaluation makes them): where the whole mix's attack was right,
// it came from 2.2 ms before to 2.85 ms after the one above 100 Hz; where a sub-bass had moved it, 2.95 to 24 ms after
// it.
constexpr double kBedShare = 0.3;
constexpr double kUpperGain = 0.5;
constexpr double kLateBlocks = 4.0; // 2.9 ms

// The energy envelope around beats[from, to), the run's beats folded onto one.
struct Fold
{
    std::vector<double> amplitude; // the root of the summed energy at block offset i - before from each beat's block
    double bed = 0.0;              // the mean summed energy before the blocks where the attack is looked for
    double peak = 0.0;             // the largest summed energy among those blocks
};

// Blocks of the fold before the beat and after it.
struct Reach
{
    long before = 0;
    long after = 0;
};

Reach reachOf(const BeatFeatures& features)
{
    const double hop = features.energyHop;
    return {static_cast<long>(std::ceil((kMaxAttackShiftSeconds + kFloorSeconds) * features.sampleRate / hop)),
            static_cast<long>(std::ceil(kMaxAttackShiftSeconds * features.sampleRate / hop))};
}

Fold fold(const std::vector<float>& energy, const BeatFeatures& features, const std::vector<double>& beats, size_t from,
          size_t to)
{
    const double hop = features.energyHop;
    const auto [before, reach] = reachOf(features);
    std::vector<double> folded(static_cast<size_t>(before + reach + 1), 0.0);
    const auto blocks = static_cast<long>(energy.size());
    for (size_t k = from; k < to; ++k) {
        const double beat = beats[k];
        const auto centre = static_cast<long>(std::floor(beat / hop));
        if (centre - before < 0 || centre + reach >= blocks)
            continue;
        for (long i = -before; i <= reach; ++i)
            folded[static_cast<size_t>(i + before)] += energy[static_cast<size_t>(centre + i)];
    }
    Fold out;
    out.amplitude.resize(folded.size());
    std::transform(folded.begin(), folded.end(), out.amplitude.begin(), [](double e) { return std::sqrt(e); });
    const auto searched = folded.begin() + (before - reach);
    out.bed = std::accumulate(folded.begin(), searched, 0.0) / static_cast<double>(before - reach);
    out.peak = *std::max_element(searched, folded.end());
    return out;
}

// Whether the fold's hits stand plainly out of what lies between them (kPlainBedShare).
bool plainHits(const Fold& fold)
{
    return fold.bed <= kPlainBedShare * fold.peak;
}

// The attack in a fold's amplitude relative to the folded beats (frames); false when the fold says nothing.
bool attackOf(const std::vector<double>& amplitude, const BeatFeatures& features, double& offset)
{
    const auto [before, reach] = reachOf(features);
    // The peak near the beat, and the floor before it.
    const auto first = amplitude.begin() + (before - reach);
    const auto peak = std::max_element(first, amplitude.end());
    const double floor = *std::min_element(amplitude.begin(), peak + 1);
    if (*peak <= 0.0 || *peak <= floor * 1.5)
        return false;
    const double level = floor + kAttackShare * (*peak - floor);
    // The last block before the peak below the level, passing over dips of the body: a stretch below the level
    // shorter than kQuietBeforeSeconds after one that rose at least kBodyShare of the way to the peak.
    const auto quiet = std::max(1L, std::lround(kQuietBeforeSeconds * features.sampleRate / features.energyHop));
    const double body = floor + kBodyShare * (*peak - floor);
    long at = peak - amplitude.begin();
    for (;;) {
        while (at >= 0 && amplitude[static_cast<size_t>(at)] > level)
            --at;
        if (at < 0)
            return false;
        long rise = at;
        while (rise >= 0 && amplitude[static_cast<size_t>(rise)] <= level)
            --rise;
        if (rise < 0 || at - rise >= quiet)
            break;
        // The stretch above the level before the dip: the body when it rose far enough.
        double highest = 0.0;
        for (long k = rise; k >= 0 && amplitude[static_cast<size_t>(k)] > level; --k)
            highest = std::max(highest, amplitude[static_cast<size_t>(k)]);
        if (highest < body)
            break;
        at = rise;
    }
    const auto below = amplitude.begin() + at;
    // Between the last block below the level and the next one, where the level is crossed.
    const auto index = static_cast<double>(below - amplitude.begin());
    const double next = *(below + 1);
    const double fraction = next > *below ? (level - *below) / (next - *below) : 0.0;
    // Block i of the fold starts, on average over the beats' places inside their blocks, half a block before
    // i * hop from the beat: its value stands for i * hop.
    offset = (index + fraction - static_cast<double>(before)) * features.energyHop;
    return true;
}

// The amplitude held at its highest over the last `blocks` blocks: a dip shorter than that is bridged, a rise stays
// where it is.
std::vector<double> heldOver(const std::vector<double>& amplitude, long blocks)
{
    std::vector<double> held(amplitude.size());
    for (size_t i = 0; i < amplitude.size(); ++i) {
        const size_t from = i + 1 >= static_cast<size_t>(blocks) ? i + 1 - static_cast<size_t>(blocks) : 0;
        held[i] = *std::max_element(amplitude.begin() + static_cast<long>(from),
                                    amplitude.begin() + static_cast<long>(i) + 1);
    }
    return held;
}

// The attack relative to the folded beats (frames); false when the fold says nothing. Where the hits are plain
// (kPlainBedShare) and the fold held over kRippleHoldSeconds puts it more than kRippleMoveSeconds earlier, the walk
// stopped in a ripple of the hits' bodies: the earlier one is taken.
bool attackIn(const Fold& fold, const BeatFeatures& features, double& offset)
{
    if (!attackOf(fold.amplitude, features, offset))
        return false;
    if (!plainHits(fold))
        return true;
    const long blocks = std::max(1L, std::lround(kRippleHoldSeconds * features.sampleRate / features.energyHop));
    double held = 0.0;
    if (attackOf(heldOver(fold.amplitude, blocks), features, held) &&
        offset - held > kRippleMoveSeconds * features.sampleRate)
        offset = held;
    return true;
}

// The attack relative to beats[from, to) (frames), from their folded energy (see kBedShare); false when the whole
// mix's fold says nothing. `plain`: whether the hits stand plainly out of what lies between them (kPlainBedShare).
bool runAttack(const BeatFeatures& features, const std::vector<double>& beats, size_t from, size_t to, double& offset,
               bool& plain)
{
    const Fold whole = fold(features.energy, features, beats, from, to);
    if (!attackIn(whole, features, offset))
        return false;
    plain = plainHits(whole);
    if (features.upperEnergy.size() != features.energy.size() || whole.bed <= kBedShare * kBedShare * whole.peak)
        return true;
    const Fold upper = fold(features.upperEnergy, features, beats, from, to);
    // The bed's share of the peak (in energy) above 100 Hz at most kUpperGain squared times the whole mix's.
    if (upper.bed * whole.peak >= kUpperGain * kUpperGain * whole.bed * upper.peak)
        return true;
    double above = 0.0;
    if (attackIn(upper, features, above) && offset - above > kLateBlocks * features.energyHop)
        offset = above;
    return true;
}

// The attack of each run of beats[from, to) whose fold says something: runs of kRunBeats, a short last run joined to
// the one before it (a stretch shorter than a run is one run). `plainRuns`, when given, receives how many of those
// runs have plain hits.
std::vector<double> runOffsets(const BeatFeatures& features, const std::vector<double>& beats, size_t from, size_t to,
                               size_t* plainRuns = nullptr)
{
    std::vector<double> offsets;
    if (plainRuns)
        *plainRuns = 0;
    for (size_t start = from; start < to; start += kRunBeats) {
        const size_t end = std::min(to, start + kRunBeats);
        if (end - start < kRunBeats / 2 && start > from)
            break;
        double offset = 0.0;
        bool plain = false;
        if (runAttack(features, beats, start, to - end < kRunBeats / 2 ? to : end, offset, plain)) {
            offsets.push_back(offset);
            if (plainRuns && plain)
                ++*plainRuns;
        }
    }
    return offsets;
}

// The median of the runs' attacks (the upper of the middle two), within kMaxAttackShiftSeconds; 0 without runs.
double medianOf(std::vector<double> offsets, const BeatFeatures& features)
{
    if (offsets.empty())
        return 0.0;
    const auto middle = offsets.begin() + static_cast<long>(offsets.size() / 2);
    std::nth_element(offsets.begin(), middle, offsets.end());
    const double limit = kMaxAttackShiftSeconds * features.sampleRate;
    return std::clamp(*middle, -limit, limit);
}

} // namespace

double attackOffset(const BeatFeatures& features, const std::vector<double>& beats)
{
    if (beats.empty() || features.energy.empty() || features.energyHop <= 0)
        return 0.0;
    // Run by run, and the median of the runs: on a grid that drifts a little against the music, one fold over the
    // whole track would smear the attack and place it early.
    return medianOf(runOffsets(features, beats, 0, beats.size()), features);
}

std::vector<double> pieceAttackOffsets(const BeatFeatures& features, const std::vector<double>& beats,
                                       const std::vector<size_t>& pieceStarts, double whole)
{
    std::vector<double> offsets(beats.size(), whole);
    if (pieceStarts.size() < 2 || features.energy.empty() || features.energyHop <= 0)
        return offsets;
    const double apart = kOwnAttackSeconds * features.sampleRate;
    struct Own
    {
        size_t from = 0;
        size_t to = 0;
        double offset = 0.0;
        bool plain = false; // told by one run of plain hits
    };
    std::vector<Own> told;
    for (size_t i = 0; i < pieceStarts.size(); ++i) {
        const size_t from = std::min(pieceStarts[i], beats.size());
        const size_t to = i + 1 < pieceStarts.size() ? std::min(pieceStarts[i + 1], beats.size()) : beats.size();
        if (to <= from || to - from < kRunBeats / 2)
            continue;
        size_t plainRuns = 0;
        const std::vector<double> runs = runOffsets(features, beats, from, to, &plainRuns);
        const bool plain = runs.size() == 1 && plainRuns == 1;
        if (runs.size() >= 2 || plain)
            told.push_back({from, to, medianOf(runs, features), plain});
    }
    // Two pieces of plain hits whose attacks lie more than kOwnAttackSeconds apart are two sounds, also where the whole
    // grid's attack, in which two short parts weigh alike, falls between them within kOwnAttackSeconds of each.
    auto apartFromAnother = [&](const Own& own) {
        return own.plain && std::any_of(told.begin(), told.end(), [&](const Own& other) {
                   return other.plain && std::fabs(other.offset - own.offset) > apart;
               });
    };
    for (const Own& own : told) {
        if (std::fabs(own.offset - whole) > apart || apartFromAnother(own))
            std::fill(offsets.begin() + static_cast<long>(own.from), offsets.begin() + static_cast<long>(own.to),
                      own.offset);
    }
    return offsets;
}

} // namespace platform::beats
