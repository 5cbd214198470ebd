#pragma once

#include <string>

namespace kestro::test
{

// Audio files for the tag reader, made by the test: three seconds of sine in WAV, FLAC or OGG (libsndfile), or MP3
// or AAC in an MP4 file (the ffmpeg command-line tool), then tagged with TagLib.
enum class TaggedFormat
{
    Wav,
    Flac,
    Ogg,
    Mp3,
    M4a,
};

struct FixtureTags
{
    // UTF-8 texts.
    std::string artist;
    std::string title;
    std::string album;
    unsigned year = 0;
    std::string comment;
    unsigned track = 0;
    std::string genre;
    // MP3 only: ID3v2 frames "TPE4", "TCOM", "TPUB", "TIT1"; empty texts add no frame.
    std::string remixer;
    std::string composer;
    std::string label;
    std::string grouping;
};

inline constexpr int kFixtureSeconds = 3;

// Writes the untagged file at `path`; false on failure.
[[nodiscard]] bool writeUntaggedAudio(const std::string& path, TaggedFormat format);
// Writes the file and tags it; false on failure.
[[nodiscard]] bool writeTaggedAudio(const std::string& path, TaggedFormat format, const FixtureTags& tags);

[[nodiscard]] const char* formatName(TaggedFormat format);

} // namespace kestro::test
