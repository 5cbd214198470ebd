#pragma once

#include "base/primitives/String.h"
#include "engine/decoder/FileDecoder.h"
#include "os/file/File.h"

#include <cstdint>

struct sf_private_tag;
struct OggVorbis_File;

namespace engine::decoder
{

// Decodes OGG (Vorbis), WAV and FLAC files through libsndfile as 32-bit float, reading the file through
// os::file::File. The stream is PCM_FLOAT at the file's rate and channel count; its length is the frame count that
// libsndfile reports at opening and never changes. Every text is empty. A file libsndfile cannot open leaves
// libsndfile's error text, so the factory refuses it.
//
// Reads go straight into the caller's buffer; the decoder seeks only when a read does not continue the previous one.
// OGG/Vorbis files are read through libvorbisfile, whose seek lands on the exact frame (libsndfile's Vorbis seek can
// land a few milliseconds off or garble the first frames after it); libsndfile still opens them and answers the error
// text of a file it cannot read.
//
// Threads: one caller at a time (the owner serialises the calls); decoders on different files run in parallel.
class Snd final : public FileDecoder
{
  public:
    // Opens `path` (through an in-memory File when `inMemory`). `listener` is stored and never called.
    Snd(const String& path, DecoderNotification* listener, bool inMemory);
    ~Snd() override;
    Snd(const Snd&) = delete;
    Snd& operator=(const Snd&) = delete;

    int32_t readStream(void* destination, int32_t byteCount, int64_t position) override;

  private:
    void open();
    // Reopens an OGG/Vorbis file through libvorbisfile in place of libsndfile (whose handle it closes); false, with
    // the error text set and no stream published, when it cannot.
    bool openVorbis();
    int32_t readVorbis(float* out, int64_t wanted, int64_t position);
    // The file callbacks given to libsndfile (user data = this decoder).
    static int64_t lengthCallback(void* self);
    static int64_t seekCallback(int64_t offset, int origin, void* self);
    static int64_t readCallback(void* buffer, int64_t count, void* self);
    static int64_t writeCallback(const void* buffer, int64_t count, void* self);
    static int64_t tellCallback(void* self);
    // The file callbacks given to libvorbisfile.
    static size_t vorbisReadCallback(void* buffer, size_t size, size_t count, void* self);
    static int vorbisSeekCallback(void* self, int64_t offset, int origin);
    static long vorbisTellCallback(void* self);

    sf_private_tag* handle_ = nullptr;
    OggVorbis_File* vorbis_ = nullptr; // owned; set instead of handle_ for OGG/Vorbis
    int64_t sampleRate_ = 0;
    int64_t channels_ = 0;
    int64_t frames_ = 0;
    int64_t position_ = 0; // the frame the next read without a seek delivers; -1 after a failed seek
    os::file::File file_;
};

} // namespace engine::decoder
