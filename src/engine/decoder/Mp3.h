#pragma once

#include "base/primitives/String.h"
#include "engine/decoder/FileDecoder.h"
#include "os/file/File.h"

#include <cstdint>
#include <memory>
#include <sys/types.h>

struct mpg123_handle_struct;

namespace engine::decoder
{

// Decodes an MP3 file through libmpg123, reading the file through os::file::File, and reads its ID3 tags.
//
// Opening scans the whole file for an exact length; the stream publishes libmpg123's own output format (signed
// 16-bit for the usual build) at the file's rate and channel count, and its length never changes afterwards. A file
// that cannot be opened or decoded leaves an error text (also written to the log), so the factory refuses it.
//
// Texts: artist, album, title, year and comment from the ID3v2 tag when the file has one (a field it lacks stays
// empty), otherwise from the ID3v1 tag.
//
// Reads decode whole MPEG frames and keep the tail of the last frame that did not fit into the caller's buffer, so
// reads that continue each other decode every frame once and never seek. A read at another position seeks
// (sample-exact, by the index built in the scan).
//
// Threads: one caller at a time (the owner serialises the calls); decoders on different files run in parallel.
class Mp3 final : public FileDecoder
{
  public:
    // Holds the tail of a decoded frame; more than one MPEG audio frame in any output format (1,152 frames x 2
    // channels x 8 bytes).
    static constexpr int32_t LeftoverCapacity = 32768;

    // Opens `path` (through an in-memory File when `inMemory`). `listener` is stored and never called.
    Mp3(const String& path, DecoderNotification* listener, bool inMemory);
    ~Mp3() override;
    Mp3(const Mp3&) = delete;
    Mp3& operator=(const Mp3&) = delete;

    int32_t readStream(void* destination, int32_t byteCount, int64_t position) override;

  private:
    void open(bool inMemory);
    void fail(const char* format);
    void readTags();
    // The file callbacks given to libmpg123 (handle = this decoder).
    static ssize_t readCallback(void* handle, void* buffer, size_t count);
    static off_t seekCallback(void* handle, off_t offset, int origin);

    mpg123_handle_struct* handle_ = nullptr;
    std::unique_ptr<os::file::File> file_;
    int64_t sampleRate_ = 0;
    int64_t channels_ = 0;
    int64_t length_ = 0;
    int64_t decoderPosition_ = 0; // frame at which libmpg123 decodes next
    std::unique_ptr<uint8_t[]> leftover_;
    int32_t leftoverBytes_ = 0;
    int64_t leftoverPosition_ = 0; // frame at which the leftover bytes begin
};

} // namespace engine::decoder
