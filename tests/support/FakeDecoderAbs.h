#pragma once

#include "base/primitives/String.h"
#include "prisk/decoder/DecoderIf.h"
#include "prisk/decoder/DecoderNotification.h"
#include "prisk/decoder/StreamNotification.h"

namespace kestro::test
{

// Base of the decoders tests write: a file name and an artist, no other tags, no video, no error. The derived class
// owns the stream (audioStream) and delivers the audio (readStream).
class FakeDecoderAbs : public prisk::decoder::DecoderIf, public prisk::StreamNotification
{
public:
    FakeDecoderAbs(const char* fileName, const char* artist, prisk::decoder::DecoderNotification* notification)
        : listener(notification),
          fileName_(fileName),
          artist_(artist)
    {
    }

    void setNotification(prisk::decoder::DecoderNotification* n) override { listener = n; }
    prisk::decoder::DecoderNotification* notification() override { return listener; }
    prisk::decoder::VideoDecoderIf* videoStream() override { return nullptr; }
    const String& lastError() override { return error_; }
    String& fileName(String& t) override { return t = fileName_; }
    String& artist(String& t) override { return t = artist_; }
    String& album(String& t) override { return t = String(""); }
    String& title(String& t) override { return t = String(""); }
    String& year(String& t) override { return t = String(""); }
    String& extraText1(String& t) override { return t = String(""); }
    String& extraText2(String& t) override { return t = String(""); }
    String& comment(String& t) override { return t = String(""); }
    String& extraText3(String& t) override { return t = String(""); }
    bool extraFlag() override { return false; }

    // The listener the decoder reports length and duration changes to.
    prisk::decoder::DecoderNotification* listener;

private:
    String error_{""};
    String fileName_;
    String artist_;
};

} // namespace kestro::test
