#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestro::test
{

// Container formats the fixture writers produce through libsndfile.
enum class AudioFormat
{
    Wav,  // 16-bit PCM
    Flac, // 16-bit
    Ogg,  // Vorbis
    Aiff, // 16-bit PCM
};

struct AudioSpec
{
    AudioFormat format = AudioFormat::Wav;
    int sampleRate = 44100;
    int channels = 2;
};

// Interleaved float signals, `frames` long.
[[nodiscard]] std::vector<float> sineSignal(int64_t frames, double frequency, double amplitude, const AudioSpec& spec);
// A short decaying click at every beat of `bpm`, the first at frame 0.
[[nodiscard]] std::vector<float> clickSignal(int64_t frames, double bpm, const AudioSpec& spec);
// Something a codec has to work for (silence or a click track would flatter it): clicks at 128 BPM over three drifting
// tones and a little noise, the tones inverted in every channel after the first.
[[nodiscard]] std::vector<float> musicSignal(int64_t frames, const AudioSpec& spec);
// The frame of beat n in a click signal.
[[nodiscard]] int64_t clickFrame(int n, double bpm, int sampleRate);

// Writes interleaved float samples to `path` in the format, rate and channel count `spec` gives, the PCM formats
// clipped at full scale. Returns false (and leaves no file) on failure.
[[nodiscard]] bool writeAudio(const std::string& path, const std::vector<float>& samples, const AudioSpec& spec);

// Convenience writers: a sine, silence, and clicks at a known tempo.
[[nodiscard]] bool writeSine(const std::string& path, double seconds, double frequency, const AudioSpec& spec = {},
                             double amplitude = 0.5);
[[nodiscard]] bool writeSilence(const std::string& path, double seconds, const AudioSpec& spec = {});
[[nodiscard]] bool writeClicks(const std::string& path, double seconds, double bpm, const AudioSpec& spec = {});

// Reads a whole file back as interleaved float (for checks); empty on failure.
[[nodiscard]] std::vector<float> readAudio(const std::string& path, int* sampleRate = nullptr, int* channels = nullptr);

// The file name extension for a format ("wav", "flac", "ogg", "aiff").
[[nodiscard]] const char* extension(AudioFormat format);

} // namespace kestro::test
