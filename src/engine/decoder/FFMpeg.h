#pragma once

#include "base/primitives/String.h"
#include "engine/decoder/ChannelBufferSet.h"
#include "engine/decoder/EncoderIf.h"
#include "engine/decoder/FFMpegLibrary.h"
#include "engine/decoder/FileDecoder.h"
#include "engine/decoder/VideoDecoderIf.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;

namespace engine::decoder
{

// One class with two uses, both through FFmpeg (libavformat, libavcodec, libswresample).
//
// Decoder (made by createDecoder for "m4a" and "aiff" files; it opens any file FFmpeg reads): opening probes the
// file under the store's construction lock (decoders open one at a time), then decodes the whole audio stream once
// into a block of FFMpegMemoryStorage, without that lock; a further decoder of the same file shares the block
// without decoding. Every read is a copy from that block: reads touch no FFmpeg state, take no lock and allocate
// nothing. The stream publishes the codec's rate and channel count in the codec's sample format (planar output is
// interleaved; a format without a sample-format code of its own is converted to PCM_S16). The length is the
// container's estimate until the decode meets the end of the data: the frames decoded, the codec's priming and the
// padding the container marks dropped by libavcodec (the frames the ffmpeg command decodes). The block holds the
// estimate and a second more, as far as a decode may run past it; when the length differs from the estimate the
// length and the duration follow the frames decoded and the listener hears both (while the decoder opens). Texts:
// artist and title from the file's metadata; the others stay empty.
//
// Encoder (the timeline export): open guesses the container from the file name and picks the codec's sample rate
// and format; encode takes interleaved stereo float; close writes the partial last frame and the codec's buffered
// frames. Failures are returned with an error text (lastError), never end the process.
//
// Threads: one caller at a time (the owner serialises the calls); different objects run in parallel. Every call
// into FFmpeg runs under the object's call lock (FFMpegLibrary). Not for the audio thread, except readStream of an
// opened decoder (a copy from memory).
class FFMpeg final : public FileDecoder, public EncoderIf, public VideoDecoderIf
{
  public:
    static constexpr int32_t ScratchBytes = 352800;      // first size of the buffer of one decoded frame
    static constexpr int32_t MemoryPieceFrames = 102400; // frames per piece of the whole-file decode
    static constexpr int32_t EncoderBitRate = 320000;
    static constexpr int32_t EncoderChannels = 2;
    static constexpr int32_t VariableFrameSize = 10000; // frames per encoded frame for codecs of any frame size
    static constexpr int32_t DefaultSampleRate = 44100;

    // Decoder: opens `path` and decodes it into memory. `listener` (borrowed, may be null) hears a length
    // correction made while opening, in frames at the file's rate.
    FFMpeg(const String& path, DecoderNotification* listener);
    // Encoder: nothing is opened until open().
    FFMpeg();
    // Closes what is open (an open encoder is finished as by close) and releases the memory block.
    ~FFMpeg() override;
    FFMpeg(const FFMpeg&) = delete;
    FFMpeg& operator=(const FFMpeg&) = delete;

    // The decoder's or the encoder's error text (one object is only ever one of them).
    [[nodiscard]] const String& lastError() override { return error_; }

    // StreamNotification: copies from memory, block by block; 0 before a successful open and from the end on.
    int32_t readStream(void* destination, int32_t byteCount, int64_t position) override;

    // VideoDecoderIf
    [[nodiscard]] int32_t width() override { return 0; }
    [[nodiscard]] int32_t height() override { return 0; }

    // EncoderIf
    [[nodiscard]] bool open(const String& path) override;
    bool encode(const float* samples, int32_t byteCount) override;
    bool close() override;
    [[nodiscard]] int32_t samplerate() override;

    // Frames per block of readStream: 4,096 for paths ending in "flac", "ogg" or "wav", 8,192 otherwise.
    [[nodiscard]] int32_t blockFrames() const noexcept { return blockFrames_; }
    // The decoded file in the store (null before a successful open) and the frames it holds.
    [[nodiscard]] const uint8_t* memoryBlock() const noexcept { return memory_; }
    [[nodiscard]] int64_t framesInMemory() const noexcept { return framesInMemory_; }
    // True when the block came complete from an earlier decoder of the file.
    [[nodiscard]] bool sharedMemory() const noexcept { return sharedMemory_; }
    // True when opening met the end of the data before the estimated length.
    [[nodiscard]] bool lengthCorrected() const noexcept { return lengthCorrected_; }

  private:
    struct Encoding;

    // Decoding (FFMpeg.cpp).
    void openForDecoding();
    bool probe();          // caller holds the construction lock and the call lock
    void loadIntoMemory(); // caller holds no lock of the store
    // Decodes up to `byteCount` bytes of frames from `start` into `destination`: from memory once loaded, else
    // from FFmpeg, continuing where the previous call ended.
    int64_t decodeInto(uint8_t* destination, int64_t byteCount, int64_t start);
    // Delivers the next decoded frame's samples (interleaved, in the stream's format) into the scratch buffer;
    // the frames, 0 when the frame gave none, -1 at the end of the data. Caller holds the call lock.
    int64_t decodeFrame();
    int64_t convertFrame(const AVFrame& frame);
    void endOfData(int64_t frames);
    void setLength(int64_t frames);
    void closeDecoder();
    void failDecoding(const char* text);

    // Encoding (FFMpegEncoding.cpp).
    bool failEncoding(const String& text);
    bool sendFrame(int32_t frames);
    bool writePackets();
    void releaseEncoder();

    FFMpegLibrary library_;

    // Decoding state.
    int64_t sampleRate_ = 0;
    int64_t channels_ = 0;
    int32_t bytesPerSample_ = 2;
    int32_t sourceFormat_ = -1; // the FFmpeg sample format delivered as it is; -1: converted
    int32_t packedFormat_ = -1; // the FFmpeg (interleaved) format of the stream's samples
    bool planar_ = false;
    int64_t totalFrames_ = 0;
    int32_t blockFrames_ = 8192;
    std::vector<uint8_t> blockBuffer_;
    int64_t decodePosition_ = 0;
    int64_t pendingOffset_ = 0;
    int64_t pendingFrames_ = 0;
    uint8_t* scratch_ = nullptr; // av_malloc
    int64_t scratchBytes_ = 0;
    uint8_t* memory_ = nullptr; // a block of FFMpegMemoryStorage
    int64_t memoryBytes_ = 0;
    int64_t framesInMemory_ = 0;
    bool inMemory_ = false;
    bool sharedMemory_ = false;
    bool lengthCorrected_ = false;
    bool draining_ = false;
    AVFormatContext* input_ = nullptr;
    int32_t videoIndex_ = -1;
    int32_t audioIndex_ = -1;
    AVCodecContext* audioCodec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* converter_ = nullptr;
    int32_t converterFormat_ = -1;
    int32_t converterChannels_ = 0;

    // Encoding state (made by open).
    std::unique_ptr<Encoding> encoding_;
};

} // namespace engine::decoder
