/*
 * Renders drum loops as interleaved stereo test audio along with the beat times the rendering was
 * built on. renderDrumTrack lays out the beats first, then turns each beat into four steps, looks
 * up the pattern letter of each instrument and mixes the matching sound in, before a pad and an
 * optional bass line are added. One seeded generator feeds sound synthesis, background noise,
 * timing and loudness in that order, so a seed repeats a track exactly, and an added or removed
 * draw changes everything random after it. Positions are in frames, kept fractional until a sound
 * is placed.
 */
#include "platform/beats/DrumPatterns.h"

#include "platform/beats/DrumKits.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

namespace kestro::test
{

namespace
{

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;
constexpr int kStepsPerBeat = 4;

// The values index both the rows of a Pattern and the array of voices, so the strings in
// patternFor must stay in this order.
enum Instrument
{
    Kick,
    Snare,
    ClosedHat,
    OpenHat,
    Click,
    InstrumentCount
};

// Two (or four) bars of sixteen steps per instrument: 'X' full, 'x' medium, 'g' ghost, 'r' a roll's two strokes (one
// on the step, one halfway to the next), '.' nothing.
struct Pattern
{
    // The row's length selects its loop: 32 steps repeat every eight beats, 64 every sixteen. A
    // row of another length plays nothing.
    std::array<const char*, InstrumentCount> steps;
    double swing = 0.5;   // where the off-beat eighth falls inside the beat (0.5 = straight)
    // Applied to both eighths of the beat. With swing 0.5 and swing16 0.6 the four steps fall at
    // 0, 0.3, 0.5 and 0.8 of the beat.
    double swing16 = 0.5; // where the off-beat sixteenth falls inside its eighth (0.5 = straight)
};

Pattern patternFor(DrumPattern pattern)
{
    switch (pattern) {
    case DrumPattern::Clicks:
        return {{"", "", "", "", "X...X...X...X...X...X...X...X..."}};
    case DrumPattern::FourOnTheFloor:
        return {{"X...X...X...X...X...X...X...X...", "....X.......X.......X.......X...",
                 "gg.ggg.ggg.ggg.ggg.ggg.ggg.ggg.g", "..x...x...x...x...x...x...x...x.", ""}};
    case DrumPattern::Breakbeat:
        return {{"X.X.......X.....X.X.......XX....", "....X..g....X..g....X..g.g..X.g.",
                 "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.", "", ""}};
    case DrumPattern::HipHop:
        return {{"X.....X.X.......X.........X.....", "....X.......X.......X.......X...",
                 "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.", "", ""},
                0.58};
    case DrumPattern::Syncopated:
        return {{"X..X......X.....X.....X...X..X..", "....X.......X..g....X..g....X...",
                 "xgXgxgXgxgXgxgXgxgXgxgXgxgXgxgXg", "", ""}};
    case DrumPattern::DrumAndBass:
        return {{"X.........X.....X.X.......X.....", "....X..g....X..g....X.g.....X...",
                 "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.", "", ""}};
    case DrumPattern::TwoStepBreak:
        return {{"X.....X.........X.....X...X.....", "....X..g.g..X..g....X..g..g.X.g.",
                 "xgxgxgxgxgxgxgxgxgxgxgxgxgxg..x.", "............................x...", ""},
                0.5,
                0.6};
    case DrumPattern::AmenBreak:
        return {{"X.X.......XX....X.X.......XX....X.X.......X.......XX......X.....",
                 "....X..g.g..X..g....X..g.g..X..g....X..g.g....X..g..X..g.g..rrrr",
                 "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.", "", ""}};
    case DrumPattern::Shuffle:
        // The off-beat eighth at 2/3 of the beat and the sixteenth before it halfway there: a beat's first three
        // steps are its triplet eighths (its fourth step is never played).
        return {{"Xgg..gg.Xgx..gg.Xgg..gg.Xgx..gg.", "XXX.XXX.XXX.XXX.XXX.XXX.XXX.XXX.",
                 "XXX.XXX.XXX.XXX.XXX.XXX.XXX.XXX.", "", ""},
                2.0 / 3.0};
    }
    return {};
}

// Zero makes the mixing loop skip the step, so any character not listed here is a rest. Each of
// the two strokes of an 'r' gets the full 0.5.
double velocity(char c)
{
    switch (c) {
    case 'X':
        return 1.0;
    case 'x':
        return 0.7;
    case 'g':
        return 0.3;
    case 'r':
        return 0.5;
    default:
        return 0.0;
    }
}

struct Voice
{
    std::vector<float> sound;
    double gain = 1.0;
    // The mix doubles this share, so 0.5 leaves both channels at the voice's own gain, and 0.55
    // gives 1.1 on the left and 0.9 on the right.
    double left = 0.5; // share of the left channel
};

// The instruments' sounds, made once per track from the track's seed.
std::array<Voice, InstrumentCount> makeVoices(std::mt19937& random, const DrumTrackSpec& spec)
{
    // Shared by the kick, the snare and both hats, which draw from it one after the other: a
    // longer kick would also change the noise of the snare and the hats.
    std::normal_distribution<double> white(0.0, 1.0);
    auto seconds = [](double s) { return static_cast<size_t>(s * kRate); };
    std::array<Voice, InstrumentCount> voices;

    Voice& kick = voices[Kick];
    kick.sound.resize(seconds(0.4));
    double phase = 0.0;
    for (size_t i = 0; i < kick.sound.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        // The pitch drops from 148 Hz towards 48 Hz, passing about 85 Hz after 25 ms. The phase is
        // summed sample by sample because the frequency changes; sin(2 pi f t) with a moving f
        // would give the wrong pitch.
        phase += 2.0 * std::numbers::pi * (48.0 + 100.0 * std::exp(-t / 0.025)) / kRate;
        const double body = std::sin(phase) * std::exp(-t / 0.15);
        const double beater = 0.3 * white(random) * std::exp(-t / 0.002);
        kick.sound[i] = static_cast<float>(body + beater);
    }
    kick.gain = 0.8;

    Voice& snare = voices[Snare];
    snare.sound.resize(seconds(0.25));
    double previous = 0.0;
    for (size_t i = 0; i < snare.sound.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double n = white(random);
        // Subtracting part of the previous sample thins out the lows: with the final 0.6 the gain
        // runs from 0.24 at the lowest frequencies to 0.96 at the highest.
        const double noise = (n - 0.6 * previous) * 0.6;
        previous = n;
        const double tone = 0.45 * std::sin(2.0 * std::numbers::pi * 190.0 * t) * std::exp(-t / 0.05);
        snare.sound[i] = static_cast<float>(tone + noise * std::exp(-t / 0.07));
    }
    snare.gain = 0.6;
    snare.left = 0.55;

    // Hats: the second difference of white noise keeps mostly the top octaves.
    auto hat = [&](Voice& voice, double length, double decay, double gain) {
        voice.sound.resize(seconds(length));
        double a = 0.0;
        double b = 0.0;
        for (size_t i = 0; i < voice.sound.size(); ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double n = white(random);
            // Here a is the previous noise sample and b the one before it. A constant input
            // cancels out (1 - 2 + 1 = 0), while one alternating in sign is added up.
            voice.sound[i] = static_cast<float>(0.5 * (n - 2.0 * a + b) * std::exp(-t / decay));
            b = a;
            a = n;
        }
        voice.gain = gain;
        voice.left = 0.4;
    };
    hat(voices[ClosedHat], 0.08, 0.015, 0.25);
    hat(voices[OpenHat], 0.3, 0.09, 0.22);

    Voice& click = voices[Click];
    click.sound.resize(seconds(0.01));
    for (size_t i = 0; i < click.sound.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        click.sound[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * t) * std::exp(-600.0 * t));
    }
    click.gain = 0.8;
    // The synthetic sounds are made even when a kit replaces them, so the generator has advanced
    // equally far and the same seed gives the same background noise and hit timing with or without
    // a kit. The kick and the snare keep their gains, and all four keep their panning.
    if (spec.kit) {
        voices[Kick].sound = spec.kit->kick;
        voices[Snare].sound = spec.kit->snare;
        voices[ClosedHat].sound = spec.kit->closedHat;
        voices[OpenHat].sound = spec.kit->openHat;
        voices[ClosedHat].gain = 0.3;
        voices[OpenHat].gain = 0.25;
    }
    return voices;
}

// Beat k's start in frames, while it lies inside the track, plus the beat after the last.
// A chord stab at `start` (frames): three partials and an overtone, a 3 ms rise and a 40 ms decay, 120 ms long.
void addStab(std::vector<float>& stereo, double start)
{
    const auto first = static_cast<size_t>(std::llround(start));
    const size_t frames = stereo.size() / 2;
    // A stab near the end of the track is cut off there. `start` must not be negative, as it
    // becomes an unsigned index.
    for (size_t n = 0; n < static_cast<size_t>(0.12 * kRate) && first + n < frames; ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double envelope = std::min(1.0, t / 0.003) * std::exp(-t / 0.04);
        const double chord = std::sin(2.0 * kPi * 311.0 * t) + std::sin(2.0 * kPi * 392.0 * t) +
                             std::sin(2.0 * kPi * 466.0 * t) + 0.5 * std::sin(2.0 * kPi * 1244.0 * t);
        const auto v = static_cast<float>(0.25 * envelope * chord);
        stereo[2 * (first + n)] += v;
        stereo[2 * (first + n) + 1] += v;
    }
}

// A soft, steady pad (two partials) over frames [from, to).
void addPad(std::vector<float>& stereo, double from, double to)
{
    const size_t frames = stereo.size() / 2;
    // An empty range adds nothing, which is how a track without a breakdown passes through here.
    for (auto i = static_cast<size_t>(std::max(0.0, from)); static_cast<double>(i) < to && i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto v = static_cast<float>(0.05 * (std::sin(2.0 * kPi * 155.5 * t) + std::sin(2.0 * kPi * 233.0 * t)));
        stereo[2 * i] += v;
        stereo[2 * i + 1] += v;
    }
}

// The sub-bass line: a note every two beats from beat 0 (four notes, then again), each a sine held until the next
// with a 10 ms rise and fall, so that only its start marks the beat.
void addSubBass(std::vector<float>& stereo, const std::vector<double>& beats)
{
    constexpr double kNotes[] = {49.0, 49.0, 58.3, 43.7};
    const size_t frames = stereo.size() / 2;
    double phase = 0.0;
    // A note needs the beat two later as its end. With six entries in `beats`, notes start at
    // beats 0 and 2, but not at 4, which would need entry 6.
    for (size_t k = 0; k + 2 < beats.size(); k += 2) {
        const double hz = kNotes[(k / 2) % 4];
        const auto from = static_cast<size_t>(std::llround(beats[k]));
        const auto to = std::min(frames, static_cast<size_t>(std::llround(beats[k + 2])));
        const double fade = 0.01 * kRate;
        for (size_t i = from; i < to; ++i) {
            const double envelope =
                std::min({1.0, static_cast<double>(i - from) / fade, static_cast<double>(to - i) / fade});
            // The phase runs on from note to note; the envelope is zero at each note's first
            // frame, so the change of pitch makes no click.
            phase += 2.0 * kPi * hz / kRate;
            const auto v = static_cast<float>(0.35 * envelope * std::sin(phase));
            stereo[2 * i] += v;
            stereo[2 * i + 1] += v;
        }
    }
}

// Returns the beat starts in frames, ending with the first one at or past `frames`; that extra
// entry gives the last real beat its length. At 120 BPM a beat is 22,050 frames, so two seconds
// (88,200) from 0.3 s give 13,230, 35,280, 57,330, 79,380 and the closing 101,430. Tempos must be
// positive for the loop to get there.
std::vector<double> beatTimes(const DrumTrackSpec& spec, double frames)
{
    const double endBpm = spec.endBpm > 0.0 ? spec.endBpm : spec.bpm;
    std::vector<double> times;
    double t = spec.firstBeatSeconds * kRate;
    for (;;) {
        times.push_back(t);
        if (t >= frames)
            break;
        // The tempo is read at the beat's start and holds for the whole beat. A ramp from 100 to
        // 140 gives 120 for a beat starting halfway through; without a ramp, a beat that starts
        // just before the middle still runs its full length at the old tempo.
        double bpm = spec.bpm;
        if (spec.ramp)
            bpm = spec.bpm + (endBpm - spec.bpm) * std::min(1.0, t / frames);
        else if (t >= frames / 2.0)
            bpm = endBpm;
        t += 60.0 * kRate / bpm;
    }
    return times;
}

} // namespace

const char* patternName(DrumPattern pattern)
{
    switch (pattern) {
    case DrumPattern::Clicks:
        return "clicks";
    case DrumPattern::FourOnTheFloor:
        return "four-on-the-floor";
    case DrumPattern::Breakbeat:
        return "breakbeat";
    case DrumPattern::HipHop:
        return "hip-hop";
    case DrumPattern::Syncopated:
        return "syncopated";
    case DrumPattern::DrumAndBass:
        return "drum-and-bass";
    case DrumPattern::TwoStepBreak:
        return "two-step break";
    case DrumPattern::AmenBreak:
        return "amen break";
    case DrumPattern::Shuffle:
        return "shuffle";
    }
    return "";
}

// The name without hyphens and spaces: "two-step break" becomes "twostepbreak".
std::string patternIdentifier(DrumPattern pattern)
{
    std::string name = patternName(pattern);
    std::erase_if(name, [](char c) { return c == '-' || c == ' '; });
    return name;
}

std::string describe(const DrumTrackSpec& spec)
{
    char text[128];
    if (spec.endBpm > 0.0 && spec.endBpm != spec.bpm)
        std::snprintf(text, sizeof text, "%s %.1f->%.1f BPM (%s)", patternName(spec.pattern), spec.bpm, spec.endBpm,
                      spec.ramp ? "ramp" : "step");
    else
        std::snprintf(text, sizeof text, "%s %.1f BPM", patternName(spec.pattern), spec.bpm);
    std::string described = text;
    if (spec.breakdownTo > spec.breakdownFrom)
        described += ", stabs breakdown";
    if (spec.subBass)
        described += ", sub-bass";
    // Looks only at the spec's override; a pattern's own built-in swing is not mentioned.
    if (spec.swing16 > 0.5)
        described += ", swung";
    return described;
}

DrumTrack renderDrumTrack(const DrumTrackSpec& spec)
{
    std::mt19937 random(spec.seed);
    const std::array<Voice, InstrumentCount> voices = makeVoices(random, spec);
    Pattern pattern = patternFor(spec.pattern);
    // Zero keeps the swing the pattern brings along.
    if (spec.swing16 > 0.0)
        pattern.swing16 = spec.swing16;
    const auto frames = static_cast<int64_t>(spec.seconds * kRate);

    DrumTrack track;
    track.samples.assign(static_cast<size_t>(frames) * 2, 0.0f);
    std::normal_distribution<double> noise(0.0, spec.noiseLevel);
    for (float& sample : track.samples)
        sample = static_cast<float>(noise(random));

    const double jitterFrames = spec.jitterMs * kRate / 1000.0;
    std::normal_distribution<double> jitter(0.0, 1.0);
    std::uniform_real_distribution<double> loudness(0.9, 1.1);
    const std::vector<double> times = beatTimes(spec, static_cast<double>(frames));
    const double breakFrom = spec.breakdownFrom * kRate;
    // Without a breakdown both ends coincide, so no beat falls inside and the pad has no length.
    const double breakTo = spec.breakdownTo > spec.breakdownFrom ? spec.breakdownTo * kRate : breakFrom;
    // Stops before the last entry, which lies past the end and only closes the final beat.
    for (size_t k = 0; k + 1 < times.size(); ++k) {
        // The beat is recorded before the breakdown check and without jitter: the reported beats
        // are the exact grid, also where no drum plays on them.
        track.beats.push_back(times[k]);
        const double beatLength = times[k + 1] - times[k];
        if (times[k] >= breakFrom && times[k] < breakTo) {
            addStab(track.samples, times[k] + 0.5 * beatLength);
            continue;
        }
        for (int step = 0; step < kStepsPerBeat; ++step) {
            // Counted from the track's first beat, breakdown included, so the drums come back at
            // the place in the loop they would have reached anyway. Beat 9 starts at step 36,
            // which is step 4 of a 32-step row.
            const size_t index = (k * kStepsPerBeat + static_cast<size_t>(step)) % 32;
            const double eighth = step < 2 ? 0.0 : pattern.swing;
            const double nextEighth = step < 2 ? pattern.swing : 1.0;
            // Even steps sit on an eighth, odd ones between it and the next. With swing 0.58 and
            // swing16 0.5 the steps fall at 0, 0.29, 0.58 and 0.79 of the beat.
            const double fraction = step % 2 == 0 ? eighth : eighth + pattern.swing16 * (nextEighth - eighth);
            for (int instrument = 0; instrument < InstrumentCount; ++instrument) {
                const std::string_view steps = pattern.steps[static_cast<size_t>(instrument)];
                // Two bars of steps (32), or four (64).
                const size_t step64 = (k * kStepsPerBeat + static_cast<size_t>(step)) % 64;
                char c = '.';
                if (steps.size() == 32)
                    c = steps[index];
                else if (steps.size() == 64)
                    c = steps[step64];
                const double v = velocity(c);
                if (v == 0.0)
                    continue;
                const Voice& voice = voices[static_cast<size_t>(instrument)];
                const int strokes = c == 'r' ? 2 : 1;
                for (int stroke = 0; stroke < strokes; ++stroke) {
                    // Limited to three deviations, so 2 ms of jitter moves a hit by at most 6 ms.
                    // The draw is made even when the jitter is zero, which keeps the loudness
                    // draws the same for any jitter setting.
                    const double offset = std::clamp(jitter(random), -3.0, 3.0) * jitterFrames;
                    // An eighth of a beat is half a straight step: a roll on the last step strikes
                    // at 0.75 and 0.875.
                    const double at = fraction + 0.125 * stroke;
                    const auto start = static_cast<int64_t>(std::llround(times[k] + at * beatLength + offset));
                    const double gain = voice.gain * v * loudness(random);
                    for (size_t i = 0; i < voice.sound.size(); ++i) {
                        const int64_t frame = start + static_cast<int64_t>(i);
                        // Jitter can push a hit ahead of the track's start; the part before frame
                        // 0 is dropped and the rest stays in time.
                        if (frame < 0)
                            continue;
                        if (frame >= frames)
                            break;
                        const double value = gain * voice.sound[i];
                        track.samples[static_cast<size_t>(frame) * 2] += static_cast<float>(value * voice.left * 2.0);
                        track.samples[static_cast<size_t>(frame) * 2 + 1] +=
                            static_cast<float>(value * (1.0 - voice.left) * 2.0);
                    }
                }
            }
        }
    }
    // The pad and the bass draw no random numbers, so switching the bass on leaves the drums and
    // the noise as they were. The bass also plays on through a breakdown.
    addPad(track.samples, breakFrom, breakTo);
    if (spec.subBass)
        addSubBass(track.samples, times);
    return track;
}

} // namespace kestro::test
