/*
 * Opens an audio file with the decoder its extension selects and returns it as a 44,100 Hz stream.
 * The path is first mapped to a decoder kind, then the decoder is built and its error text, rate
 * and channel count are checked. A stream at another rate is handed to a wrapper that resamples
 * it. The listener is told of a corrected length last, when the stream it will read exists.
 */
#include "engine/decoder/DecoderFactory.h"

#include "engine/decoder/AudioStream.h"
#include "engine/decoder/DecoderNotification.h"
#include "engine/decoder/DecoderSamplerateWrapper.h"
#include "engine/decoder/FFMpeg.h"
#include "engine/decoder/Mp3.h"
#include "engine/decoder/Snd.h"
#include "os/file/FileFunctions.h"
#include "os/file/LogFile.h"

namespace engine::decoder
{

namespace
{

// decoderKindForPath gives FFMpeg to an entry it has not matched by name before, so an extension
// added here goes to FFMpeg unless it gets its own test there.
constexpr const char* kExtensions[] = {"mp3", "ogg", "wav", "m4a", "flac", "aiff"};

} // namespace

void supportedAudioExtensions(std::vector<String>& extensions)
{
    for (const char* extension : kExtensions)
        extensions.emplace_back(extension);
}

DecoderKind decoderKindForPath(const String& path)
{
    // A file name without '.' has no extension (getExtension would answer the whole path).
    if (os::file::getFileName(path).find(".") < 0)
        return DecoderKind::None;
    const String extension = os::file::getExtension(path).toLower();
    if (extension == String("ogg") || extension == String("wav") || extension == String("flac"))
        return DecoderKind::Snd;
    if (extension == String("mp3"))
        return DecoderKind::Mp3;
    // The four extensions tested above have returned by now, so only "m4a" and "aiff" can match
    // here.
    for (const char* supported : kExtensions) {
        if (extension == String(supported))
            return DecoderKind::FFMpeg;
    }
    return DecoderKind::None;
}

std::unique_ptr<DecoderIf> createDecoder(const String& path, DecoderNotification* listener)
{
    std::unique_ptr<DecoderIf> decoder;
    // Borrowed pointer to the concrete type, because DecoderIf does not offer lengthCorrected().
    // It stays valid while ownership moves on into the result or the wrapper.
    FFMpeg* ffmpeg = nullptr;
    switch (decoderKindForPath(path)) {
    case DecoderKind::Snd:
        decoder = std::make_unique<Snd>(path, listener, false);
        break;
    case DecoderKind::Mp3:
        decoder = std::make_unique<Mp3>(path, listener, false);
        break;
    case DecoderKind::FFMpeg: {
        // Made without the listener: a length it corrects while opening counts frames at the file's rate, and the
        // listener counts 44,100 Hz frames. It hears the correction below, from the stream it will read.
        auto made = std::make_unique<FFMpeg>(path, nullptr);
        ffmpeg = made.get();
        decoder = std::move(made);
        break;
    }
    case DecoderKind::None:
        debugMessage("", "No suitable decoder found for file: %s", path.c_str());
        return nullptr;
    }

    if (!decoder->lastError().isEmpty()) {
        debugMessage("", "Decoder error: %s", decoder->lastError().c_str());
        return nullptr;
    }
    AudioStream* stream = decoder->audioStream();
    if (stream == nullptr || stream->sampleRate() <= 0 || stream->channels() <= 0) {
        debugMessage("", "Decoder error: %s", "no sample rate or channels");
        return nullptr;
    }
    std::unique_ptr<DecoderIf> result;
    if (stream->sampleRate() == DecoderSamplerateWrapper::OutputRate) {
        // The FFMpeg decoder was built without a listener and gets it here.
        decoder->setNotification(listener);
        result = std::move(decoder);
    } else {
        // The wrapper makes itself the decoder's listener and passes changes on to `listener` in
        // output frames.
        auto wrapper = std::make_unique<DecoderSamplerateWrapper>(listener);
        if (!wrapper->initialise(std::move(decoder)))
            return nullptr;
        result = std::move(wrapper);
    }
    if (ffmpeg != nullptr && ffmpeg->lengthCorrected() && listener != nullptr) {
        // Read from the result and not from the decoder, so a wrapped stream reports converted
        // values: 96,000 frames at 48,000 Hz are announced as 88,200.
        listener->lengthChanged(result->audioStream()->length());
        listener->durationChanged(result->audioStream()->duration());
    }
    return result;
}

} // namespace engine::decoder
