/*
 * Makes the inputs of the decoder tests and reads decoders back. A sample pattern computed from
 * frame and channel alone is both written to files through libsndfile and served by an in-memory
 * decoder, so a test can work out the expected value at any position. `readFrames` drains a
 * decoder through its stream, which for the in-memory decoder calls back into its `readStream`.
 * The tag builders return byte strings: frames are made first, then joined under a tag header, and
 * a test places the result in a file.
 */
#include "DecoderTestSupport.h"

#include "engine/decoder/ChannelBufferSet.h"
#include "support/FileBytes.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kestro::test
{

int16_t staircase16(int64_t frame, int channel)
{
    // 7 shares no factor with 65,536, so a channel repeats only after 65,536 frames. Frame 10,000
    // of channel 0 gives 70,000 % 65,536 - 32,768 = -28,304. `frame` must not be negative: the
    // remainder would be negative too and the result could leave the 16-bit range.
    return static_cast<int16_t>((frame * 7 + channel * 4099) % 65536 - 32768);
}

float staircase(int64_t frame, int channel)
{
    // Dividing by a power of two is exact in float, so tests may compare these values for
    // equality.
    return static_cast<float>(staircase16(frame, channel)) / 32768.0f;
}

bool writeStaircase(const std::string& path, int64_t frames, const AudioSpec& spec)
{
    SF_INFO info{};
    info.samplerate = spec.sampleRate;
    info.channels = spec.channels;
    switch (spec.format) {
    case AudioFormat::Wav:
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        break;
    case AudioFormat::Flac:
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        break;
    case AudioFormat::Aiff:
        info.format = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;
        break;
    case AudioFormat::Ogg:
        return false; // lossy: no exact staircase
    }
    std::vector<int16_t> samples(static_cast<size_t>(frames * spec.channels));
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < spec.channels; ++c)
            samples[static_cast<size_t>(i * spec.channels + c)] = staircase16(i, c);
    }
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    // Counts frames, not single samples, so the result compares directly with `frames`.
    const sf_count_t written = sf_writef_short(file, samples.data(), frames);
    // The close stands first so that it runs even after a short write; with the operands swapped
    // the file would stay open.
    return sf_close(file) == 0 && written == frames;
}

std::vector<float> readFrames(engine::decoder::DecoderIf& decoder, int64_t start, int64_t frames, int32_t blockFrames)
{
    engine::AudioStream& stream = *decoder.audioStream();
    const int32_t channels = stream.channels();
    std::vector<float> out;
    std::vector<float> block(static_cast<size_t>(blockFrames * channels));
    engine::ChannelBufferSet target(engine::SampleFormat(engine::PCM_FLOAT), reinterpret_cast<uint8_t*>(block.data()),
                                    static_cast<int32_t>(block.size() * sizeof(float)), channels);
    int64_t position = start;
    while (position < start + frames) {
        const int32_t got = stream.read(target, position);
        if (got <= 0)
            break;
        // The last read may deliver more than is wanted: 10 frames in blocks of 4 are read at 0, 4
        // and 8, and 4, 4 and 2 are kept. A short read is no end; the next one starts right after
        // it.
        const int64_t keep = std::min<int64_t>(got, start + frames - position);
        out.insert(out.end(), block.begin(), block.begin() + keep * channels);
        position += got;
    }
    return out;
}

bool haveFfmpeg()
{
    return std::system("ffmpeg -version > /dev/null 2>&1") == 0;
}

bool encodeMp3(const std::string& wavPath, const std::string& mp3Path, const char* bitrate)
{
    // Metadata and both ID3 versions are switched off, so the file holds no tag but those a test
    // adds. `-nostdin` keeps ffmpeg from reading the test's own input, and `-y` overwrites without
    // asking.
    const std::string command = "ffmpeg -hide_banner -loglevel error -nostdin -y -i '" + wavPath +
                                "' -map_metadata -1 -c:a libmp3lame -b:a " + bitrate +
                                " -id3v2_version 0 -write_id3v1 0 '" + mp3Path + "'";
    return std::system(command.c_str()) == 0;
}

namespace
{

std::string bigEndian32(uint32_t value)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return out;
}

std::string frame(const char* id, const std::string& content)
{
    // The size is a plain big-endian number in this version, unlike the one in the tag header, and
    // leaves out the 10 bytes of id, size and flags. `id` must have at least four characters.
    return std::string(id, 4) + bigEndian32(static_cast<uint32_t>(content.size())) + std::string(2, '\0') + content;
}

std::string field(const std::string& text, size_t width)
{
    // Cuts first, then pads: "ab" at width 4 becomes "ab" and two zero bytes. A text that fills
    // its field has no terminator.
    std::string out = text.substr(0, width);
    out.resize(width, '\0');
    return out;
}

} // namespace

std::string id3TextFrame(const char* id, const std::string& latin1)
{
    // The leading zero byte is the encoding mark for ISO-8859-1.
    return frame(id, std::string(1, '\0') + latin1);
}

std::string id3Utf16Frame(const char* id, const std::u16string& text)
{
    // Encoding mark 1, then the byte-order mark FF FE for little-endian, which is why the low byte
    // of each unit goes first below: "A" becomes 41 00.
    std::string content("\x01\xFF\xFE", 3);
    for (char16_t unit : text) {
        content += static_cast<char>(unit & 0xFF);
        content += static_cast<char>(unit >> 8);
    }
    return frame(id, content);
}

std::string id3CommentFrame(const std::string& latin1)
{
    // The second zero byte ends the empty description; without it the comment text would be taken
    // for the description.
    return frame("COMM", std::string(1, '\0') + "eng" + std::string(1, '\0') + latin1);
}

std::string id3v2Tag(const std::vector<std::string>& frames)
{
    std::string body;
    for (const std::string& f : frames)
        body += f;
    const auto size = static_cast<uint32_t>(body.size());
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end. The size that follows excludes this header: a body of 300 bytes is stored as 00 00 02
    // 2C, since 2 x 128 + 44 = 300.
    std::string header("ID3\x03\x00\x00", 6);
    // Sizes in the tag header are synchsafe: 7 bits per byte.
    for (int shift = 21; shift >= 0; shift -= 7)
        header += static_cast<char>((size >> shift) & 0x7F);
    return header + body;
}

std::string id3v1Tag(const std::string& title, const std::string& artist, const std::string& album,
                     const std::string& year, const std::string& comment)
{
    // 3 + 30 + 30 + 30 + 4 + 30 + 1 = 128 bytes; the last one is the genre.
    return "TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + field(comment, 30) +
           std::string(1, '\xFF');
}

std::string readBytes(const std::string& path)
{
    return fileBytes(path);
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    writeFileBytes(path, bytes);
}

StaircaseDecoder::StaircaseDecoder(int32_t rate, int32_t channels, int64_t length, int32_t chunkFrames)
    : FakeDecoderAbs("staircase", "artist", nullptr)
    , chunkFrames(chunkFrames)
{
    stream.setSampleRate(rate);
    stream.setChannels(channels);
    stream.setSampleFormat(engine::SampleFormat(engine::PCM_FLOAT));
    stream.setLength(length);
    stream.setDuration(length);
    // Routes reads of `stream` to `readStream` below.
    stream.setStreamCallback(this);
}

int32_t StaircaseDecoder::readStream(void* destination, int32_t byteCount, int64_t position)
{
    // Counted before any check, so calls that deliver nothing are included.
    ++calls;
    // Off by default: growing the list can allocate, which would upset a test that counts
    // allocations.
    if (recordPositions)
        positions.push_back(position);
    if (position < 0)
        return 0;
    const int32_t channels = stream.channels();
    // Whole frames that fit: 800 bytes of stereo make 100. `channels` must not be zero here, so a
    // source without channels must be refused before it is read.
    const int64_t room = byteCount / channels / static_cast<int32_t>(sizeof(float));
    // Clamped at zero, so a position past the end yields 0 frames and not a negative count.
    const int64_t left = std::max<int64_t>(0, stream.length() - position);
    const auto frames = static_cast<int32_t>(std::min({room, left, static_cast<int64_t>(chunkFrames)}));
    auto* out = static_cast<float*>(destination);
    for (int32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c)
            out[i * channels + c] = staircase(position + i, c);
    }
    return frames;
}

} // namespace kestro::test

// LeakSanitizer's suppressions for this test binary: libsndfile 1.2.0 does not free its Vorbis stream record when
// opening a truncated OGG file fails (a few KB per failed open, inside the library); the broken-file tests open such
// files on purpose.
extern "C" const char* __lsan_default_suppressions()
{
    // The sanitizer's runtime looks this function up by its unmangled name, hence the C linkage.
    return "leak:vorbis_info_init\n";
}
