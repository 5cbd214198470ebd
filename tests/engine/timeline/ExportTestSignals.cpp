// Signals and measurements for the export tests.
#include "ExportTestSignals.h"

#include "engine/decoder/ChannelBufferSet.h"
#include "engine/decoder/FFMpeg.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace engine::timeline::test
{

namespace
{

constexpr int kSignalRate = 44100;

} // namespace

// What a clip's position stage makes of a track played from its start: DC removed (y = x - x_prev + 0.9999 y_prev
// per channel, from silence).
std::vector<float> throughDcFilter(const std::vector<float>& stereo)
{
    std::vector<float> out(stereo.size());
    for (int c = 0; c < 2; ++c) {
        float in = 0.0f;
        float previous = 0.0f;
        for (size_t k = static_cast<size_t>(c); k < stereo.size(); k += 2) {
            const float y = stereo[k] - in + static_cast<float>(0.9999) * previous;
            in = stereo[k];
            previous = y;
            out[k] = y;
        }
    }
    return out;
}

std::vector<float> readRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

float largestAbsolute(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const float value : samples)
        peak = std::max(peak, std::fabs(value));
    return peak;
}

// Every frame of a file through the FFmpeg decoder (interleaved; `channels` receives the channel count).
std::vector<float> decodeFile(const std::string& path, int* channels, int* rate)
{
    decoder::FFMpeg decoder(String(path.c_str()), nullptr);
    AudioStream& stream = *decoder.audioStream();
    *channels = stream.channels();
    *rate = stream.sampleRate();
    std::vector<float> out;
    if (!decoder.lastError().isEmpty() || *channels <= 0)
        return out;
    std::vector<float> block(static_cast<size_t>(4096 * *channels));
    ChannelBufferSet target(SampleFormat(PCM_FLOAT), reinterpret_cast<uint8_t*>(block.data()),
                            static_cast<int32_t>(block.size() * sizeof(float)), *channels);
    for (int64_t position = 0;;) {
        const int32_t got = stream.read(target, position);
        if (got <= 0)
            break;
        out.insert(out.end(), block.begin(), block.begin() + static_cast<int64_t>(got) * *channels);
        position += got;
    }
    return out;
}

namespace
{

// The normalised correlation of the left channels of `source` and `decoded` (both stereo) at decoded = source + lag.
double correlationAt(const std::vector<float>& source, const std::vector<float>& decoded, int64_t lag, int64_t from,
                     int64_t to)
{
    double xy = 0.0, xx = 0.0, yy = 0.0;
    const auto decodedFrames = static_cast<int64_t>(decoded.size() / 2);
    for (int64_t k = from; k < to; ++k) {
        const int64_t j = k + lag;
        if (j < 0 || j >= decodedFrames)
            continue;
        const double x = source[static_cast<size_t>(2 * k)];
        const double y = decoded[static_cast<size_t>(2 * j)];
        xy += x * y;
        xx += x * x;
        yy += y * y;
    }
    return xx > 0.0 && yy > 0.0 ? xy / std::sqrt(xx * yy) : 0.0;
}

} // namespace

// The best correlation over lags in [-maxLag, maxLag] (found on a window, then measured over the whole source).
double bestCorrelation(const std::vector<float>& source, const std::vector<float>& decoded, int64_t maxLag)
{
    const auto frames = static_cast<int64_t>(source.size() / 2);
    int64_t bestLag = 0;
    double best = -2.0;
    for (int64_t lag = -maxLag; lag <= maxLag; ++lag) {
        const double c = correlationAt(source, decoded, lag, frames / 4, frames / 4 + 4096);
        if (c > best) {
            best = c;
            bestLag = lag;
        }
    }
    return correlationAt(source, decoded, bestLag, 0, frames);
}

// A chirp from 200 Hz to 2 kHz on the left and a fifth higher on the right, at amplitude 0.5.
std::vector<float> chirp(int64_t frames)
{
    std::vector<float> out(static_cast<size_t>(2 * frames));
    const double seconds = static_cast<double>(frames) / kSignalRate;
    for (int64_t k = 0; k < frames; ++k) {
        const double t = static_cast<double>(k) / kSignalRate;
        const double phase = 2.0 * M_PI * (200.0 * t + (2000.0 - 200.0) * t * t / (2.0 * seconds));
        out[static_cast<size_t>(2 * k)] = static_cast<float>(0.5 * std::sin(phase));
        out[static_cast<size_t>(2 * k + 1)] = static_cast<float>(0.5 * std::sin(1.5 * phase));
    }
    return out;
}

} // namespace engine::timeline::test
