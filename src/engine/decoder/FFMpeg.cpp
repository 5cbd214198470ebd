// The decoding half of FFMpeg: opening a file, decoding it whole into the shared store, serving reads from memory.
#include "engine/decoder/FFMpeg.h"

#include "engine/decoder/DecoderNotification.h"
#include "engine/decoder/FFMpegEncoding.h"
#include "engine/decoder/FFMpegFunctions.h"
#include "engine/decoder/FFMpegMemoryStorage.h"
#include "engine/decoder/FFMpegSampleFormats.h"
#include "os/file/FileFunctions.h"
#include "os/file/LogFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace engine::decoder
{

using ffmpeg::ff;

namespace
{

// A missing key, or an entry without a value, gives an empty string, so callers need no null
// check. The key is matched without regard to case, as av_dict_get does with no flags set.
String textOf(const AVDictionary* metadata, const char* key)
{
    const AVDictionaryEntry* entry = ff().av_dict_get(metadata, key, nullptr, 0);
    if (entry == nullptr || entry->value == nullptr)
        return String("");
    return String::fromUtf8(entry->value, std::strlen(entry->value));
}

} // namespace

// All the decoding work happens here: openForDecoding probes the file, then fills the memory
// block, so a constructed object is either ready to read or has failed. A failure leaves the
// object alive with its text in error_, and readStream then returns 0.
FFMpeg::FFMpeg(const String& path, DecoderNotification* listener)
    : FileDecoder(path, listener)
{
    openForDecoding();
}

FFMpeg::~FFMpeg()
{
    // An encoder still open is finished first, so its pending frames and the trailer reach the
    // file. releaseEncoder follows because close returns early, releasing nothing, when the
    // encoder is no longer open.
    if (encoding_ != nullptr) {
        close();
        releaseEncoder();
    }
    {
        // After a successful load the decoder is already closed and this second pass finds null
        // pointers. It matters after a failed probe, which leaves whatever it had created for this
        // call to free.
        FFMpegLibrary::Call call(library_);
        closeDecoder();
    }
    if (memory_ != nullptr)
        FFMpegMemoryStorage::instance()->release(memory_);
    memory_ = nullptr;
}

void FFMpeg::failDecoding(const char* text)
{
    error_ = String(text) + path_;
}

void FFMpeg::openForDecoding()
{
    const String extension = os::file::getExtension(path_);
    const bool smallBlocks = extension == String("flac") || extension == String("ogg") || extension == String("wav");
    // This sets only the size of the pieces readStream copies from memory; the whole-file decode
    // goes by MemoryPieceFrames instead.
    blockFrames_ = smallBlocks ? 4096 : 8192;
    if (ffmpeg::functions() == nullptr) {
        failDecoding("FFMpeg could not be loaded to open the file: ");
        return;
    }

    FFMpegMemoryStorage* store = FFMpegMemoryStorage::instance();
    bool probed = false;
    {
        // Decoders probe their files one at a time; the whole-file decode below runs outside this lock, so a long
        // file never holds up the opening of others.
        os::thread::ScopedCriticalSection construction(store->constructionLock());
        // The construction lock is taken before the call lock, and both end with this scope.
        // loadIntoMemory must stay outside it, since it takes the call lock itself and can run for
        // the length of a whole decode.
        FFMpegLibrary::Call call(library_);
        probed = probe();
    }
    if (probed)
        loadIntoMemory();
}

// Sets up everything decodeFrame needs and publishes the stream's properties last, so a false
// return leaves the stream without length or callback. Failure paths free little themselves: what
// was allocated stays in the members until closeDecoder runs.
bool FFMpeg::probe()
{
    scratch_ = static_cast<uint8_t*>(ff().av_malloc(ScratchBytes));
    packet_ = ff().av_packet_alloc();
    frame_ = ff().av_frame_alloc();
    if (scratch_ == nullptr || packet_ == nullptr || frame_ == nullptr) {
        failDecoding("FFMpeg could not reserve memory for the file: ");
        return false;
    }
    scratchBytes_ = ScratchBytes;

    // Always a local file: a name is never taken for a network address, and a file that refers to others (a
    // playlist) reaches nothing but local files.
    AVDictionary* options = nullptr;
    ff().av_dict_set(&options, "protocol_whitelist", "file", 0);
    const String url = String("file:") + path_;
    const int opened = ff().avformat_open_input(&input_, url.c_str(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed
    // whether or not the open succeeded.
    ff().av_dict_free(&options);
    if (opened < 0) {
        input_ = nullptr;
        failDecoding("FFMpeg could not open the file: ");
        return false;
    }
    tags_.artist = textOf(input_->metadata, "artist");
    tags_.title = textOf(input_->metadata, "title");

    if (ff().avformat_find_stream_info(input_, nullptr) < 0) {
        error_ = String("FFMpeg could not find stream information");
        ff().avformat_close_input(&input_);
        return false;
    }
    // The first audio stream wins; packets of other streams are dropped later in decodeFrame. With
    // no audio stream totalFrames_ stays 0, and the size check below refuses the file.
    for (unsigned i = 0; i < input_->nb_streams; ++i) {
        if (input_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            audioIndex_ = static_cast<int32_t>(i);
            break;
        }
    }
    debugMessage("", "FFMpeg decoder didn't find a video stream");
    if (audioIndex_ < 0)
        debugMessage("", "FFMpeg decoder didn't find a audio stream");

    if (audioIndex_ >= 0) {
        const AVStream* audio = input_->streams[audioIndex_];
        const AVCodec* codec = ff().avcodec_find_decoder(audio->codecpar->codec_id);
        if (codec == nullptr) {
            failDecoding("FFMpeg decoder codec not found: ");
            return false;
        }
        audioCodec_ = ff().avcodec_alloc_context3(codec);
        if (audioCodec_ == nullptr || ff().avcodec_parameters_to_context(audioCodec_, audio->codecpar) < 0) {
            failDecoding("FFMpeg decoder could not open audio codec: ");
            return false;
        }
        // This has to be set before avcodec_open2: libavcodec needs the packets' time base to
        // interpret their timestamps, also when it trims samples.
        audioCodec_->pkt_timebase = audio->time_base;
        if (ff().avcodec_open2(audioCodec_, codec, nullptr) < 0) {
            failDecoding("FFMpeg decoder could not open audio codec: ");
            return false;
        }
        // Rate, channels and format are read from the codec context after opening, because a codec
        // may settle them only then.
        sampleRate_ = audioCodec_->sample_rate;
        channels_ = audioCodec_->ch_layout.nb_channels;
        const ffmpeg::FormatEntry entry = ffmpeg::formatEntry(audioCodec_->sample_fmt);
        bytesPerSample_ = entry.bytes;
        planar_ = entry.planar;
        // A sourceFormat_ of -1 matches no frame's format, so convertFrame sends every frame of an
        // unlisted format through the converter, with packedFormat_ as its target.
        sourceFormat_ = entry.known ? audioCodec_->sample_fmt : -1;
        packedFormat_ = entry.known ? ff().av_get_packed_sample_fmt(audioCodec_->sample_fmt) : AV_SAMPLE_FMT_S16;
        stream_.setSampleFormat(SampleFormat(entry.code));

        const AVRational base = audio->time_base;
        // The estimate turns the container's duration into frames, rounded down: 5,000 ticks of
        // 1/1000 s at 44,100 Hz give 5,000 x 44,100 / 1,000 = 220,500 frames. An unknown duration
        // leaves it at 0, which is refused below.
        if (audio->duration != AV_NOPTS_VALUE && audio->duration > 0 && sampleRate_ > 0 && base.num > 0 && base.den > 0)
            totalFrames_ = std::max<int64_t>(
                0, ff().av_rescale_rnd(audio->duration, sampleRate_ * base.num, base.den, AV_ROUND_DOWN));
    }

    if (totalFrames_ <= 0) {
        failDecoding("FFMpeg file size 0: ");
        return false;
    }
    if (channels_ <= 0) {
        failDecoding("FFMpeg file channels 0: ");
        return false;
    }
    stream_.setSampleRate(static_cast<int32_t>(sampleRate_));
    stream_.setReadStart(0);
    stream_.setLength(totalFrames_);
    stream_.setDuration(totalFrames_);
    stream_.setChannels(static_cast<int32_t>(channels_));
    // Reads can arrive through the callback from here on, but readStream answers 0 until
    // loadIntoMemory sets inMemory_.
    stream_.setStreamCallback(this);
    return true;
}

// Gets the file's block from the store and fills it unless another decoder already has. For 3 s of
// 16-bit stereo at 44,100 Hz the estimate is 132,300 frames, the capacity 176,400 frames and the
// block 705,600 bytes. The first piece asks for 102,400 frames, the second for the remaining
// 74,000; it gets 29,900, and being short it ends the loop.
void FFMpeg::loadIntoMemory()
{
    const int64_t frameBytes = channels_ * bytesPerSample_;
    blockBuffer_.assign(static_cast<size_t>(blockFrames_ * frameBytes), 0);
    // The decode runs to the end of the data, as far as a second past the container's duration: that duration may be
    // rounded (to the millisecond in MP4), and the codec's last frame ends past it. What the codec's priming and
    // padding take, libavcodec drops where the container marks it; the rest is the file's audio.
    const int64_t headroom = std::max<int64_t>(sampleRate_, 0);
    // A size that does not fit 64 bits, or the machine's memory, is refused like a failed allocation.
    const bool fits = totalFrames_ <= std::numeric_limits<int64_t>::max() / frameBytes - headroom;
    // The division in the check above keeps this sum, and the product on the next line, within 64
    // bits. When the size does not fit, capacity is 0 and the store is not asked.
    const int64_t capacity = fits ? totalFrames_ + headroom : 0;
    memoryBytes_ = capacity * frameBytes;

    FFMpegMemoryStorage* store = FFMpegMemoryStorage::instance();
    bool shared = false;
    uint8_t* block = fits ? store->acquire(memoryBytes_, path_, shared) : nullptr;
    if (block == nullptr) {
        failDecoding("FFMpeg could not reserve memory for the file: ");
        FFMpegLibrary::Call call(library_);
        closeDecoder();
        return;
    }
    memory_ = block;
    sharedMemory_ = shared;

    // A shared block already holds the decoded samples, so the frame count recorded with it
    // replaces the container's estimate, and this object's codec is closed below without decoding
    // anything.
    if (shared) {
        framesInMemory_ = store->frames(block);
        totalFrames_ = framesInMemory_;
        stream_.setLength(framesInMemory_);
        stream_.setDuration(framesInMemory_);
    } else {
        int64_t decoded = 0;
        while (decoded < capacity) {
            const int64_t piece = std::min<int64_t>(MemoryPieceFrames, capacity - decoded);
            const int64_t got = decodeInto(block + decoded * frameBytes, piece * frameBytes, decoded);
            decoded += got;
            if (got < piece)
                break;
        }
        // The count must be the frames really decoded, not the capacity: a later decoder sharing
        // the block takes its length from it.
        store->markComplete(block, decoded);
        framesInMemory_ = decoded;
    }
    // This switches decodeInto from FFmpeg to the block. It comes after the decode loop, which
    // needs the FFmpeg path.
    inMemory_ = true;
    {
        // From here on every read is served from memory.
        FFMpegLibrary::Call call(library_);
        closeDecoder();
    }
    if (framesInMemory_ <= 0)
        failDecoding("FFMpeg file size 0: ");
}

// Returns the frames delivered, which may be fewer than asked for. The FFmpeg path accepts a start
// equal to totalFrames_, so decoding can go on past the estimate; each call that passes it raises
// totalFrames_, which keeps the next start in range.
int64_t FFMpeg::decodeInto(uint8_t* destination, int64_t byteCount, int64_t start)
{
    const int64_t frameBytes = channels_ * bytesPerSample_;
    if (frameBytes <= 0 || start < 0)
        return 0;
    const int64_t wanted = byteCount / frameBytes;
    if (totalFrames_ < start || wanted <= 0)
        return 0;

    if (inMemory_) {
        if (start + wanted <= framesInMemory_) {
            std::memcpy(destination, memory_ + start * frameBytes, static_cast<size_t>(wanted * frameBytes));
            return wanted;
        }
        // A read that crosses the end copies only the frames that exist and leaves the rest of the
        // destination untouched; the caller must go by the returned count.
        if (start < framesInMemory_) {
            const int64_t frames = framesInMemory_ - start;
            std::memcpy(destination, memory_ + start * frameBytes, static_cast<size_t>(frames * frameBytes));
            return frames;
        }
        std::memset(destination, 0, static_cast<size_t>(wanted * frameBytes));
        return 0;
    }

    // The file is decoded once, front to back, while opening: each call continues where the previous one ended.
    if (input_ == nullptr || audioCodec_ == nullptr || start != decodePosition_)
        return 0;
    FFMpegLibrary::Call call(library_);
    int64_t delivered = 0;
    // Frames left from the last call come first. If they do not fill the request they are all used
    // up, so decodeFrame may then overwrite the scratch buffer.
    if (pendingFrames_ > 0) {
        const int64_t take = std::min(pendingFrames_, wanted);
        std::memcpy(destination, scratch_ + pendingOffset_ * frameBytes, static_cast<size_t>(take * frameBytes));
        pendingOffset_ += take;
        pendingFrames_ -= take;
        delivered = take;
    }
    while (delivered < wanted) {
        const int64_t frames = decodeFrame();
        if (frames < 0) {
            endOfData(delivered);
            break;
        }
        // A frame without samples is not the end of the data; only a negative result is.
        if (frames == 0)
            continue;
        const int64_t take = std::min(frames, wanted - delivered);
        std::memcpy(destination + delivered * frameBytes, scratch_, static_cast<size_t>(take * frameBytes));
        delivered += take;
        // The unused tail stays in the scratch buffer for the next call. With 1,152-frame codec
        // frames, a piece of 102,400 takes 88 whole ones (101,376) and 1,024 of the next, leaving
        // 128 pending at offset 1,024.
        pendingOffset_ = take;
        pendingFrames_ = frames - take;
    }
    decodePosition_ += delivered;
    // The decode has outrun the estimate, so length and duration grow with it. After endOfData the
    // two values are equal and nothing more is announced.
    if (decodePosition_ > totalFrames_) {
        totalFrames_ = decodePosition_;
        setLength(totalFrames_);
    }
    return delivered;
}

int64_t FFMpeg::decodeFrame()
{
    // Each round asks for a frame before feeding a packet, because one packet may yield several
    // frames or none. Feeding only once the codec has nothing to give also leaves it room for the
    // next packet.
    for (;;) {
        const int received = ff().avcodec_receive_frame(audioCodec_, frame_);
        if (received == 0) {
            const int64_t frames = convertFrame(*frame_);
            ff().av_frame_unref(frame_);
            return frames;
        }
        // After the end of the data the codec hands out what it buffered, then the end.
        if (received == AVERROR_EOF || draining_)
            return -1;
        // EAGAIN, or a packet the codec could not decode (dropped): feed the next packet.
        if (ff().av_read_frame(input_, packet_) < 0) {
            // A read error and the end of the file are handled alike. The null packet starts the
            // codec's flush, and the flag makes any later result other than a frame end the
            // decode, so the loop cannot spin.
            draining_ = true;
            ff().avcodec_send_packet(audioCodec_, nullptr);
            continue;
        }
        if (packet_->stream_index == audioIndex_)
            ff().avcodec_send_packet(audioCodec_, packet_); // a packet the codec refuses is skipped
        // av_read_frame hands over a reference to the packet's data, which must be dropped for
        // packets of other streams too.
        ff().av_packet_unref(packet_);
    }
}

// Leaves the frame's samples interleaved at the start of the scratch buffer. A frame that cannot
// be held or converted returns 0, and decodeInto simply goes on to the next one.
int64_t FFMpeg::convertFrame(const AVFrame& frame)
{
    const int64_t frames = frame.nb_samples;
    const int64_t frameBytes = channels_ * bytesPerSample_;
    if (frames <= 0)
        return 0;
    const int64_t bytes = frames * frameBytes;
    if (bytes > scratchBytes_) {
        // The result goes through a local pointer because a failed av_realloc leaves the old
        // buffer allocated; scratch_ must keep it so that closeDecoder can free it.
        auto* grown = static_cast<uint8_t*>(ff().av_realloc(scratch_, static_cast<size_t>(bytes)));
        if (grown == nullptr)
            return 0;
        scratch_ = grown;
        scratchBytes_ = bytes;
    }
    // Planar data is read through extended_data, which covers every channel, while data has only a
    // fixed number of entries. Packed samples all lie in the first plane.
    if (frame.format == sourceFormat_ && frame.ch_layout.nb_channels == channels_) {
        if (planar_)
            ffmpeg::interleave(frame.extended_data, scratch_, frames, static_cast<int32_t>(channels_), bytesPerSample_);
        else
            std::memcpy(scratch_, frame.data[0], static_cast<size_t>(bytes));
        return frames;
    }

    // A format without a code of its own, or a frame unlike the stream: converted to the stream's interleaved
    // format and channel count, at the same rate.
    if (converter_ == nullptr || converterFormat_ != frame.format ||
        converterChannels_ != frame.ch_layout.nb_channels) {
        // The converter fits just one input format and channel count, so a change of either builds
        // a new one. swr_free also nulls the pointer, which is how a failed set-up is recognised
        // below.
        ff().swr_free(&converter_);
        AVChannelLayout in{};
        AVChannelLayout out{};
        if (frame.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            ff().av_channel_layout_default(&in, frame.ch_layout.nb_channels);
        else
            ff().av_channel_layout_copy(&in, &frame.ch_layout);
        ff().av_channel_layout_default(&out, static_cast<int>(channels_));
        const int rate = static_cast<int>(sampleRate_);
        if (ff().swr_alloc_set_opts2(&converter_, &out, static_cast<AVSampleFormat>(packedFormat_), rate, &in,
                                     static_cast<AVSampleFormat>(frame.format), rate, 0, nullptr) < 0 ||
            ff().swr_init(converter_) < 0)
            ff().swr_free(&converter_);
        ff().av_channel_layout_uninit(&in);
        ff().av_channel_layout_uninit(&out);
        if (converter_ == nullptr)
            return 0;
        converterFormat_ = frame.format;
        converterChannels_ = frame.ch_layout.nb_channels;
    }
    // The target format is packed, so one output pointer serves all channels. Input and output
    // rates are equal, so the room for `frames` frames made above is enough.
    uint8_t* out[1] = {scratch_};
    const int converted = ff().swr_convert(converter_, out, static_cast<int>(frames),
                                           const_cast<const uint8_t**>(frame.extended_data), static_cast<int>(frames));
    return converted > 0 ? std::min<int64_t>(converted, frames) : 0;
}

// Called before decodePosition_ takes in the current request, hence the sum: at position 102,400
// with 29,900 frames delivered the real length is 132,300. The listener is told only if that
// differs from the published length.
void FFMpeg::endOfData(int64_t frames)
{
    totalFrames_ = decodePosition_ + frames;
    if (totalFrames_ != stream_.length())
        setLength(totalFrames_);
}

void FFMpeg::setLength(int64_t frames)
{
    lengthCorrected_ = true;
    // The stream is updated before each call to the listener, so a listener that looks at the
    // stream finds the new value. While the file is decoded these calls arrive with the object's
    // call lock held.
    stream_.setLength(frames);
    if (listener_ != nullptr)
        listener_->lengthChanged(frames);
    stream_.setDuration(frames);
    if (listener_ != nullptr)
        listener_->durationChanged(frames);
}

// Safe to repeat: the FFmpeg free functions used here null the pointers they are given. av_free
// does not, so scratch_ is cleared by hand. The caller holds the call lock.
void FFMpeg::closeDecoder()
{
    // Without FFmpeg nothing was opened.
    if (ffmpeg::functions() == nullptr)
        return;
    ff().swr_free(&converter_);
    ff().avcodec_free_context(&audioCodec_);
    ff().avformat_close_input(&input_);
    ff().av_packet_free(&packet_);
    ff().av_frame_free(&frame_);
    ff().av_free(scratch_);
    scratch_ = nullptr;
    scratchBytes_ = 0;
    pendingFrames_ = 0;
}

// Copies through blockBuffer_ in blocks aligned to blockFrames_. With 4,096-frame blocks, a read
// of 5,000 frames at position 10,000 starts in the block at 8,192 with offset 1,808, takes 2,288
// frames there and the other 2,712 from the block at 12,288. The buffer belongs to the object, so
// two reads must not overlap in time.
int32_t FFMpeg::readStream(void* destination, int32_t byteCount, int64_t position)
{
    const int64_t frameBytes = channels_ * bytesPerSample_;
    if (!inMemory_ || destination == nullptr || position < 0 || frameBytes <= 0)
        return 0;
    // Bytes beyond the last whole frame are ignored.
    const int64_t wanted = byteCount / frameBytes;
    const int64_t blockFrames = blockFrames_;
    int64_t blockStart = position / blockFrames * blockFrames;
    int64_t offset = position - blockStart;
    auto* out = static_cast<uint8_t*>(destination);
    uint8_t* block = blockBuffer_.data();
    int64_t copied = 0;
    while (copied < wanted) {
        const int64_t given = decodeInto(block, blockFrames * frameBytes, blockStart);
        // Stops when the block ends at or before the wanted offset, that is, when the position
        // lies at or past the end of the file.
        if (given < 1 || given <= offset)
            break;
        const int64_t take = std::min(given - offset, wanted - copied);
        std::memcpy(out + copied * frameBytes, block + offset * frameBytes, static_cast<size_t>(take * frameBytes));
        copied += take;
        blockStart += blockFrames;
        // After a short block (the end) the next block gives nothing beyond this offset, which ends the loop.
        offset = given < blockFrames ? given : 0;
    }
    return static_cast<int32_t>(copied);
}

} // namespace engine::decoder
