#pragma once

#include "base/primitives/String.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/DecoderIf.h"
#include "engine/decoder/StreamNotification.h"

namespace engine::decoder
{

// What every file decoder keeps and answers alike: the stream it publishes, the file's path, the last error text,
// the listener it was given and the tag texts it read (all empty for a decoder that reads none). No decoder here
// chooses a video stream and none sets the extra flag. The concrete decoder reads the file and fills these.
class FileDecoder : public DecoderIf, public engine::StreamNotification
{
  public:
    FileDecoder(const FileDecoder&) = delete;
    FileDecoder& operator=(const FileDecoder&) = delete;

    void setNotification(DecoderNotification* notification) override { listener_ = notification; }
    [[nodiscard]] DecoderNotification* notification() override { return listener_; }
    [[nodiscard]] AudioStream* audioStream() override { return &stream_; }
    [[nodiscard]] VideoDecoderIf* videoStream() override { return nullptr; }
    [[nodiscard]] const String& lastError() override { return error_; }
    String& fileName(String& text) override { return text = path_; }
    String& artist(String& text) override { return text = tags_.artist; }
    String& album(String& text) override { return text = tags_.album; }
    String& title(String& text) override { return text = tags_.title; }
    String& year(String& text) override { return text = tags_.year; }
    String& extraText1(String& text) override { return text = tags_.extraText1; }
    String& extraText2(String& text) override { return text = tags_.extraText2; }
    String& comment(String& text) override { return text = tags_.comment; }
    String& extraText3(String& text) override { return text = tags_.extraText3; }
    [[nodiscard]] bool extraFlag() override { return false; }

  protected:
    FileDecoder(const String& path, DecoderNotification* listener)
        : path_(path)
        , listener_(listener)
    {}
    ~FileDecoder() override = default;

    struct Tags
    {
        String artist{""};
        String album{""};
        String title{""};
        String year{""};
        String extraText1{""};
        String extraText2{""};
        String comment{""};
        String extraText3{""};
    };

    AudioStream stream_;
    String path_;
    String error_{""};
    Tags tags_;
    DecoderNotification* listener_ = nullptr;
};

} // namespace engine::decoder
