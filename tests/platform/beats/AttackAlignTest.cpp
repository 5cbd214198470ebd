// Where a grid is moved onto the hits' attacks: the energy envelope around the beats, folded, rises out of the quiet
// before the hits at the attack, however the hits' bodies dip after it.
#include "platform/beats/AttackAlign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace platform::beats
{
namespace
{

constexpr double kRate = 44100.0;
constexpr int32_t kEnergyHop = 32;
constexpr double kBeatSeconds = 0.5;

// The energy of a hit `ms` milliseconds after its attack: a body that rises within a millisecond, sinks to
// `dipLevel` from 8 to 9.5 ms (a ringing body between two strokes), then swells to its loudest at 15 ms and decays.
double hitEnergy(double ms, double dipLevel)
{
    if (ms < 0.0)
        return 0.0;
    if (ms < 1.0)
        return ms;
    if (ms < 8.0)
        return 1.0;
    if (ms < 9.5)
        return dipLevel;
    if (ms < 15.0)
        return 1.0 + (ms - 9.5) / 5.5;
    return 2.0 * std::exp(-(ms - 15.0) / 40.0);
}

struct Envelope
{
    BeatFeatures features;
    std::vector<double> beats; // the hits' attacks (frames)
};

// 40 s of hits every half second over a faint floor that wavers from block to block.
Envelope hitsEvery(double dipLevel)
{
    Envelope e;
    e.features.sampleRate = kRate;
    e.features.energyHop = kEnergyHop;
    const auto blocks = static_cast<size_t>(40.0 * kRate / kEnergyHop);
    e.features.energy.resize(blocks);
    for (double t = 0.25; t < 39.5; t += kBeatSeconds)
        e.beats.push_back(t * kRate);
    for (size_t b = 0; b < blocks; ++b) {
        const double frame = (static_cast<double>(b) + 0.5) * kEnergyHop;
        const double sinceBeat = std::fmod(frame / kRate - 0.25 + kBeatSeconds, kBeatSeconds) * 1000.0;
        const double floor = 1e-4 * (1.0 + 0.5 * std::sin(0.7 * static_cast<double>(b)));
        e.features.energy[b] = static_cast<float>(floor + hitEnergy(sinceBeat, dipLevel));
    }
    return e;
}

// A dip in the body, below a quarter of the way up from the floor for a block or two, is no attack: the attack is
// where the envelope first rose out of the quiet before the hit. Beats a few milliseconds either side of the attacks
// are moved onto them.
TEST(AttackAlign, TheAttackIsWhereTheEnvelopeRisesOutOfTheQuietNotADipInTheBody)
{
    struct Case
    {
        const char* name;
        double dipLevel;
        double beatsOffMs; // where the beats lie relative to the attacks
    };
    const Case cases[] = {
        {"a body without a dip", 1.0, 0.0},
        {"a body dipping to a hundredth", 0.01, 0.0},
        {"a body dipping to a hundredth, beats 6 ms late", 0.01, 6.0},
        {"a body dipping to a hundredth, beats 6 ms early", 0.01, -6.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Envelope e = hitsEvery(c.dipLevel);
        for (double& beat : e.beats)
            beat += c.beatsOffMs * 0.001 * kRate;
        const double offsetMs = 1000.0 * attackOffset(e.features, e.beats) / kRate;
        EXPECT_NEAR(offsetMs, -c.beatsOffMs, 1.0);
    }
}

// A bed that ripples under the hits (a sub-bass) dips below the attack's level for a block or two between its crests,
// which stay well below the hits' bodies: the attack is where the envelope rises out of the last dip before the hit,
// not out of an earlier one.
TEST(AttackAlign, ABedRipplingUnderTheHitsKeepsTheAttackAtTheLastDipBeforeThem)
{
    Envelope e = hitsEvery(1.0);
    // Beats a whole number of ripples apart, each hit starting where the ripple is lowest, so that the ripple survives
    // the fold; the beats 6 ms after the attacks.
    constexpr size_t kRippleBlocks = 4;
    constexpr double kRipple[kRippleBlocks] = {0.05, 0.3, 0.55, 0.3};
    const double spacing = 688.0 * kEnergyHop;
    const double first = 0.25 * kRate - std::fmod(0.25 * kRate, kRippleBlocks * kEnergyHop);
    for (size_t k = 0; k < e.beats.size(); ++k)
        e.beats[k] = first + static_cast<double>(k) * spacing + 0.006 * kRate;
    for (size_t b = 0; b < e.features.energy.size(); ++b) {
        const double frame = static_cast<double>(b) * kEnergyHop;
        const double sinceBeat = std::fmod(frame - first + spacing, spacing) / kRate * 1000.0;
        e.features.energy[b] = static_cast<float>(kRipple[b % kRippleBlocks] + hitEnergy(sinceBeat, 1.0));
    }
    EXPECT_NEAR(1000.0 * attackOffset(e.features, e.beats) / kRate, -6.0, 1.0);
}

// A join of two tracks whose hits start at different times before their beats (two sounds): the beats of each piece
// move onto its own attacks where that piece can tell them and its attack lies more than 4 ms from the whole grid's;
// otherwise onto the whole grid's, which the longer part decides. A piece tells its attack on two runs of 64 beats, or
// on one run of 32 beats or more whose hits stand plainly out of the quiet between them, not out of a loud bed.
TEST(AttackAlign, EachPieceOfAJoinOfTwoSoundsMovesOntoItsOwnAttacks)
{
    struct Case
    {
        const char* name;
        size_t laterBeats;   // the later part's beats (the earlier one has 192)
        double laterLagMs;   // how far the later part's attacks lie before its beats (the earlier one's: 8 ms)
        double laterBed;     // a steady level under the later part's hits (their peak: 2)
        double laterShiftMs; // where its beats should move
    };
    const Case cases[] = {
        {"the later part's hits start on its beats", 128, 0.0, 0.0, 0.0},
        {"the later part's hits start 3 ms before its beats", 128, 3.0, 0.0, -3.0},
        {"the later part's attacks within 4 ms of the earlier part's", 128, 5.0, 0.0, -8.0},
        {"the later part one run of plain hits", 80, 0.0, 0.0, 0.0},
        {"the later part one run of hits over a loud bed", 80, 0.0, 0.3, -8.0},
        {"the later part too short to tell", 24, 0.0, 0.0, -8.0},
    };
    constexpr size_t kEarlierBeats = 192;
    constexpr double kEarlierLagMs = 8.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t count = kEarlierBeats + c.laterBeats;
        BeatFeatures features;
        features.sampleRate = kRate;
        features.energyHop = kEnergyHop;
        const auto blocks =
            static_cast<size_t>((0.25 + kBeatSeconds * static_cast<double>(count)) * kRate / kEnergyHop);
        features.energy.assign(blocks, 0.0f);
        std::vector<double> beats;
        for (size_t k = 0; k < count; ++k) {
            beats.push_back((0.25 + kBeatSeconds * static_cast<double>(k)) * kRate);
            const double lag = (k < kEarlierBeats ? kEarlierLagMs : c.laterLagMs) * 0.001 * kRate;
            const auto from = static_cast<size_t>((beats.back() - lag) / kEnergyHop);
            for (size_t b = from; b < std::min(blocks, from + static_cast<size_t>(0.2 * kRate / kEnergyHop)); ++b) {
                const double ms = ((static_cast<double>(b) + 0.5) * kEnergyHop - (beats.back() - lag)) / kRate * 1000.0;
                features.energy[b] = static_cast<float>(hitEnergy(ms, 1.0));
            }
        }
        const auto laterFrom = static_cast<size_t>((beats[kEarlierBeats] - 0.25 * kBeatSeconds * kRate) / kEnergyHop);
        for (size_t b = 0; b < blocks; ++b) {
            features.energy[b] += static_cast<float>(1e-4 * (1.0 + 0.5 * std::sin(0.7 * static_cast<double>(b))));
            if (b >= laterFrom)
                features.energy[b] += static_cast<float>(c.laterBed);
        }
        const double whole = attackOffset(features, beats);
        EXPECT_NEAR(1000.0 * whole / kRate, -kEarlierLagMs, 1.0) << "the longer part decides the whole grid's";
        const std::vector<double> offsets = pieceAttackOffsets(features, beats, {0, kEarlierBeats}, whole);
        ASSERT_EQ(offsets.size(), count);
        EXPECT_NEAR(1000.0 * offsets.front() / kRate, -kEarlierLagMs, 1.0);
        EXPECT_NEAR(1000.0 * offsets.back() / kRate, c.laterShiftMs, 1.0);
        EXPECT_EQ(offsets[kEarlierBeats], offsets.back()) << "one shift over the whole piece";
        // A constant grid moves as a whole.
        const std::vector<double> constant = pieceAttackOffsets(features, beats, {}, whole);
        EXPECT_EQ(constant.back(), whole);
    }
}

} // namespace
} // namespace platform::beats
