/*
 * Presents a decoder of another sample rate as a 44,100 Hz float stream. A read on the wrapper's
 * stream arrives in readStream, which works out the window of source frames it needs, decodes the
 * part the staging does not hold yet, and interpolates the window into the destination. None of
 * this works before initialise has succeeded, because it sets the ratio, the staging and the
 * stream callback. Length and duration changes travel the other way: the wrapped decoder reports
 * them here, and they go to the owner converted to output frames.
 */
#include "engine/decoder/DecoderSamplerateWrapper.h"

#include "engine/output/LimiterSampleformatConversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace engine::decoder
{

namespace
{

constexpr int32_t kFloatBytes = 4;
// The interpolation kernel spans 33 window frames and is centred on the 17th: a window starting 16 frames before
// a position is centred on it.
constexpr int32_t kKernelCentre = (ResampleStaging::HistoryFrames - 1) / 2;

} // namespace

DecoderSamplerateWrapper::DecoderSamplerateWrapper(DecoderNotification* owner)
    : owner_(owner)
{}

DecoderSamplerateWrapper::~DecoderSamplerateWrapper() = default;

// Takes ownership of the decoder even when it returns false.
bool DecoderSamplerateWrapper::initialise(std::unique_ptr<DecoderIf> decoder)
{
    decoder_ = std::move(decoder);
    stream_ = std::make_unique<AudioStream>();
    stream_->setSampleRate(OutputRate);
    stream_->setSampleFormat(SampleFormat(PCM_FLOAT));
    stream_->setReadStart(0);
    AudioStream* source = decoder_ != nullptr ? decoder_->audioStream() : nullptr;
    if (source == nullptr || source->sampleRate() <= 0 || source->channels() <= 0) {
        // Nothing to wrap: no ratio can be formed. The stream stays without callback, so reads give 0.
        ratio_ = 1.0;
        return false;
    }
    decoder_->setNotification(this);
    sourceRate_ = source->sampleRate();
    ratio_ = static_cast<double>(sourceRate_) / static_cast<double>(OutputRate);
    // Kept in source frames, so that readStream can compare it with the wrapped stream's length
    // after a decode.
    wrappedLength_ = source->length();
    stream_->setLength(toOutputFrames(source->length()));
    stream_->setDuration(toOutputFrames(source->duration()));
    stream_->setChannels(source->channels());
    // lengthChanged and durationChanged take a set callback as the sign that the wrapping
    // succeeded, so it is set only once the rate and channel count are known to be positive.
    stream_->setStreamCallback(this);
    staging_ = std::make_unique<ResampleStaging>(source->channels(), kFloatBytes);
    // When this gives null, readStream interpolates with LimiterSampleformatConversion instead.
    resampler_ = RationalResampler::forRates(sourceRate_, OutputRate);
    return true;
}

// Looks through one wrapper, whose own stream would answer OutputRate, to the rate of the decoder
// inside. Gives 0 when there is no decoder or stream to ask.
int32_t DecoderSamplerateWrapper::sourceSampleRate(DecoderIf& decoder)
{
    DecoderIf* inner = &decoder;
    if (auto* wrapper = dynamic_cast<DecoderSamplerateWrapper*>(inner); wrapper != nullptr)
        inner = wrapper->wrapped();
    const AudioStream* stream = inner != nullptr ? inner->audioStream() : nullptr;
    return stream != nullptr ? stream->sampleRate() : 0;
}

// sourceFrames / ratio truncated toward zero, in integers: a division by the double ratio can land just below a
// whole result (96,000 frames at 48 kHz giving 88,199).
int64_t DecoderSamplerateWrapper::toOutputFrames(int64_t sourceFrames) const noexcept
{
    if (sourceRate_ <= 0)
        return 0;
    // Whole seconds and the remainder are converted apart, so the full frame count is never
    // multiplied before a division. 100,000 frames at 48,000 Hz: 2 x 44,100 + 4,000 x 44,100 /
    // 48,000 = 88,200 + 3,675 = 91,875.
    return sourceFrames / sourceRate_ * OutputRate + sourceFrames % sourceRate_ * OutputRate / sourceRate_;
}

void DecoderSamplerateWrapper::lengthChanged(int64_t frames)
{
    if (stream_ == nullptr || stream_->streamCallback() == nullptr)
        return;
    // A decoder may report this in the middle of a read. Storing the source length here keeps
    // readStream from handling the same change again after the decode.
    wrappedLength_ = frames;
    const int64_t length = toOutputFrames(frames);
    stream_->setLength(length);
    if (owner_ != nullptr)
        owner_->lengthChanged(length);
}

void DecoderSamplerateWrapper::durationChanged(int64_t frames)
{
    if (stream_ == nullptr || stream_->streamCallback() == nullptr)
        return;
    const int64_t duration = toOutputFrames(frames);
    stream_->setDuration(duration);
    if (owner_ != nullptr)
        owner_->durationChanged(duration);
}

// Decodes `frames` source frames from `position` into the window at `at`. Frames before the source's start are
// silence; the wrapped stream's read leaves silence past its end.
void DecoderSamplerateWrapper::fillWindow(uint8_t* at, int64_t position, int32_t frames)
{
    const int32_t channels = stream_->channels();
    const int64_t frameBytes = static_cast<int64_t>(channels) * kFloatBytes;
    if (position < 0) {
        // For position -16 and 100 frames, 16 frames are zeroed and the other 84 are decoded from
        // source frame 0.
        const auto before = static_cast<int32_t>(std::min<int64_t>(frames, -position));
        std::memset(at, 0, static_cast<size_t>(before * frameBytes));
        at += before * frameBytes;
        frames -= before;
        position = 0;
    }
    // The whole range can lie before the source's start; the silence above has then filled it.
    if (frames <= 0)
        return;
    // Points the set straight at the window, so the wrapped stream converts to float and writes in
    // place.
    missing_.assign(SampleFormat(PCM_FLOAT), at, static_cast<int32_t>(frames * frameBytes), channels);
    (void)decoder_->audioStream()->read(missing_, position);
}

// Returns the full number of requested frames even where the source has ended, since the window
// holds silence there.
int32_t DecoderSamplerateWrapper::readStream(void* destination, int32_t byteCount, int64_t position)
{
    if (decoder_ == nullptr || stream_ == nullptr || staging_ == nullptr || destination == nullptr)
        return 0;
    const int32_t channels = stream_->channels();
    const int32_t frames = byteCount / channels / kFloatBytes;
    if (frames <= 0)
        return 0;

    // The window: from 16 frames before the first output frame's source position to past the last one's, with one
    // frame to spare for the fraction of the start position.
    const double exact = static_cast<double>(position) * ratio_;
    const double first = std::floor(exact);
    // For 512 output frames at 48,000 Hz: 512 x 1.08844 is about 557.28, rounded up to 558, plus 1
    // gives 559 source frames.
    const double needed = std::ceil(static_cast<double>(frames) * ratio_) + 1.0;
    // Tested before the cast below, because converting a double outside the int32_t range is
    // undefined.
    if (!std::isfinite(exact) || needed > static_cast<double>(std::numeric_limits<int32_t>::max() / 2))
        return 0;
    const auto sourceFrames = static_cast<int32_t>(needed);
    // With precomputed kernels the window starts where the exact (whole-number) position puts the first tap.
    const RationalResampler* resampler = position >= 0 ? resampler_.get() : nullptr;
    // Without kernels, output frame 1,000 at 48,000 Hz lies at source position 1,088.435, so the
    // window starts at 1,088 - 16 = 1,072. A negative position takes this way too.
    const int64_t windowStart =
        resampler != nullptr ? resampler->firstTapFrame(position) : static_cast<int64_t>(first) - kKernelCentre;

    const ResampleStaging::Pull pull = staging_->prepare(windowStart, sourceFrames);
    if (pull.buffer == nullptr)
        return 0;
    // The frames kept from earlier reads stand at the front of the buffer; the missing ones are
    // decoded directly behind them.
    if (pull.frames > 0)
        fillWindow(pull.buffer + pull.keptBytes, pull.position, pull.frames);

    // Looked at only after the decode, which can change the wrapped length. This catches a change
    // that did not come through lengthChanged.
    const int64_t wrappedLength = decoder_->audioStream()->length();
    if (wrappedLength != wrappedLength_) {
        wrappedLength_ = wrappedLength;
        stream_->setLength(toOutputFrames(wrappedLength));
    }

    if (resampler != nullptr) {
        // Takes absolute frame numbers for window and output, whereas the conversion further down
        // gets only the fraction of the start position, 0.435 in the example above.
        resampler->convert(reinterpret_cast<const float*>(pull.buffer), windowStart, channels,
                           static_cast<float*>(destination), position, frames);
        return frames;
    }
    const SampleFormat format(PCM_FLOAT);
    LimiterSampleformatConversion(pull.buffer, sourceFrames, format, destination, frames, format, channels, ratio_,
                                  exact - first, false);
    return frames;
}

VideoDecoderIf* DecoderSamplerateWrapper::videoStream()
{
    return decoder_ != nullptr ? decoder_->videoStream() : nullptr;
}

// The result is a reference, so without a decoder it has to name a member that outlives the call.
const String& DecoderSamplerateWrapper::lastError()
{
    return decoder_ != nullptr ? decoder_->lastError() : noError_;
}

// Without a decoder the caller's text comes back unchanged, here and in the text methods below.
String& DecoderSamplerateWrapper::fileName(String& text)
{
    return decoder_ != nullptr ? decoder_->fileName(text) : text;
}

String& DecoderSamplerateWrapper::artist(String& text)
{
    return decoder_ != nullptr ? decoder_->artist(text) : text;
}

String& DecoderSamplerateWrapper::album(String& text)
{
    return decoder_ != nullptr ? decoder_->album(text) : text;
}

String& DecoderSamplerateWrapper::title(String& text)
{
    return decoder_ != nullptr ? decoder_->title(text) : text;
}

String& DecoderSamplerateWrapper::year(String& text)
{
    return decoder_ != nullptr ? decoder_->year(text) : text;
}

String& DecoderSamplerateWrapper::extraText1(String& text)
{
    return decoder_ != nullptr ? decoder_->extraText1(text) : text;
}

String& DecoderSamplerateWrapper::extraText2(String& text)
{
    return decoder_ != nullptr ? decoder_->extraText2(text) : text;
}

String& DecoderSamplerateWrapper::comment(String& text)
{
    return decoder_ != nullptr ? decoder_->comment(text) : text;
}

String& DecoderSamplerateWrapper::extraText3(String& text)
{
    return decoder_ != nullptr ? decoder_->extraText3(text) : text;
}

bool DecoderSamplerateWrapper::extraFlag()
{
    return decoder_ != nullptr && decoder_->extraFlag();
}

} // namespace engine::decoder
