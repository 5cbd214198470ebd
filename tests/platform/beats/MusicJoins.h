#pragma once

#include "platform/beats/DrumPatterns.h"

#include <cstddef>
#include <string>
#include <vector>

// Real music joined with a break, made alike for the beat evaluation (kestro_beat_eval --music) and the analysis
// benchmark (analysis_processes), so that both measure the same tracks: each steady track cut at 55 % of its length
// and joined to itself from 32.25 beats before the cut (a quarter-beat break at one tempo), and the first steady
// tracks joined end to end, both ways round. 44,100 Hz stereo.
namespace kestro::test
{

// A track the joins are made of: its audio (interleaved stereo, 44,100 Hz) and its own constant grid (frames).
struct SteadyMusic
{
    std::string name;
    std::vector<float> samples;
    std::vector<double> beats;
};

// The joins are made of the first kSteadyMusicTracks tracks, in the order given, whose whole-track grid is one
// constant grid of at least kSteadyMusicBeats beats.
constexpr size_t kSteadyMusicTracks = 4;
constexpr size_t kSteadyMusicBeats = 64;

// Whether a track of this grid is taken after the tracks `steady` already holds.
[[nodiscard]] inline bool joinsTake(const std::vector<SteadyMusic>& steady, bool constantGrid, size_t beats)
{
    return constantGrid && beats >= kSteadyMusicBeats && steady.size() < kSteadyMusicTracks;
}

struct MusicJoin
{
    std::string name;            // "calmrace | itself, 1/4 beat off", "calmrace | race1"
    DrumTrack track;             // the audio, and the parts' own grids moved to where each part lies in it
    std::vector<double> changes; // the first beat of the second part (frames)
};

// The joins of `steady` (as joinsTake chose them).
[[nodiscard]] std::vector<MusicJoin> joinSteadyMusic(const std::vector<SteadyMusic>& steady);

// The lossy versions a track is also measured in (the analysis benchmark's files, the evaluation's re-encoded joins):
// at kReencodedRate, each codec by the ffmpeg command's options.
constexpr int kReencodedRate = 22050;
struct Reencoding
{
    const char* codec;     // "MP3"
    const char* extension; // "mp3"
    const char* options;   // the ffmpeg command's codec options
};
inline constexpr Reencoding kReencodings[] = {{"MP3", "mp3", "-c:a libmp3lame -b:a 96k"},
                                              {"OGG", "ogg", "-c:a libvorbis -q:a 4"},
                                              {"M4A", "m4a", "-c:a aac -b:a 96k"}};

// The file as interleaved stereo floats at `rate`, decoded by the ffmpeg command; empty when it cannot be decoded.
[[nodiscard]] std::vector<float> decodeMusic(const std::string& file, int rate = 44100);

// `samples` (interleaved stereo floats at 44,100 Hz) written to `file` as `encoding` makes it, at kReencodedRate, by
// the ffmpeg command; false when they could not be.
[[nodiscard]] bool reencode(const std::vector<float>& samples, const Reencoding& encoding, const std::string& file);

} // namespace kestro::test
