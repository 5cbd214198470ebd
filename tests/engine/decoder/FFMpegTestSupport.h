#pragma once

#include "base/primitives/String.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::test
{

// A stereo test signal: a chirp from 200 Hz to 2 kHz on the left, the same chirp a fifth higher on the right, at
// amplitude 0.5. Not periodic, so aligning a decoded copy finds one lag.
[[nodiscard]] std::vector<float> chirpSignal(int64_t frames, int sampleRate = 44100);
// The stereo float staircase of DecoderTestSupport (staircase(frame, channel)), interleaved.
[[nodiscard]] std::vector<float> staircaseSignal(int64_t frames);

// Writes interleaved stereo float `samples` to `path` through the FFmpeg encoder, in calls of `chunkFrames` frames.
// False (with the encoder's error text in `error`, when given) if any step fails.
[[nodiscard]] bool encodeWithFFMpeg(const std::string& path, const std::vector<float>& samples,
                                    int32_t chunkFrames = 4410, String* error = nullptr);

// The correlation of channel `channel` of `decoded` (interleaved, `channels` wide) with the same channel of the
// stereo `source`, at the lag in [-maxLag, maxLag] (decoded frame = source frame + lag) that correlates best.
struct Alignment
{
    double correlation = 0.0;
    int64_t lag = 0;
};
[[nodiscard]] Alignment bestAlignment(const std::vector<float>& source, const std::vector<float>& decoded, int channels,
                                      int channel, int64_t maxLag);

// True when the ffmpeg command-line tool can run `arguments` (after "ffmpeg -hide_banner -loglevel error -nostdin
// -y"); for fixtures our encoder cannot make (video).
[[nodiscard]] bool runFfmpeg(const std::string& arguments);

} // namespace kestro::test
