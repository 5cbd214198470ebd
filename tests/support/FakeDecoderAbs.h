#pragma once

#include "base/primitives/String.h"
#include "engine/decoder/DecoderIf.h"
#include "engine/decoder/DecoderNotification.h"
#include "engine/decoder/StreamNotification.h"

namespace kestro::test
{

// Base of the decoders tests write: a file name and an artist, no other tags, no video, no error. The derived class
// owns the stream (audioStream) and delivers the audio (readStream).
class FakeDecoderAbs : public engine::decoder::DecoderIf, public engine::StreamNotification
{
public:
  FakeDecoderAbs(const char* fileName, const char* artist, engine::decoder::DecoderNotification* notification)
      : listener(notification)
      , fileName_(fileName)
      , artist_(artist)
  {}

  void setNotification(engine::decoder::DecoderNotification* n) override { listener = n; }
  engine::decoder::DecoderNotification* notification() override { return listener; }
  engine::decoder::VideoDecoderIf* videoStream() override { return nullptr; }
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
  engine::decoder::DecoderNotification* listener;

private:
    String error_{""};
    String fileName_;
    String artist_;
};

} // namespace kestro::test
