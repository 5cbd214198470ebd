// The encoding half of FFMpeg: the export's encoder.
#include "engine/decoder/FFMpeg.h"

#include "engine/decoder/FFMpegEncoding.h"
#include "engine/decoder/FFMpegFunctions.h"
#include "engine/decoder/FFMpegSampleFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace engine::decoder
{

using ffmpeg::ff;

namespace
{

// The first of these rates that the codec lists; 44,100 when it lists none of them (or no list).
int chooseSampleRate(const AVCodec& codec)
{
    // The array's order is the preference and the codec's own order does not count: a codec
    // listing 48,000, 44,100 and 32,000 gets 44,100. The codec's list ends with a 0.
    static constexpr int preferred[] = {44100, 96000, 88200, 192000, 22050, 11025, 8000};
    if (codec.supported_samplerates != nullptr) {
        for (const int rate : preferred) {
            for (const int* listed = codec.supported_samplerates; *listed != 0; ++listed) {
                if (*listed == rate)
                    return rate;
            }
        }
    }
    return FFMpeg::DefaultSampleRate;
}

// The first of these formats that the codec lists; signed 16-bit when it lists none of them (or no list).
AVSampleFormat chooseSampleFormat(const AVCodec& codec)
{
    // Float comes first because encode receives float, then formats of falling precision, each
    // packed before planar. A codec that lists only 16-bit and 32-bit planar gets the 32-bit one.
    // The codec's list ends with AV_SAMPLE_FMT_NONE.
    static constexpr AVSampleFormat preferred[] = {
        AV_SAMPLE_FMT_FLT,  AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_DBL,  AV_SAMPLE_FMT_DBLP, AV_SAMPLE_FMT_S32,
        AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_S16,  AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_U8,   AV_SAMPLE_FMT_U8P};
    if (codec.sample_fmts != nullptr) {
        for (const AVSampleFormat format : preferred) {
            for (const AVSampleFormat* listed = codec.sample_fmts; *listed != AV_SAMPLE_FMT_NONE; ++listed) {
                if (*listed == format)
                    return format;
            }
        }
    }
    return AV_SAMPLE_FMT_S16;
}

// `format` must hold exactly one %s. snprintf cuts a longer result to 1,023 bytes and still
// terminates it, so strlen stays inside the buffer.
String formatted(const char* format, const char* text)
{
    char line[1024];
    std::snprintf(line, sizeof line, format, text);
    return String::fromUtf8(line, std::strlen(line));
}

} // namespace

FFMpeg::FFMpeg()
    : FileDecoder(String(""), nullptr)
{}

// close keeps the Encoding object, so the chosen rate can still be asked for after the file is
// finished.
int32_t FFMpeg::samplerate()
{
    return encoding_ != nullptr && encoding_->sampleRate > 0 ? encoding_->sampleRate : DefaultSampleRate;
}

// Keeps the first error text, since later failures usually follow from it, and marks the encoder
// failed so that encode refuses further input. It returns false so that callers can fail in one
// statement.
bool FFMpeg::failEncoding(const String& text)
{
    if (error_.isEmpty())
        error_ = text;
    if (encoding_ != nullptr)
        encoding_->failed = true;
    return false;
}

// Works through the steps in the order FFmpeg needs: container, codec, stream parameters, file,
// header. A failure returns at once and leaves what was built in encoding_, to be released by
// close, by the next open or by the destructor.
bool FFMpeg::open(const String& path)
{
    // An object can be opened again: the previous file is finished first, and only then is the
    // error text cleared for the new one.
    if (encoding_ != nullptr) {
        close();
        releaseEncoder();
    }
    error_ = String("");
    path_ = path;
    if (ffmpeg::functions() == nullptr)
        return failEncoding(String("FFmpeg could not be loaded to write: ") + path);
    encoding_ = std::make_unique<Encoding>();
    Encoding& e = *encoding_;
    // Set before anything can fail, so that close after a failed open gets past its first check
    // and releases the parts already made.
    e.open = true;
    const std::string name = path.c_str();
    FFMpegLibrary::Call call(library_);

    ff().avformat_alloc_output_context2(&e.output, nullptr, nullptr, name.c_str());
    if (e.output == nullptr) {
        std::printf("Could not deduce output format from file extension: using MPEG.\n");
        std::fflush(stdout);
        ff().avformat_alloc_output_context2(&e.output, nullptr, "mpeg", name.c_str());
    }
    if (e.output == nullptr)
        return failEncoding(String("Could not create an output for: ") + path);
    const AVOutputFormat* format = e.output->oformat;
    if (format->audio_codec == AV_CODEC_ID_NONE)
        return failEncoding(String("The output format has no audio codec: ") + path);

    const AVCodec* codec = ff().avcodec_find_encoder(format->audio_codec);
    if (codec == nullptr) {
        std::fprintf(stderr, "Could not find encoder for '%s'\n", ff().avcodec_get_name(format->audio_codec));
        return failEncoding(formatted("Could not find encoder for '%s'", ff().avcodec_get_name(format->audio_codec)));
    }
    e.stream = ff().avformat_new_stream(e.output, nullptr);
    e.codec = ff().avcodec_alloc_context3(codec);
    if (e.stream == nullptr || e.codec == nullptr) {
        std::fprintf(stderr, "Could not allocate stream\n");
        return failEncoding(String("Could not allocate stream"));
    }
    e.stream->id = static_cast<int>(e.output->nb_streams) - 1;

    const int rate = chooseSampleRate(*codec);
    const AVSampleFormat sampleFormat = chooseSampleFormat(*codec);
    e.codec->sample_fmt = sampleFormat;
    e.codec->bit_rate = EncoderBitRate;
    e.codec->sample_rate = rate;
    ff().av_channel_layout_default(&e.codec->ch_layout, EncoderChannels);
    // One tick is one frame at the codec's rate, which lets sendFrame use a plain frame count as
    // the timestamp.
    e.codec->time_base = AVRational{1, rate};
    // Some containers keep the codec's header once in the file header instead of in the packets.
    // The codec has to know this before it is opened.
    if ((format->flags & AVFMT_GLOBALHEADER) != 0)
        e.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (ff().avcodec_open2(e.codec, codec, nullptr) < 0)
        return failEncoding(formatted("Could not open encoder for '%s'", ff().avcodec_get_name(format->audio_codec)));
    // Copied only after the codec is open, because opening can fill in values the container needs,
    // such as the codec's header data.
    if (ff().avcodec_parameters_from_context(e.stream->codecpar, e.codec) < 0)
        return failEncoding(String("Could not allocate stream"));
    e.stream->time_base = e.codec->time_base;
    e.sampleRate = e.codec->sample_rate;

    const ffmpeg::FormatEntry entry = ffmpeg::formatEntry(sampleFormat);
    e.sampleFormat = SampleFormat(entry.code);
    e.bytesPerSample = entry.bytes;
    e.planar = entry.planar;
    // A codec with a fixed frame size must be given that many frames at a time; one that takes any
    // size, such as PCM, gets VariableFrameSize.
    const bool anySize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || e.codec->frame_size <= 0;
    e.frameSize = anySize ? VariableFrameSize : e.codec->frame_size;
    // With 10,000 stereo frames of 4-byte samples this is 80,000 bytes. The planar buffer has the
    // same size, because only the order of the samples differs.
    const auto frameBytes = static_cast<size_t>(e.frameSize) * EncoderChannels * e.bytesPerSample;
    e.frameBuffer.assign(frameBytes, 0);
    if (e.planar)
        e.planarBuffer.assign(frameBytes, 0);
    e.clipped.assign(static_cast<size_t>(e.frameSize) * EncoderChannels, 0.0f);
    e.frame = ff().av_frame_alloc();
    e.packet = ff().av_packet_alloc();
    if (e.frame == nullptr || e.packet == nullptr)
        return failEncoding(String("Could not allocate stream"));

    ff().av_dump_format(e.output, 0, name.c_str(), 1);
    // Some formats do no file output through pb and must not be given one. For the rest, the file
    // has to be open before the header is written.
    if ((format->flags & AVFMT_NOFILE) == 0) {
        const std::string url = "file:" + name;
        if (ff().avio_open(&e.output->pb, url.c_str(), AVIO_FLAG_WRITE) < 0)
            return failEncoding(String("Could not open the file: ") + path);
        e.fileOpen = true;
    }
    if (ff().avformat_write_header(e.output, nullptr) < 0)
        return failEncoding(String("Could not write the file header: ") + path);
    // close writes a trailer only when this is set, since av_write_trailer is valid only after a
    // successful header.
    e.headerWritten = true;
    return true;
}

// Collects input until a full codec frame is ready. With a frame size of 1,024, a call with 2,500
// frames sends two and keeps 452, which the next call tops up or close sends as the last frame.
bool FFMpeg::encode(const float* samples, int32_t byteCount)
{
    // Not open (never, or closed), or failed: nothing to do.
    if (encoding_ == nullptr || !encoding_->open || encoding_->failed || encoding_->codec == nullptr)
        return false;
    Encoding& e = *encoding_;
    if (samples == nullptr || byteCount <= 0)
        return true;
    // A stereo float frame is 8 bytes; a remainder smaller than that is dropped.
    int64_t left = byteCount / (EncoderChannels * static_cast<int32_t>(sizeof(float)));
    const int64_t frameBytes = static_cast<int64_t>(EncoderChannels) * e.bytesPerSample;
    while (left > 0) {
        const auto piece = static_cast<int32_t>(std::min<int64_t>(left, e.frameSize - e.framesFilled));
        // The caller's buffer stays as it is: the clipped samples go through a buffer of our own.
        float* clipped = e.clipped.data();
        for (int32_t i = 0; i < piece * EncoderChannels; ++i) {
            const float value = samples[i];
            // NaN is tested on its own because std::clamp would pass it through. The limit to
            // -1..1 keeps the conversion to integer formats within their range.
            clipped[i] = std::isnan(value) ? 0.0f : std::clamp(value, -1.0f, 1.0f);
        }
        e.source.assign(SampleFormat(PCM_FLOAT), reinterpret_cast<uint8_t*>(clipped),
                        piece * EncoderChannels * static_cast<int32_t>(sizeof(float)), EncoderChannels);
        // The target begins after the frames already collected, so a piece is added to an
        // unfinished frame without overwriting it.
        e.target.assign(e.sampleFormat, e.frameBuffer.data() + e.framesFilled * frameBytes,
                        static_cast<int32_t>(piece * frameBytes), EncoderChannels);
        e.source.copyTo(e.target);
        e.framesFilled += piece;
        samples += static_cast<int64_t>(piece) * EncoderChannels;
        left -= piece;
        if (e.framesFilled == e.frameSize && !sendFrame(e.framesFilled))
            return false;
    }
    return true;
}

// Hands the collected frames to the codec and writes out whatever packets that yields. A codec of
// fixed frame size accepts a short frame only as the last one, so `frames` may be below frameSize
// only when called from close.
bool FFMpeg::sendFrame(int32_t frames)
{
    Encoding& e = *encoding_;
    FFMpegLibrary::Call call(library_);
    const int bytes = frames * EncoderChannels * e.bytesPerSample;
    uint8_t* data = e.frameBuffer.data();
    if (e.planar) {
        // The planes are packed for `frames`, not for the full frame size: 452 frames of 4-byte
        // samples put the second channel at byte 1,808, where avcodec_fill_audio_frame expects it
        // with an alignment of 1.
        ffmpeg::deinterleave(data, e.planarBuffer.data(), frames, EncoderChannels, e.bytesPerSample);
        data = e.planarBuffer.data();
    }
    AVFrame* frame = e.frame;
    frame->nb_samples = frames;
    frame->format = e.codec->sample_fmt;
    frame->sample_rate = e.codec->sample_rate;
    int result = ff().av_channel_layout_copy(&frame->ch_layout, &e.codec->ch_layout);
    if (result >= 0)
        result = ff().avcodec_fill_audio_frame(frame, EncoderChannels, e.codec->sample_fmt, data, bytes, 1);
    if (result >= 0) {
        // The timestamp is the number of frames sent before this one: 0, 1,024, 2,048 and so on
        // for a frame size of 1,024.
        frame->pts = e.nextPts;
        result = ff().avcodec_send_frame(e.codec, frame);
    }
    // The frame only points at our buffer, and avcodec_send_frame copies data that is not
    // reference-counted, so the buffer can be cleared and refilled from here on. The unref resets
    // the frame's fields, which is why they are set again for each frame.
    ff().av_frame_unref(frame);
    e.nextPts += frames;
    e.framesFilled = 0;
    std::fill(e.frameBuffer.begin(), e.frameBuffer.end(), 0);
    if (result < 0)
        return failEncoding(String("Could not encode audio frame: ") + path_);
    return writePackets();
}

// Takes packets until the codec has no more. The call lock is entered again while sendFrame or
// close already holds it, so that lock must allow nesting on one thread.
bool FFMpeg::writePackets()
{
    Encoding& e = *encoding_;
    FFMpegLibrary::Call call(library_);
    for (;;) {
        const int received = ff().avcodec_receive_packet(e.codec, e.packet);
        // EAGAIN means the codec wants more input, and EOF that the flush begun by close is
        // complete; neither is a failure.
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return failEncoding(String("Could not encode audio frame: ") + path_);
        e.packet->stream_index = e.stream->index;
        // avformat_write_header may replace the stream's time base. With 1/90,000 in place of
        // 1/44,100, a timestamp of 1,024 becomes 2,090.
        ff().av_packet_rescale_ts(e.packet, e.codec->time_base, e.stream->time_base);
        const int written = ff().av_interleaved_write_frame(e.output, e.packet);
        ff().av_packet_unref(e.packet);
        if (written != 0)
            return failEncoding(String("Could not write audio frame: ") + path_);
    }
}

// The order matters: partial frame, codec flush, trailer, then the file. After a failure the first
// two are skipped, but a file with a header still gets its trailer and is closed.
bool FFMpeg::close()
{
    if (encoding_ == nullptr || !encoding_->open)
        return false;
    Encoding& e = *encoding_;
    // Cleared at the start, so a second close returns false and encode refuses input from here on.
    e.open = false;
    bool complete = !e.failed && e.headerWritten;
    if (complete && e.framesFilled > 0)
        complete = sendFrame(e.framesFilled);
    if (complete) {
        FFMpegLibrary::Call call(library_);
        // A null frame tells the codec that no more input follows, so it gives up the frames it
        // still buffers; writePackets then runs to the end of the stream.
        const int flushed = ff().avcodec_send_frame(e.codec, nullptr);
        complete = flushed >= 0 ? writePackets() : failEncoding(String("Could not encode audio frame: ") + path_);
    }
    {
        FFMpegLibrary::Call call(library_);
        if (e.headerWritten && ff().av_write_trailer(e.output) < 0)
            complete = failEncoding(String("Could not write the file trailer: ") + path_);
        e.headerWritten = false;
        // The result counts because buffered data is written out on closing, so a write error may
        // show only here.
        if (e.fileOpen && ff().avio_closep(&e.output->pb) < 0)
            complete = failEncoding(String("Could not write the file: ") + path_);
        e.fileOpen = false;
    }
    releaseEncoder();
    return complete;
}

// Can be called repeatedly: each resource is nulled or its flag cleared once released. The
// Encoding object itself stays until the next open or the destructor.
void FFMpeg::releaseEncoder()
{
    if (encoding_ == nullptr)
        return;
    Encoding& e = *encoding_;
    FFMpegLibrary::Call call(library_);
    // The file is closed before the output context is freed, as avformat_free_context does not
    // close pb.
    if (e.fileOpen && e.output != nullptr)
        ff().avio_closep(&e.output->pb);
    e.fileOpen = false;
    ff().avcodec_free_context(&e.codec);
    ff().av_frame_free(&e.frame);
    ff().av_packet_free(&e.packet);
    ff().avformat_free_context(e.output);
    // avformat_free_context takes its pointer by value and also frees the streams, so both
    // pointers are cleared by hand.
    e.output = nullptr;
    e.stream = nullptr;
    e.open = false;
}

} // namespace engine::decoder
