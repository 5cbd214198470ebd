#pragma once

#include "base/primitives/String.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/DecoderIf.h"
#include "engine/decoder/DecoderNotification.h"
#include "engine/decoder/StreamNotification.h"
#include "support/AudioFixtures.h"
#include "support/FakeDecoderAbs.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestro::test
{

// A staircase sample (as 16-bit PCM): different for every frame of the first 65,536 and for every channel.
[[nodiscard]] int16_t staircase16(int64_t frame, int channel);
// The same sample as float, as a 16-bit decoder delivers it (value / 32,768).
[[nodiscard]] float staircase(int64_t frame, int channel);
// Writes `frames` staircase frames as 16-bit PCM in the container `spec` names (WAV, FLAC, AIFF); false on failure.
[[nodiscard]] bool writeStaircase(const std::string& path, int64_t frames, const AudioSpec& spec);

// Reads `decoder`'s stream from `start` in reads of `blockFrames` PCM_FLOAT frames until a read delivers nothing or
// `frames` frames are in; returns what was delivered.
[[nodiscard]] std::vector<float> readFrames(engine::decoder::DecoderIf& decoder, int64_t start, int64_t frames,
                                            int32_t blockFrames);

// True when the ffmpeg command-line tool is installed (it makes the MP3 fixtures).
[[nodiscard]] bool haveFfmpeg();
// Encodes the WAV at `wavPath` as an MP3 without tags (libmp3lame, `bitrate` e.g. "128k"); false on failure.
[[nodiscard]] bool encodeMp3(const std::string& wavPath, const std::string& mp3Path, const char* bitrate = "128k");

// ID3 tags, byte by byte.
// A text frame of an ID3v2.3 tag in ISO-8859-1.
[[nodiscard]] std::string id3TextFrame(const char* id, const std::string& latin1);
// A text frame in UTF-16 with a byte-order mark, from UTF-8 text.
[[nodiscard]] std::string id3Utf16Frame(const char* id, const std::u16string& text);
// A comment frame ("COMM", language "eng", empty description).
[[nodiscard]] std::string id3CommentFrame(const std::string& latin1);
// An ID3v2.3 tag holding `frames`.
[[nodiscard]] std::string id3v2Tag(const std::vector<std::string>& frames);
// A 128-byte ID3v1 tag; every field is cut or zero-padded to its width.
[[nodiscard]] std::string id3v1Tag(const std::string& title, const std::string& artist, const std::string& album,
                                   const std::string& year, const std::string& comment);

[[nodiscard]] std::string readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::string& bytes);

// Records what a decoder reports.
struct RecordingListener : engine::decoder::DecoderNotification
{
    void lengthChanged(int64_t frames) override { lengths.push_back(frames); }
    void durationChanged(int64_t frames) override { durations.push_back(frames); }
    std::vector<int64_t> lengths;
    std::vector<int64_t> durations;
};

// A decoder of a float staircase at any rate and channel count, delivering at most `chunkFrames` per callback.
class StaircaseDecoder : public kestro::test::FakeDecoderAbs
{
  public:
    StaircaseDecoder(int32_t rate, int32_t channels, int64_t length, int32_t chunkFrames = 1 << 30);

    engine::AudioStream* audioStream() override { return &stream; }
    int32_t readStream(void* destination, int32_t byteCount, int64_t position) override;

    engine::AudioStream stream;
    int32_t chunkFrames;
    int32_t calls = 0;
    bool recordPositions = false;
    std::vector<int64_t> positions; // of every callback, when recording
};

} // namespace kestro::test
