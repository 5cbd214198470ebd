#include "engine/decoder/Mp3.h"

#include "engine/decoder/FileSeek.h"
#include "engine/decoder/Mpg123Library.h"
#include "os/file/LogFile.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace engine::decoder
{

namespace
{

// The stream's format for libmpg123's output encoding; PCM_FLOAT (with `known` false) for any other encoding.
SampleFormatType formatOfEncoding(int encoding, bool& known)
{
    known = true;
    switch (encoding) {
    case MPG123_ENC_SIGNED_16:
        return PCM_S16;
    case MPG123_ENC_UNSIGNED_16:
        return PCM_U16;
    case MPG123_ENC_SIGNED_32:
        return PCM_S32;
    case MPG123_ENC_UNSIGNED_32:
        return PCM_U32;
    case MPG123_ENC_FLOAT_32:
        return PCM_FLOAT;
    case MPG123_ENC_FLOAT_64:
        return PCM_DOUBLE;
    default:
        known = false;
        return PCM_FLOAT;
    }
}

// A text of an ID3v2 frame: libmpg123 delivers UTF-8 with a terminating zero (and the tag may hold more zeros);
// the text ends at the first zero byte.
String fromId3v2(const mpg123_string* text)
{
    if (text == nullptr || text->p == nullptr)
        return String("");
    const auto* end = static_cast<const char*>(std::memchr(text->p, 0, text->fill));
    const size_t bytes = end != nullptr ? static_cast<size_t>(end - text->p) : text->fill;
    String result("");
    result.appendUtf8(text->p, bytes);
    return result;
}

// An ID3v1 field: up to its first zero byte or the end of the field, read as Latin-1.
String fromId3v1(const char* field, size_t width)
{
    char bytes[31] = {};
    const auto* end = static_cast<const char*>(std::memchr(field, 0, width));
    const size_t length = end != nullptr ? static_cast<size_t>(end - field) : width;
    std::memcpy(bytes, field, std::min(length, sizeof bytes - 1));
    return String::fromLatin1(bytes);
}

} // namespace

Mp3::Mp3(const String& path, DecoderNotification* listener, bool inMemory)
    : FileDecoder(path, listener)
{
    open(inMemory);
}

Mp3::~Mp3()
{
    if (handle_ != nullptr)
        mpg123_delete(handle_);
    handle_ = nullptr;
    if (file_ != nullptr)
        file_->close();
}

// Sets the error text (and logs it): `format` with the path for its "%s", if it has one.
void Mp3::fail(const char* format)
{
    char text[4096];
    std::snprintf(text, sizeof text, format, path_.c_str());
    log_message("", "%s", text);
    error_ = String::fromUtf8(text, std::strlen(text));
}

void Mp3::open(bool inMemory)
{
    leftover_ = std::make_unique<uint8_t[]>(LeftoverCapacity);
    file_ = std::make_unique<os::file::File>(inMemory);
    if (!file_->open(path_, true, false, false)) {
        fail("Could not open mp3 file: %s");
        return;
    }
    if (!Mpg123Library::instance()->initialised()) {
        fail("FAILED TO INITIALIZE mpg123 library");
        return;
    }
    int status = MPG123_OK;
    handle_ = mpg123_new(nullptr, &status);
    if (handle_ == nullptr || status != MPG123_OK) {
        if (handle_ != nullptr)
            mpg123_delete(handle_);
        handle_ = nullptr;
        fail("Failed to create mpg123 handle");
        return;
    }
    if (mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0) != MPG123_OK)
        log_message("", "Failed to to set mpg123 parameters");
    if (mpg123_replace_reader_handle(handle_, &Mp3::readCallback, &Mp3::seekCallback, nullptr) != MPG123_OK) {
        fail("Could not replace mpg123 reader");
        return;
    }
    if (mpg123_open_handle(handle_, this) != MPG123_OK) {
        fail("Could not open mp3 file: %s");
        return;
    }

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle_, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0) {
        fail("Could not get information about the mp3 file: %s");
        return;
    }
    sampleRate_ = rate;
    channels_ = channels;
    bool known = false;
    const SampleFormatType format = formatOfEncoding(encoding, known);
    // An encoding the stream cannot describe is asked for as float, which the stream then publishes.
    if (!known)
        encoding = MPG123_ENC_FLOAT_32;
    if (mpg123_format_none(handle_) != MPG123_OK || mpg123_format(handle_, rate, channels, encoding) != MPG123_OK) {
        fail("Could not get information about the mp3 file: %s");
        return;
    }
    mpg123_scan(handle_);
    const off_t length = mpg123_length(handle_);
    if (length < 0) {
        fail("Could not get the length of the mp3 file: %s");
        return;
    }
    length_ = length;

    stream_.setSampleRate(static_cast<int32_t>(sampleRate_));
    stream_.setReadStart(0);
    stream_.setLength(length_);
    stream_.setDuration(length_);
    stream_.setChannels(static_cast<int32_t>(channels_));
    stream_.setSampleFormat(SampleFormat(format));
    stream_.setStreamCallback(this);
    readTags();
}

void Mp3::readTags()
{
    mpg123_id3v1* v1 = nullptr;
    mpg123_id3v2* v2 = nullptr;
    if (mpg123_id3(handle_, &v1, &v2) != MPG123_OK) {
        debugMessage("", "MP3 decoder could not get ID3v2 tags");
        return;
    }
    // libmpg123 hands out its ID3v2 record whenever the file has any ID3 tag; a version of 0 means no ID3v2 tag
    // was read.
    if (v2 != nullptr && v2->version != 0) {
        // Only the fields the ID3v2 tag has; an ID3v1 tag is never mixed in.
        if (v2->artist != nullptr)
            tags_.artist = fromId3v2(v2->artist);
        if (v2->album != nullptr)
            tags_.album = fromId3v2(v2->album);
        if (v2->title != nullptr)
            tags_.title = fromId3v2(v2->title);
        if (v2->year != nullptr)
            tags_.year = fromId3v2(v2->year);
        if (v2->comment != nullptr)
            tags_.comment = fromId3v2(v2->comment);
        return;
    }
    if (v1 != nullptr) {
        tags_.title = fromId3v1(v1->title, sizeof v1->title);
        tags_.artist = fromId3v1(v1->artist, sizeof v1->artist);
        tags_.album = fromId3v1(v1->album, sizeof v1->album);
        tags_.year = fromId3v1(v1->year, sizeof v1->year);
        tags_.comment = fromId3v1(v1->comment, sizeof v1->comment);
    }
}

int32_t Mp3::readStream(void* destination, int32_t byteCount, int64_t position)
{
    const int32_t frameBytes = static_cast<int32_t>(channels_) * stream_.sampleFormat().bytesPerSample();
    if (handle_ == nullptr || destination == nullptr || frameBytes <= 0 || position < 0)
        return 0;
    const int32_t wanted = byteCount / frameBytes;
    const int32_t room = wanted * frameBytes; // whole frames only
    auto* out = static_cast<uint8_t*>(destination);
    int32_t result = 0;
    int32_t copied = 0;

    if (leftoverBytes_ > 0 && leftoverPosition_ == position) {
        const int32_t take = std::min(leftoverBytes_, room);
        std::memcpy(out, leftover_.get(), static_cast<size_t>(take));
        result = take / frameBytes;
        copied = take;
        // What the caller had no room for stays, starting where this read ends.
        leftoverBytes_ -= take;
        if (leftoverBytes_ > 0)
            std::memmove(leftover_.get(), leftover_.get() + take, static_cast<size_t>(leftoverBytes_));
        leftoverPosition_ += result;
    }

    while (result < wanted) {
        if (position + result != decoderPosition_) {
            decoderPosition_ = position + result;
            if (mpg123_seek(handle_, static_cast<off_t>(decoderPosition_), SEEK_SET) < 0)
                break;
        }
        off_t frameNumber = 0;
        unsigned char* audio = nullptr;
        size_t bytes = 0;
        int status = mpg123_decode_frame(handle_, &frameNumber, &audio, &bytes);
        if (mpg123_tell(handle_) != decoderPosition_) {
            // The frame did not begin where this decoder expected: decode it again from the expected position.
            mpg123_seek(handle_, static_cast<off_t>(decoderPosition_), SEEK_SET);
            status = mpg123_decode_frame(handle_, &frameNumber, &audio, &bytes);
        }
        const auto decoded = static_cast<int32_t>(bytes / static_cast<size_t>(frameBytes));
        decoderPosition_ += decoded;
        if (status != MPG123_OK || decoded == 0 || audio == nullptr)
            break;
        const int32_t decodedBytes = decoded * frameBytes;
        const int32_t take = std::min(room - copied, decodedBytes);
        std::memcpy(out + copied, audio, static_cast<size_t>(take));
        if (take < decodedBytes) {
            leftoverBytes_ = std::min(decodedBytes - take, LeftoverCapacity);
            std::memcpy(leftover_.get(), audio + take, static_cast<size_t>(leftoverBytes_));
            leftoverPosition_ = decoderPosition_ - decoded + take / frameBytes;
        }
        copied += take;
        result += take / frameBytes;
    }
    return result;
}

ssize_t Mp3::readCallback(void* handle, void* buffer, size_t count)
{
    auto* self = static_cast<Mp3*>(handle);
    return static_cast<ssize_t>(self->file_->read(buffer, count));
}

off_t Mp3::seekCallback(void* handle, off_t offset, int origin)
{
    return static_cast<off_t>(seekFile(*static_cast<Mp3*>(handle)->file_, offset, origin));
}

} // namespace engine::decoder
