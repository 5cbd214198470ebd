/*
 * Generates test signals as interleaved float samples and moves them to and from audio files
 * through libsndfile. The signal functions depend only on their arguments, so the same call gives
 * the same samples in each run. The convenience writers turn seconds into frames, build a signal
 * and pass it to writeAudio, which does the clipping, the writing in pieces and the removal of a
 * failed file. Sizes and indexes follow one layout: frame i, channel c lies at i * channels + c.
 */
#include "support/AudioFixtures.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kestro::test
{

namespace
{

int sndfileFormat(AudioFormat format)
{
    switch (format) {
    case AudioFormat::Wav:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case AudioFormat::Flac:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case AudioFormat::Ogg:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioFormat::Aiff:
        return SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
    }
    // No valid libsndfile format, so for a value outside the enumerators sf_open refuses and
    // writeAudio returns false.
    return 0;
}

} // namespace

const char* extension(AudioFormat format)
{
    switch (format) {
    case AudioFormat::Wav:
        return "wav";
    case AudioFormat::Flac:
        return "flac";
    case AudioFormat::Ogg:
        return "ogg";
    case AudioFormat::Aiff:
        return "aiff";
    }
    return "";
}

std::vector<float> sineSignal(int64_t frames, double frequency, double amplitude, const AudioSpec& spec)
{
    std::vector<float> out(static_cast<size_t>(frames) * spec.channels);
    // The phase advance per frame in radians. At 441 Hz and 44100 Hz it is 2 pi / 100, so a period
    // takes 100 frames and the first peak falls on frame 25.
    const double step = 2.0 * M_PI * frequency / spec.sampleRate;
    for (int64_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(amplitude * std::sin(step * static_cast<double>(i)));
        for (int c = 0; c < spec.channels; ++c)
            out[static_cast<size_t>(i) * spec.channels + c] = v;
    }
    return out;
}

// Rounds each beat from its own exact position instead of adding up a rounded beat length, so the
// error stays within half a frame. At 128 BPM and 44100 Hz a beat is 20671.875 frames: beat 1 is
// frame 20672 and beat 8 is frame 165375, where eight rounded beats would give 165376.
int64_t clickFrame(int n, double bpm, int sampleRate)
{
    return static_cast<int64_t>(std::llround(n * 60.0 * sampleRate / bpm));
}

std::vector<float> clickSignal(int64_t frames, double bpm, const AudioSpec& spec)
{
    std::vector<float> out(static_cast<size_t>(frames) * spec.channels, 0.0f);
    const int clickLength = spec.sampleRate / 100; // 10 ms
    // Ends at the first beat at or past the end of the signal, so bpm must be above zero for the
    // beats to move forward.
    for (int n = 0;; ++n) {
        const int64_t start = clickFrame(n, bpm, spec.sampleRate);
        if (start >= frames)
            break;
        // The second condition cuts off a click that begins less than 10 ms before the end.
        for (int64_t i = 0; i < clickLength && start + i < frames; ++i) {
            // Falls from 1 to about 0.0025 (e to the power -6) over the click, so it ends without
            // an audible step.
            const double decay = std::exp(-6.0 * static_cast<double>(i) / clickLength);
            const auto v = static_cast<float>(0.9 * decay * std::sin(2.0 * M_PI * 1000.0 * i / spec.sampleRate));
            for (int c = 0; c < spec.channels; ++c)
                out[static_cast<size_t>(start + i) * spec.channels + c] = v;
        }
    }
    return out;
}

std::vector<float> musicSignal(int64_t frames, const AudioSpec& spec)
{
    std::vector<float> samples = clickSignal(frames, 128.0, spec);
    const int rate = spec.sampleRate;
    // A fixed start value makes the noise the same in each run. The unsigned arithmetic below
    // wraps at 32 bits, which the generator relies on.
    uint32_t noise = 12345;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double tones = 0.12 * std::sin(2 * M_PI * (110.0 + 3.0 * std::sin(0.1 * t)) * t) +
                             0.08 * std::sin(2 * M_PI * 659.3 * t) + 0.05 * std::sin(2 * M_PI * 2637.0 * t);
        for (int c = 0; c < spec.channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // The upper 24 bits divided by 2 to the power 24 lie in 0..1, so the hiss stays within
            // 0.015 of zero.
            const double hiss = 0.03 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5);
            float& sample = samples[static_cast<size_t>(i * spec.channels + c)];
            // Stays below full scale: at most 0.45 from the click, 0.25 from the tones and 0.015
            // from the hiss, 0.715 together. In a stereo signal the inverted tones cancel when the
            // channels are summed.
            sample = static_cast<float>(0.5 * sample + (c == 0 ? tones : -tones) + hiss);
        }
    }
    return samples;
}

bool writeAudio(const std::string& path, const std::vector<float>& samples, const AudioSpec& spec)
{
    SF_INFO info{};
    info.samplerate = spec.sampleRate;
    info.channels = spec.channels;
    info.format = sndfileFormat(spec.format);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    // Decoded music can peak a little over full scale (a lossy codec's overshoot). Written to 16-bit PCM as it is,
    // libsndfile wraps such a sample round to the other sign: a full-scale click where there was none. The PCM formats
    // get it clipped at full scale. (libsndfile's own clipping would also change its scale for every sample.)
    const bool pcm = spec.format != AudioFormat::Ogg;
    const auto frames = static_cast<sf_count_t>(samples.size() / spec.channels);
    // In pieces: libsndfile's Vorbis encoder crashes on one write of a few million frames.
    constexpr sf_count_t kPiece = 65536;
    // Kept outside the loop so that its memory is reused for each piece; the caller's samples are
    // const and stay unclipped.
    std::vector<float> clipped;
    sf_count_t written = 0;
    while (written < frames) {
        const sf_count_t piece = std::min(kPiece, frames - written);
        const float* from = samples.data() + written * spec.channels;
        if (pcm) {
            clipped.assign(from, from + piece * spec.channels);
            for (float& sample : clipped)
                sample = std::clamp(sample, -1.0f, 1.0f);
            from = clipped.data();
        }
        const sf_count_t n = sf_writef_float(file, from, piece);
        written += n;
        if (n != piece)
            break;
    }
    // The close comes first in the condition so that it also runs after a short write. With no
    // samples the loop is skipped and success depends on the close alone.
    const bool ok = sf_close(file) == 0 && written == frames;
    if (!ok)
        std::remove(path.c_str());
    return ok;
}

bool writeSine(const std::string& path, double seconds, double frequency, const AudioSpec& spec, double amplitude)
{
    const auto frames = static_cast<int64_t>(seconds * spec.sampleRate);
    return writeAudio(path, sineSignal(frames, frequency, amplitude, spec), spec);
}

bool writeSilence(const std::string& path, double seconds, const AudioSpec& spec)
{
    const auto frames = static_cast<int64_t>(seconds * spec.sampleRate);
    return writeAudio(path, std::vector<float>(static_cast<size_t>(frames) * spec.channels, 0.0f), spec);
}

bool writeClicks(const std::string& path, double seconds, double bpm, const AudioSpec& spec)
{
    const auto frames = static_cast<int64_t>(seconds * spec.sampleRate);
    return writeAudio(path, clickSignal(frames, bpm, spec), spec);
}

std::vector<float> readAudio(const std::string& path, int* sampleRate, int* channels)
{
    // Must be zeroed: libsndfile expects a format of 0 when it opens a file for reading and takes
    // the format from the file itself.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr)
        return {};
    std::vector<float> out(static_cast<size_t>(info.frames) * info.channels);
    const sf_count_t got = sf_readf_float(file, out.data(), info.frames);
    sf_close(file);
    // Cuts the buffer to the frames really decoded, in case they are fewer than the header
    // announced.
    out.resize(static_cast<size_t>(got) * info.channels);
    if (sampleRate != nullptr)
        *sampleRate = info.samplerate;
    if (channels != nullptr)
        *channels = info.channels;
    return out;
}

} // namespace kestro::test
