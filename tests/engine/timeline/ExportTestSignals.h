#pragma once

// Signals and measurements for the export tests: the clip stage's DC filter, raw and decoded files, peaks and the
// correlation of a decoded copy with its source.

#include <cstdint>
#include <string>
#include <vector>

namespace engine::timeline::test
{

// What a clip's position stage makes of a stereo track played from its start: DC removed (y = x - x_prev +
// 0.9999 y_prev per channel, from silence).
[[nodiscard]] std::vector<float> throughDcFilter(const std::vector<float>& stereo);
// A file of raw floats.
[[nodiscard]] std::vector<float> readRaw(const std::string& path);
[[nodiscard]] float largestAbsolute(const std::vector<float>& samples);
// Every frame of a file through the FFmpeg decoder, interleaved, with its channel count and rate.
[[nodiscard]] std::vector<float> decodeFile(const std::string& path, int* channels, int* rate);
// The normalised correlation of the left channels of the stereo `source` and `decoded`, at the lag in
// [-maxLag, maxLag] (decoded frame = source frame + lag) that correlates best: gain and codec delay do not count.
[[nodiscard]] double bestCorrelation(const std::vector<float>& source, const std::vector<float>& decoded,
                                     int64_t maxLag);
// A stereo chirp from 200 Hz to 2 kHz on the left and a fifth higher on the right, at amplitude 0.5.
[[nodiscard]] std::vector<float> chirp(int64_t frames);

} // namespace engine::timeline::test
