/*
 * Builds stereo test signals, writes them to files through the FFMpeg class's encoding side, and
 * measures how closely a decoded signal matches its source. Signals are interleaved float vectors
 * with two values a frame, and both the encoder and the source side of the comparison rely on that
 * layout. A separate helper runs the ffmpeg command through the shell.
 */
#include "FFMpegTestSupport.h"

#include "DecoderTestSupport.h"
#include "engine/decoder/FFMpeg.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kestro::test
{

std::vector<float> chirpSignal(int64_t frames, int sampleRate)
{
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    const double seconds = static_cast<double>(frames) / sampleRate;
    double phase[2] = {0.0, 0.0};
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Rises linearly from 200 Hz to 2,000 Hz over the signal, so a stretch matches itself at
        // one lag only; the second channel runs at 1.5 times that, which tells the channels apart.
        const double frequency = 200.0 + 1800.0 * t / seconds;
        for (int c = 0; c < 2; ++c) {
            out[static_cast<size_t>(i * 2 + c)] = static_cast<float>(0.5 * std::sin(phase[c]));
            // Summing the phase step by step keeps the wave continuous while the frequency
            // changes.
            phase[c] += 2.0 * M_PI * frequency * (c == 0 ? 1.0 : 1.5) / sampleRate;
        }
    }
    return out;
}

std::vector<float> staircaseSignal(int64_t frames)
{
    std::vector<float> out(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < 2; ++c)
            out[static_cast<size_t>(i * 2 + c)] = staircase(i, c);
    }
    return out;
}

bool encodeWithFFMpeg(const std::string& path, const std::vector<float>& samples, int32_t chunkFrames, String* error)
{
    engine::decoder::FFMpeg encoder;
    bool ok = encoder.open(String(path.c_str()));
    const auto frames = static_cast<int64_t>(samples.size() / 2);
    for (int64_t at = 0; ok && at < frames; at += chunkFrames) {
        // The last chunk may be short: 20,000 frames in chunks of 3,001 end with one of 1,994.
        const int64_t n = std::min<int64_t>(chunkFrames, frames - at);
        ok = encoder.encode(samples.data() + at * 2, static_cast<int32_t>(n * 2 * sizeof(float)));
    }
    // close() stands first so that it runs even after a failed encode.
    ok = encoder.close() && ok;
    if (error != nullptr)
        *error = encoder.lastError();
    return ok;
}

namespace
{

// The normalised correlation of source frames [from, to) with the decoded frames `lag` later.
double correlationAt(const std::vector<float>& source, const std::vector<float>& decoded, int channels, int channel,
                     int64_t lag, int64_t from, int64_t to)
{
    const auto decodedFrames = static_cast<int64_t>(decoded.size() / static_cast<size_t>(channels));
    double sum = 0.0;
    double sourceEnergy = 0.0;
    double decodedEnergy = 0.0;
    // Starting at -lag or later keeps i + lag from going below zero.
    for (int64_t i = std::max<int64_t>(from, -lag); i < to && i + lag < decodedFrames; ++i) {
        const double a = source[static_cast<size_t>(i * 2 + channel)];
        const double b = decoded[static_cast<size_t>((i + lag) * channels + channel)];
        sum += a * b;
        sourceEnergy += a * a;
        decodedEnergy += b * b;
    }
    // Silence on either side gives 0 instead of a division by zero.
    return sourceEnergy > 0.0 && decodedEnergy > 0.0 ? sum / std::sqrt(sourceEnergy * decodedEnergy) : 0.0;
}

} // namespace

Alignment bestAlignment(const std::vector<float>& source, const std::vector<float>& decoded, int channels, int channel,
                        int64_t maxLag)
{
    // The lag from a window in the first half, then the correlation over everything both hold.
    const auto sourceFrames = static_cast<int64_t>(source.size() / 2);
    // With 44,100 frames and a maxLag of 2,048 the window is frames 2,048 to 6,144, so even the
    // lag of -2,048 has decoded frames to compare.
    const int64_t from = std::min<int64_t>(sourceFrames / 4, maxLag);
    const int64_t to = std::min<int64_t>(sourceFrames, from + 4096);
    Alignment best;
    // Below any real correlation, so the first lag is always taken.
    best.correlation = -2.0;
    for (int64_t lag = -maxLag; lag <= maxLag; ++lag) {
        const double correlation = correlationAt(source, decoded, channels, channel, lag, from, to);
        if (correlation > best.correlation) {
            best.correlation = correlation;
            best.lag = lag;
        }
    }
    best.correlation = correlationAt(source, decoded, channels, channel, best.lag, 0, sourceFrames);
    return best;
}

bool runFfmpeg(const std::string& arguments)
{
    // A missing tool and a failed command both return false.
    if (!haveFfmpeg())
        return false;
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y " + arguments + " > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace kestro::test
