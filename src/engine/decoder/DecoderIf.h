#pragma once

#include "base/primitives/String.h"

namespace engine
{
class AudioStream;
} // namespace engine

namespace engine::decoder
{

class DecoderNotification;
class VideoDecoderIf;

// A decoder: opens one audio file, publishes the stream's facts in its AudioStream (sample rate, sample format,
// channels, length and duration in frames) and decodes any frame range through that stream.
//
// Made by createDecoder (DecoderFactory.h) and owned by whoever asked for it. An empty lastError() means the
// decoder opened correctly; a decoder with an error text is never handed out by the factory.
//
// Threads: a decoder is used by one thread at a time (its owner serialises the reads and every other call). The
// text operations copy into the caller's String and allocate: not for the audio thread.
class DecoderIf
{
  public:
    virtual ~DecoderIf() = default;

    // The listener of length and duration changes (borrowed; may be null).
    virtual void setNotification(DecoderNotification* notification) = 0;
    [[nodiscard]] virtual DecoderNotification* notification() = 0;
    // The decoder's stream, owned by the decoder, valid for its lifetime.
    [[nodiscard]] virtual AudioStream* audioStream() = 0;
    // The video face; null for every decoder in use.
    [[nodiscard]] virtual VideoDecoderIf* videoStream() = 0;
    // Empty when the decoder opened correctly; otherwise what went wrong.
    [[nodiscard]] virtual const String& lastError() = 0;

    // Each copies the stored text into `text` and returns it. A text the decoder does not know stays empty.
    virtual String& fileName(String& text) = 0;
    virtual String& artist(String& text) = 0;
    virtual String& album(String& text) = 0;
    virtual String& title(String& text) = 0;
    virtual String& year(String& text) = 0;
    virtual String& extraText1(String& text) = 0; // filled by no decoder
    virtual String& extraText2(String& text) = 0; // filled by no decoder
    virtual String& comment(String& text) = 0;
    virtual String& extraText3(String& text) = 0; // filled by no decoder
    // False for every decoder.
    [[nodiscard]] virtual bool extraFlag() = 0;
};

} // namespace engine::decoder
