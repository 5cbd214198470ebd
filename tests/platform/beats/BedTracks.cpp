#include "platform/beats/BedTracks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>

namespace kestro::test
{

namespace
{

constexpr double kRate = 44100.0;

// The body of the drum patterns' kick without its beater click (a sine sweeping down from about 150 Hz to 48 Hz, a
// rise of `riseSeconds`, 0.4 s long, fading out over its last kKickFadeSeconds): nearly all of its energy lies below
// 150 Hz. At `peak`. The fade lets it end silent as a sampled kick does: cut off at 7 % of its peak, it clicked across
// the whole spectrum 0.4 s after every beat, and under a bed with nothing above 5 kHz (a pad) that click, not the kick,
// set the grid (at a tempo of 90 BPM a grid 0.4 s off the kicks).
constexpr double kKickSeconds = 0.4;
constexpr double kKickFadeSeconds = 0.02;

std::vector<float> kickSound(double peak, double riseSeconds)
{
    std::vector<float> sound(static_cast<size_t>(kKickSeconds * kRate));
    double phase = 0.0;
    for (size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += 2.0 * std::numbers::pi * (48.0 + 100.0 * std::exp(-t / 0.025)) / kRate;
        const double envelope =
            std::exp(-t / 0.15) * std::min({1.0, t / riseSeconds, (kKickSeconds - t) / kKickFadeSeconds});
        sound[i] = static_cast<float>(std::sin(phase) * envelope);
    }
    const float top =
        *std::max_element(sound.begin(), sound.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    for (float& v : sound)
        v = static_cast<float>(v / std::fabs(top) * peak);
    return sound;
}

// A hand clap: four bursts of band-passed noise (around 1.2 kHz) 9-11 ms apart, the last with a 60 ms tail, at `peak`.
std::vector<float> clapSound(std::mt19937& random, double peak)
{
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<float> sound(static_cast<size_t>(0.25 * kRate));
    // A band-pass biquad (constant peak gain), centre 1.2 kHz, Q 1.
    const double w = 2.0 * std::numbers::pi * 1200.0 / kRate;
    const double alpha = std::sin(w) / 2.0;
    const double a0 = 1.0 + alpha;
    const double b0 = alpha / a0;
    const double b2 = -alpha / a0;
    const double a1 = -2.0 * std::cos(w) / a0;
    const double a2 = (1.0 - alpha) / a0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    constexpr double kBursts[] = {0.0, 0.009, 0.019, 0.030};
    for (size_t i = 0; i < sound.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        double envelope = 0.0;
        for (size_t b = 0; b < std::size(kBursts); ++b) {
            if (t < kBursts[b])
                continue;
            const double decay = b + 1 == std::size(kBursts) ? 0.06 : 0.003;
            envelope = std::max(envelope, std::exp(-(t - kBursts[b]) / decay));
        }
        const double x = white(random) * envelope;
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        sound[i] = static_cast<float>(y);
    }
    const float top =
        *std::max_element(sound.begin(), sound.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    for (float& v : sound)
        v = static_cast<float>(v / std::fabs(top) * peak);
    return sound;
}

void addSound(std::vector<float>& stereo, const std::vector<float>& sound, double start)
{
    const size_t frames = stereo.size() / 2;
    const auto first = static_cast<size_t>(std::llround(start));
    for (size_t i = 0; i < sound.size() && first + i < frames; ++i) {
        stereo[2 * (first + i)] += sound[i];
        stereo[2 * (first + i) + 1] += sound[i];
    }
}

enum class Colour
{
    White,
    Pink,
    Brown,
};

// `values` (interleaved or mono) scaled to RMS `level` and added to both channels of `stereo`: `values` as long as
// `stereo` (each channel its own) or half as long (both channels alike).
void addAtRms(std::vector<float>& stereo, const std::vector<double>& values, double level)
{
    double squares = 0.0;
    for (double v : values)
        squares += v * v;
    if (squares <= 0.0)
        return;
    const double scale = level / std::sqrt(squares / static_cast<double>(values.size()));
    const bool mono = values.size() * 2 == stereo.size();
    for (size_t i = 0; i < stereo.size(); ++i)
        stereo[i] += static_cast<float>(values[mono ? i / 2 : i] * scale);
}

// Noise of RMS `level`, each channel its own.
void addNoise(std::vector<float>& stereo, std::mt19937& random, double level, Colour colour)
{
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> noise(stereo.size());
    for (size_t channel = 0; channel < 2; ++channel) {
        // Pink: the sum of seven first-order low-passes of white noise (Paul Kellet's filter), within 0.05 dB of
        // -3 dB per octave above 10 Hz. Brown: white noise integrated, leaking below 5 Hz.
        double b[7] = {};
        double brown = 0.0;
        for (size_t i = channel; i < noise.size(); i += 2) {
            const double x = white(random);
            switch (colour) {
            case Colour::White:
                noise[i] = x;
                break;
            case Colour::Pink:
                b[0] = 0.99886 * b[0] + x * 0.0555179;
                b[1] = 0.99332 * b[1] + x * 0.0750759;
                b[2] = 0.96900 * b[2] + x * 0.1538520;
                b[3] = 0.86650 * b[3] + x * 0.3104856;
                b[4] = 0.55000 * b[4] + x * 0.5329522;
                b[5] = -0.7616 * b[5] - x * 0.0168980;
                noise[i] = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + x * 0.5362;
                b[6] = x * 0.115926;
                break;
            case Colour::Brown:
                brown = (1.0 - 2.0 * std::numbers::pi * 5.0 / kRate) * brown + x;
                noise[i] = brown;
                break;
            }
        }
    }
    addAtRms(stereo, noise, level);
}

// A detuned pad of RMS `level`: A2, C#3, E3 and A3, each two saw-like voices (eight harmonics, falling as 1/n) 6 cents
// either side of the note, whose beating swells and fades each note about once a second; the upper harmonics open and
// close over ten seconds. Both channels alike.
void addDetunedPad(std::vector<float>& stereo, double level)
{
    const size_t frames = stereo.size() / 2;
    std::vector<double> pad(frames, 0.0);
    constexpr double kNotes[] = {110.0, 138.59, 164.81, 220.0};
    const double detune = std::exp2(6.0 / 1200.0);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double open = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 0.1 * t);
        double v = 0.0;
        for (double note : kNotes) {
            for (double hz : {note / detune, note * detune}) {
                for (int n = 1; n <= 8; ++n) {
                    const double weight = n == 1 ? 1.0 : open / n;
                    v += weight * std::sin(2.0 * std::numbers::pi * hz * n * t);
                }
            }
        }
        pad[i] = v;
    }
    addAtRms(stereo, pad, level);
}

// Mains hum of RMS `level`: 50 Hz and its harmonics up to 1 kHz, the odd ones above 250 Hz a faint buzz. Both
// channels alike.
void addHum(std::vector<float>& stereo, double level)
{
    const size_t frames = stereo.size() / 2;
    std::vector<double> hum(frames, 0.0);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.0;
        for (int n = 1; n <= 20; ++n) {
            const double weight = n <= 5 ? 1.0 / n : (n % 2 == 1 ? 0.03 : 0.0);
            v += weight * std::sin(2.0 * std::numbers::pi * 50.0 * n * t + 0.3 * n);
        }
        hum[i] = v;
    }
    addAtRms(stereo, hum, level);
}

// Crackle: about 25 small clicks a second (1-25 % of `peak`, most of them faint) and one louder pop a second or so
// (half to all of it), each a decaying spike of random sign, the pops' also rung by the stylus (a 3 kHz ring);
// over a hiss 36 dB under `peak` and a rumble below 25 Hz (the turntable's, 6 dB under `peak`). Both channels alike.
void addCrackle(std::vector<float>& stereo, std::mt19937& random, double peak)
{
    const size_t frames = stereo.size() / 2;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::normal_distribution<double> white(0.0, 1.0);
    std::vector<double> mono(frames, 0.0);
    auto spike = [&](double at, double amplitude, double decaySeconds, bool ring) {
        const auto first = static_cast<size_t>(at);
        const double sign = unit(random) < 0.5 ? -1.0 : 1.0;
        for (size_t i = 0; i < static_cast<size_t>(8.0 * decaySeconds * kRate) + 2 && first + i < frames; ++i) {
            const double t = static_cast<double>(i) / kRate;
            const double shape = ring ? std::cos(2.0 * std::numbers::pi * 3000.0 * t) : (i % 2 == 0 ? 1.0 : -0.6);
            mono[first + i] += sign * amplitude * std::exp(-t / decaySeconds) * shape;
        }
    };
    std::exponential_distribution<double> clickGap(25.0);
    for (double t = clickGap(random); t < static_cast<double>(frames) / kRate; t += clickGap(random)) {
        const double u = unit(random);
        spike(t * kRate, peak * (0.01 + 0.24 * u * u * u), 0.0002, false);
    }
    std::exponential_distribution<double> popGap(1.1);
    for (double t = popGap(random); t < static_cast<double>(frames) / kRate; t += popGap(random))
        spike(t * kRate, peak * (0.5 + 0.5 * unit(random)), 0.0008, true);
    const double hiss = peak * std::pow(10.0, -36.0 / 20.0);
    for (size_t i = 0; i < frames; ++i) {
        const double v = mono[i] + hiss * white(random);
        stereo[2 * i] += static_cast<float>(v);
        stereo[2 * i + 1] += static_cast<float>(v);
    }
    // The rumble, at an RMS of half the pops' peak: white noise through four one-pole low-passes at 12 Hz (below 25 Hz
    // but for a faint tail). Drawn last, so that the clicks and the hiss stay as they were.
    std::vector<double> rumble(frames);
    const double a = std::exp(-2.0 * std::numbers::pi * 12.0 / kRate);
    double lows[4] = {};
    for (size_t i = 0; i < frames; ++i) {
        double x = white(random);
        for (double& low : lows)
            x = low = a * low + (1.0 - a) * x;
        rumble[i] = x;
    }
    addAtRms(stereo, rumble, 0.5 * peak);
}

void addTones(std::vector<float>& stereo, const std::vector<double>& hz, double level)
{
    const size_t frames = stereo.size() / 2;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.0;
        for (double f : hz)
            v += level * std::sin(2.0 * std::numbers::pi * f * t);
        stereo[2 * i] += static_cast<float>(v);
        stereo[2 * i + 1] += static_cast<float>(v);
    }
}

const char* bedName(Bed bed)
{
    switch (bed) {
    case Bed::Silence:
        return "silence";
    case Bed::Sine:
        return "sine";
    case Bed::Chord:
        return "chord";
    case Bed::WhiteNoise:
        return "white noise";
    case Bed::PinkNoise:
        return "pink noise";
    case Bed::Crackle:
        return "crackle";
    case Bed::BrownNoise:
        return "brown noise";
    case Bed::Pad:
        return "detuned pad";
    case Bed::Hum:
        return "hum";
    }
    return "";
}

} // namespace

double levelBelow(double peak, double db)
{
    return peak * std::pow(10.0, db / 20.0);
}

DrumTrack renderBedTrack(const BedTrackSpec& spec)
{
    std::mt19937 random(spec.seed);
    const auto frames = static_cast<size_t>(spec.seconds * kRate);
    DrumTrack track;
    track.samples.assign(frames * 2, 0.0f);
    const std::vector<float> kick = kickSound(spec.hitPeak, spec.kickRiseSeconds);
    const std::vector<float> clap = clapSound(random, spec.hitPeak);
    const double beat = 60.0 * kRate / spec.bpm;
    std::uniform_real_distribution<double> localBpm(spec.slowestBpm, spec.fastestBpm);
    double at = spec.firstBeatSeconds * kRate;
    for (size_t k = 0;; ++k) {
        if (k > 0)
            at = spec.irregular ? at + 60.0 * kRate / localBpm(random)
                                : spec.firstBeatSeconds * kRate + static_cast<double>(k) * beat;
        if (at >= static_cast<double>(frames))
            break;
        track.beats.push_back(at);
        if (spec.hits == Hits::Kick || spec.hits == Hits::KickAndClap)
            addSound(track.samples, kick, at);
        if (spec.hits == Hits::Clap || (spec.hits == Hits::KickAndClap && k % 2 == 1))
            addSound(track.samples, clap, at);
    }
    switch (spec.bed) {
    case Bed::Silence:
        break;
    case Bed::Sine:
        addTones(track.samples, {spec.toneHz}, spec.level);
        break;
    case Bed::Chord:
        addTones(track.samples, {220.0, 277.18, 329.63}, spec.level);
        break;
    case Bed::WhiteNoise:
        addNoise(track.samples, random, spec.level, Colour::White);
        break;
    case Bed::PinkNoise:
        addNoise(track.samples, random, spec.level, Colour::Pink);
        break;
    case Bed::BrownNoise:
        addNoise(track.samples, random, spec.level, Colour::Brown);
        break;
    case Bed::Crackle:
        addCrackle(track.samples, random, spec.level);
        break;
    case Bed::Pad:
        addDetunedPad(track.samples, spec.level);
        break;
    case Bed::Hum:
        addHum(track.samples, spec.level);
        break;
    }
    return track;
}

std::string describe(const BedTrackSpec& spec)
{
    const char* hits[] = {"", "kick", "clap", "kick + clap"};
    char text[160];
    std::string bed = bedName(spec.bed);
    if (spec.bed == Bed::Sine) {
        std::snprintf(text, sizeof text, "%.0f Hz sine %.2f", spec.toneHz, spec.level);
        bed = text;
    } else if (spec.bed == Bed::Chord) {
        std::snprintf(text, sizeof text, "chord %.2f", spec.level);
        bed = text;
    } else if (spec.bed != Bed::Silence) {
        std::snprintf(text, sizeof text, "%s %.0f dB", bedName(spec.bed), 20.0 * std::log10(spec.level / spec.hitPeak));
        bed = text;
    }
    if (spec.hits == Hits::None)
        return bed + " alone";
    if (spec.irregular)
        std::snprintf(text, sizeof text, "%s at random, %.0f-%.0f BPM", hits[static_cast<int>(spec.hits)],
                      spec.slowestBpm, spec.fastestBpm);
    else
        std::snprintf(text, sizeof text, "%s %.0f BPM", hits[static_cast<int>(spec.hits)], spec.bpm);
    return spec.bed == Bed::Silence ? std::string(text) + " alone" : std::string(text) + " + " + bed;
}

DrumTrack joinTracks(const DrumTrack& first, const DrumTrack& second)
{
    DrumTrack joined = first;
    const auto offset = static_cast<double>(first.samples.size() / 2);
    joined.samples.insert(joined.samples.end(), second.samples.begin(), second.samples.end());
    for (double beat : second.beats)
        joined.beats.push_back(beat + offset);
    return joined;
}

} // namespace kestro::test
