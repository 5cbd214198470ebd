/*
 * Turns a sound file into interleaved float frames through one of two libraries, both reading the
 * same File by callbacks. Construction lets libsndfile probe the file; Vorbis in an Ogg container
 * is then handed to libvorbisfile, any other format stays with libsndfile. The stream is filled in
 * only once the chosen library has given a usable rate, channel count and length. Reads then go to
 * whichever library holds the file, and position_ tells whether a seek must come first.
 */
#include "engine/decoder/Snd.h"

#include "engine/decoder/FileSeek.h"
#include "os/file/LogFile.h"

#include <sndfile.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace engine::decoder
{

Snd::Snd(const String& path, DecoderNotification* listener, bool inMemory)
    : FileDecoder(path, listener)
    , file_(inMemory)
{
    open();
}

// Both library handles go before the file closes, because they were opened with callbacks that use
// file_.
Snd::~Snd()
{
    if (handle_ != nullptr)
        sf_close(handle_);
    handle_ = nullptr;
    if (vorbis_ != nullptr) {
        ov_clear(vorbis_);
        delete vorbis_;
        vorbis_ = nullptr;
    }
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
    {
        // libsndfile keeps the error of a failed open in one buffer for the whole process, written by the open and
        // read by sf_strerror(nullptr): opens on several threads (the library's readers, the decks) take turns, so
        // that a failure reads its own text.
        static std::mutex opening;
        std::lock_guard<std::mutex> turn(opening);
        handle_ = sf_open_virtual(&io, SFM_READ, &info, this);
        // A handle that exists but reports an error stays in handle_ for the destructor to close;
        // channels_ is still 0, so readStream returns 0 frames.
        if (handle_ == nullptr || sf_error(handle_) != SF_ERR_NO_ERROR) {
            const char* text = sf_strerror(handle_);
            error_ = String::fromUtf8(text, std::strlen(text));
            // The error text must not stay empty, since it is what marks the open as failed.
            if (error_.isEmpty())
                error_ = String("Could not decode file: ") + path_;
            return;
        }
    }
    if (info.samplerate <= 0 || info.channels <= 0 || info.frames < 0) {
        error_ = String("No audio stream in file: ") + path_;
        return;
    }
    // Both masks must match: an Ogg file with another codec inside, such as Opus, stays with
    // libsndfile.
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) {
        openVorbis(); // the error text tells when it failed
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
    // If the rewind fails, -1 matches no valid read position, so the first read has to seek.
    position_ = sf_seek(handle_, 0, SF_SEEK_SET) == 0 ? 0 : -1;
}

bool Snd::openVorbis()
{
    sf_close(handle_);
    handle_ = nullptr;
    auto* vorbis = new (std::nothrow) OggVorbis_File{};
    ov_callbacks callbacks{};
    callbacks.read_func = &Snd::vorbisReadCallback;
    callbacks.seek_func = &Snd::vorbisSeekCallback;
    callbacks.tell_func = &Snd::vorbisTellCallback;
    callbacks.close_func = nullptr; // the file is the decoder's
    // libsndfile has moved the file position while probing, so the file is rewound before
    // libvorbisfile reads its headers. After a failed open libvorbisfile has already released its
    // own state, and only the struct is deleted.
    if (vorbis == nullptr || seekFile(file_, 0, 0) != 0 ||
        ov_open_callbacks(this, vorbis, nullptr, 0, callbacks) != 0) {
        delete vorbis;
        error_ = String("Could not decode file: ") + path_;
        return false;
    }
    // From here the destructor clears the decoder. The checks below can still fail; channels_ then
    // stays 0, which keeps readStream from decoding.
    vorbis_ = vorbis;
    const vorbis_info* info = ov_info(vorbis_, -1);
    const ogg_int64_t frames = ov_pcm_total(vorbis_, -1);
    if (info == nullptr || info->rate <= 0 || info->channels <= 0 || frames < 0) {
        error_ = String("No audio stream in file: ") + path_;
        return false;
    }
    sampleRate_ = info->rate;
    channels_ = info->channels;
    frames_ = frames;
    stream_.setSampleRate(static_cast<int32_t>(info->rate));
    stream_.setReadStart(0);
    stream_.setLength(frames_);
    stream_.setDuration(frames_);
    stream_.setChannels(info->channels);
    stream_.setSampleFormat(SampleFormat(PCM_FLOAT));
    stream_.setStreamCallback(this);
    position_ = 0;
    return true;
}

// Returns frames, fewer than wanted at the end or on an error. position_ advances by what was
// delivered: 512 frames read at 1000 leave it at 1512, so a read at 1512 needs no seek.
int32_t Snd::readVorbis(float* out, int64_t wanted, int64_t position)
{
    if (position != position_) {
        // A position equal to frames_ is let through and reads 0 frames; after a failure, -1 makes
        // the next read seek again.
        if (position > frames_ || ov_pcm_seek(vorbis_, position) != 0) {
            position_ = -1;
            return 0;
        }
        position_ = position;
    }
    int64_t got = 0;
    while (got < wanted) {
        float** planes = nullptr;
        int section = 0;
        // One call may yield fewer frames than asked for, hence the loop. The cap of 1,048,576
        // frames keeps the count within int.
        const long n =
            ov_read_float(vorbis_, &planes, static_cast<int>(std::min<int64_t>(wanted - got, 1 << 20)), &section);
        if (n == OV_HOLE)
            continue; // a gap in the data: the decode goes on after it
        if (n <= 0)
            break;
        // A chained stream may change its channel count: the published count holds, missing channels are silent.
        const vorbis_info* info = ov_info(vorbis_, section);
        const int have = info != nullptr ? info->channels : 0;
        const auto channels = static_cast<int>(channels_);
        float* to = out + got * channels;
        for (long i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c)
                to[i * channels + c] = c < have ? planes[c][i] : 0.0f;
        }
        got += n;
    }
    position_ += got;
    return static_cast<int32_t>(got);
}

int32_t Snd::readStream(void* destination, int32_t byteCount, int64_t position)
{
    if (destination == nullptr || channels_ <= 0 || position < 0)
        return 0;
    if (vorbis_ != nullptr) {
        // Rounds down to whole frames: 4,100 bytes of stereo give 4100 / 2 / 4 = 512 frames, and
        // the last 4 bytes stay untouched.
        const int64_t wanted = byteCount / channels_ / static_cast<int64_t>(sizeof(float));
        return readVorbis(static_cast<float*>(destination), wanted, position);
    }
    if (handle_ == nullptr)
        return 0;
    if (position != position_) {
        if (sf_seek(handle_, position, SF_SEEK_SET) != position) {
            position_ = -1;
            return 0;
        }
        position_ = position;
    }
    const int64_t wanted = byteCount / channels_ / static_cast<int64_t>(sizeof(float));
    auto* out = static_cast<float*>(destination);
    int64_t got = 0;
    while (got < wanted) {
        const sf_count_t n = sf_readf_float(handle_, out + got * channels_, wanted - got);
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

// Fills its place in the callback table; the handle is opened for reading only, so it reports
// nothing written.
int64_t Snd::writeCallback(const void* buffer, int64_t count, void* self)
{
    return 0;
}

int64_t Snd::tellCallback(void* self)
{
    return static_cast<Snd*>(self)->file_.tell();
}

// Counts in items as fread does: with size 4, 22 bytes read are returned as 5. A read result of
// zero or less gives 0.
size_t Snd::vorbisReadCallback(void* buffer, size_t size, size_t count, void* self)
{
    const uint64_t bytes = static_cast<uint64_t>(size) * count;
    if (bytes == 0)
        return 0;
    const int64_t got = static_cast<Snd*>(self)->file_.read(buffer, bytes);
    return got > 0 ? static_cast<size_t>(got) / size : 0;
}

int Snd::vorbisSeekCallback(void* self, int64_t offset, int origin)
{
    // SEEK_SET 0, SEEK_CUR 1, SEEK_END 2: the same codes as the file seek.
    return seekFile(static_cast<Snd*>(self)->file_, offset, origin) < 0 ? -1 : 0;
}

long Snd::vorbisTellCallback(void* self)
{
    return static_cast<long>(static_cast<Snd*>(self)->file_.tell());
}

} // namespace engine::decoder
