#pragma once

#include "engine/decoder/AudioStream.h"
#include "engine/decoder/ChannelBufferSet.h"
#include "engine/decoder/DecoderIf.h"
#include "engine/decoder/DecoderNotification.h"
#include "engine/decoder/StreamNotification.h"
#include "engine/output/RationalResampler.h"
#include "engine/output/ResampleStaging.h"

#include <cstdint>
#include <memory>

namespace engine::decoder
{

// Presents a decoder of another sample rate as a 44,100 Hz PCM_FLOAT stream of the same channel count. Made by
// createDecoder only.
//
// Output frame p lies at source time p x ratio (ratio = source rate / 44,100): the interpolation kernel is centred
// on that position, so a wrapped track keeps its timing and its first frames. Downsampling at a step of few phases
// runs on kernels computed at initialisation (RationalResampler), at whole-number positions. Frames the source cannot
// deliver (before its start, past its end) are silence; a read always reports the frames it was asked for.
//
// Owns the wrapped decoder, its own stream and its staging window; it is the wrapped decoder's listener and passes
// length and duration changes on to its owner, scaled to 44,100 Hz.
//
// Threads: as any decoder, one caller at a time. Reads take no lock; after the first read of a size they allocate
// nothing (the staging window and the wrapped stream's buffers are kept), so cache workers and the audio thread's
// missing-block reads can call them.
class DecoderSamplerateWrapper final : public DecoderIf, public DecoderNotification, public engine::StreamNotification
{
  public:
    static constexpr int32_t OutputRate = 44100;

    explicit DecoderSamplerateWrapper(DecoderNotification* owner);
    ~DecoderSamplerateWrapper() override;
    DecoderSamplerateWrapper(const DecoderSamplerateWrapper&) = delete;
    DecoderSamplerateWrapper& operator=(const DecoderSamplerateWrapper&) = delete;

    // Takes ownership of `decoder` and becomes its listener. False (and no stream to read: length 0, reads give 0)
    // when the decoder's stream has no positive sample rate or channel count.
    bool initialise(std::unique_ptr<DecoderIf> decoder);

    // The sample rate of the file behind `decoder`: the wrapped decoder's when `decoder` is a wrapper, else the
    // decoder's own stream's; 0 without a stream.
    [[nodiscard]] static int32_t sourceSampleRate(DecoderIf& decoder);

    // Source frames per output frame; 1.0 until initialised.
    [[nodiscard]] double ratio() const noexcept { return ratio_; }
    [[nodiscard]] DecoderIf* wrapped() const noexcept { return decoder_.get(); }

    // DecoderIf: the stream is the wrapper's own; the listener is the owner's; everything else is the wrapped
    // decoder's.
    void setNotification(DecoderNotification* notification) override { owner_ = notification; }
    [[nodiscard]] DecoderNotification* notification() override { return owner_; }
    [[nodiscard]] AudioStream* audioStream() override { return stream_.get(); }
    [[nodiscard]] VideoDecoderIf* videoStream() override;
    [[nodiscard]] const String& lastError() override;
    String& fileName(String& text) override;
    String& artist(String& text) override;
    String& album(String& text) override;
    String& title(String& text) override;
    String& year(String& text) override;
    String& extraText1(String& text) override;
    String& extraText2(String& text) override;
    String& comment(String& text) override;
    String& extraText3(String& text) override;
    [[nodiscard]] bool extraFlag() override;

    // DecoderNotification, from the wrapped decoder.
    void lengthChanged(int64_t frames) override;
    void durationChanged(int64_t frames) override;

    // StreamNotification: `byteCount` / channels / 4 output frames from output frame `position`.
    int32_t readStream(void* destination, int32_t byteCount, int64_t position) override;

  private:
    [[nodiscard]] int64_t toOutputFrames(int64_t sourceFrames) const noexcept;
    void fillWindow(uint8_t* at, int64_t position, int32_t frames);

    std::unique_ptr<DecoderIf> decoder_;
    std::unique_ptr<AudioStream> stream_;
    double ratio_ = 1.0;
    int64_t sourceRate_ = 0;
    std::unique_ptr<ResampleStaging> staging_;
    // From a source rate above 44,100 Hz whose step has few phases (48,000, 88,200, 96,000 ...): kernels computed
    // once; otherwise null and LimiterSampleformatConversion computes each frame's kernel.
    std::shared_ptr<const RationalResampler> resampler_;
    DecoderNotification* owner_;
    ChannelBufferSet missing_;  // view over the part of the window a read decodes
    int64_t wrappedLength_ = 0; // the wrapped stream's length at the last read
    String noError_{""};
};

} // namespace engine::decoder
