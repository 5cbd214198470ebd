/*
 * Decodes an audio file to interleaved float frames with libsndfile, which reaches the bytes
 * through callbacks into file_. The constructor opens everything at once and leaves any failure as
 * text in error_ instead of throwing. After that, readStream() serves frames from a requested
 * position, and position_ remembers where the decoder stands so that consecutive reads need no
 * seek.
 */
#include "prisk/decoder/Snd.h"

#include "os/file/LogFile.h"
#include "prisk/decoder/FileSeek.h"

#include <sndfile.h>

#include <cstdio>
#include <cstring>

namespace prisk::decoder
{

Snd::Snd(const String& path, DecoderNotification* listener, bool inMemory)
    : path_(path)
    , file_(inMemory)
    , listener_(listener)
{
    open();
}

Snd::~Snd()
{
    // The decoder goes first, because its callbacks use file_ for as long as the handle is open.
    if (handle_ != nullptr)
        sf_close(handle_);
    handle_ = nullptr;
    file_.close();
}

void Snd::open()
{
    const bool opened = file_.open(path_, true, false, false);
    debugMessage("", opened ? "filename: %s. opened" : "filename: %s. closed", path_.c_str());
    if (!opened) {
        const String text = String("Could not open file: ") + path_;
        error_ = text;
        return;
    }

    SF_VIRTUAL_IO io{};
    io.get_filelen = &Snd::lengthCallback;
    io.seek = &Snd::seekCallback;
    io.read = &Snd::readCallback;
    io.write = &Snd::writeCallback;
    io.tell = &Snd::tellCallback;
    SF_INFO info{};
    // The callbacks get this object's address as their user data, so it must not move while the
    // handle is open.
    handle_ = sf_open_virtual(&io, SFM_READ, &info, this);
    if (handle_ == nullptr || sf_error(handle_) != SF_ERR_NO_ERROR) {
        // With a null handle, sf_strerror() describes the last failed open.
        const char* text = sf_strerror(handle_);
        error_ = String::fromUtf8(text, std::strlen(text));
        if (error_.isEmpty())
            error_ = String("Could not decode file: ") + path_;
        return;
    }
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0) {
        error_ = String("No audio stream in file: ") + path_;
        return;
    }
    sampleRate_ = info.samplerate;
    channels_ = info.channels;
    frames_ = info.frames;

    stream_.setSampleRate(info.samplerate);
    stream_.setReadStart(0);
    stream_.setLength(frames_);
    stream_.setDuration(frames_);
    stream_.setChannels(info.channels);
    stream_.setSampleFormat(SampleFormat(PCM_FLOAT));
    stream_.setStreamCallback(this);
    // -1 marks the decoder's place as unknown: it equals no valid position, so the next
    // readStream() seeks first.
    position_ = sf_seek(handle_, 0, SF_SEEK_SET) == 0 ? 0 : -1;
}

int32_t Snd::readStream(void* destination, int32_t byteCount, int64_t position)
{
    if (handle_ == nullptr || destination == nullptr || channels_ <= 0 || position < 0)
        return 0;
    if (position != position_) {
        if (sf_seek(handle_, position, SF_SEEK_SET) != position) {
            position_ = -1;
            return 0;
        }
        position_ = position;
    }
    // Bytes become whole frames: 4,096 bytes of stereo are 4096 / 2 / 4 = 512. The return value
    // and position count frames too.
    const int64_t wanted = byteCount / channels_ / static_cast<int64_t>(sizeof(float));
    auto* out = static_cast<float*>(destination);
    int64_t got = 0;
    while (got < wanted) {
        const sf_count_t n = sf_readf_float(handle_, out + got * channels_, wanted - got);
        // The end of the stream or an error ends the loop, and the caller gets the shorter count.
        if (n <= 0)
            break;
        got += n;
    }
    position_ += got;
    return static_cast<int32_t>(got);
}

int64_t Snd::lengthCallback(void* self)
{
    return static_cast<Snd*>(self)->file_.size();
}

int64_t Snd::seekCallback(int64_t offset, int origin, void* self)
{
    return seekFile(static_cast<Snd*>(self)->file_, offset, origin);
}

int64_t Snd::readCallback(void* buffer, int64_t count, void* self)
{
    if (count <= 0)
        return 0;
    return static_cast<Snd*>(self)->file_.read(buffer, static_cast<uint64_t>(count));
}

int64_t Snd::writeCallback(const void* buffer, int64_t count, void* self)
{
    return 0;
}

int64_t Snd::tellCallback(void* self)
{
    return static_cast<Snd*>(self)->file_.tell();
}

} // namespace prisk::decoder
