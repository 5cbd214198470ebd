/*
 * Plays interleaved frames through an ALSA PCM and lists the PCMs the system offers. open()
 * negotiates the format and sizes, start() begins playing over a period of silence, and write()
 * then adds frames while queuedFrames() tells how many are still waiting. An underrun or suspend
 * shows up as a negative result in either of those two, which call recover() and then try once
 * more. written_ counts the accepted frames, silence included, and playedFrames() subtracts the
 * queue from it.
 */
#include "platform/audio/AlsaOutput.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform::audio
{

namespace
{

// S24_3LE packs a sample into 3 bytes, while S24_LE keeps it in the low 3 bytes of 4; mixing them
// up would shift each following sample.
snd_pcm_format_t alsaFormat(PcmEncoding encoding)
{
    switch (encoding) {
    case PcmEncoding::S16:
        return SND_PCM_FORMAT_S16_LE;
    case PcmEncoding::S24Packed:
        return SND_PCM_FORMAT_S24_3LE;
    case PcmEncoding::S24In32:
        return SND_PCM_FORMAT_S24_LE;
    case PcmEncoding::S32:
        return SND_PCM_FORMAT_S32_LE;
    case PcmEncoding::Float32:
        return SND_PCM_FORMAT_FLOAT_LE;
    }
    return SND_PCM_FORMAT_UNKNOWN;
}

void silentErrorHandler(const char*, int, const char*, int, const char*, ...)
{
}

// ALSA's library prints its own diagnostics to stderr; failures are reported through our results instead.
void quietAlsa()
{
    // The handler belongs to the whole library, so it is installed once, by whichever comes first:
    // an AlsaOutput or a call of devices().
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&silentErrorHandler); });
}

} // namespace

AlsaOutput::AlsaOutput(std::string pcmName)
    : name_(std::move(pcmName))
{
    quietAlsa();
}

AlsaOutput::~AlsaOutput()
{
    close();
}

int AlsaOutput::maxChannels(PcmEncoding encoding, int sampleRate)
{
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return 0;
    snd_pcm_hw_params_t* params = nullptr;
    snd_pcm_hw_params_alloca(&params);
    int result = 0;
    // Each call narrows the same set of possible configurations, so the maximum read below holds
    // for this format and exact rate, not for the device in general. A refusal leaves the result
    // at 0.
    if (snd_pcm_hw_params_any(pcm, params) >= 0 &&
        snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
        snd_pcm_hw_params_set_format(pcm, params, alsaFormat(encoding)) >= 0 &&
        snd_pcm_hw_params_set_rate(pcm, params, static_cast<unsigned>(sampleRate), 0) >= 0) {
        unsigned maximum = 0;
        if (snd_pcm_hw_params_get_channels_max(params, &maximum) >= 0)
            result = maximum > 32 ? 32 : static_cast<int>(maximum);
    }
    snd_pcm_close(pcm);
    return result;
}

bool AlsaOutput::open(const OutputConfig& config)
{
    // An open stream is kept as it is; a different config takes effect only after close().
    if (pcm_ != nullptr)
        return true;
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, name_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return false;

    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_uframes_t buffer = static_cast<snd_pcm_uframes_t>(config.bufferFrames);
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(config.periodFrames);
    bool ok = snd_pcm_hw_params_any(pcm, hw) >= 0 &&
              snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
              snd_pcm_hw_params_set_format(pcm, hw, alsaFormat(config.encoding)) >= 0 &&
              snd_pcm_hw_params_set_channels(pcm, hw, static_cast<unsigned>(config.channels)) >= 0 &&
              snd_pcm_hw_params_set_rate(pcm, hw, static_cast<unsigned>(config.sampleRate), 0) >= 0;
    if (ok) {
        // Sizes are wishes: take what the device grants.
        snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
        // The buffer size is settled first, so the period is chosen from what that size still
        // allows.
        snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr);
        ok = snd_pcm_hw_params(pcm, hw) >= 0;
    }
    if (ok) {
        // Reads back the installed sizes, because the start threshold and the arithmetic in
        // queuedFrames() depend on the real ring size.
        snd_pcm_hw_params_get_buffer_size(hw, &buffer);
        snd_pcm_hw_params_get_period_size(hw, &period, nullptr);
        // With a granted ring of 4096 frames the start threshold below is 8192, more than can be
        // queued, so writing alone cannot start the stream.
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        // Started explicitly by start(); never stopped by ALSA on its own except by an underrun.
        ok = snd_pcm_sw_params_current(pcm, sw) >= 0 &&
             snd_pcm_sw_params_set_start_threshold(pcm, sw, buffer * 2) >= 0 &&
             snd_pcm_sw_params_set_avail_min(pcm, sw, period) >= 0 && snd_pcm_sw_params(pcm, sw) >= 0;
    }
    if (!ok) {
        snd_pcm_close(pcm);
        return false;
    }
    // The members change only from here on, so a failed open leaves the object closed.
    pcm_ = pcm;
    config_ = config;
    // The ring size is replaced by the granted one, but periodFrames keeps the requested value.
    // restart() writes that many frames from silence_, so the two must stay in step.
    config_.bufferFrames = static_cast<int>(buffer);
    // Zero bytes are silence in the signed integer and the float encodings alike.
    silence_.assign(static_cast<size_t>(config.periodFrames) * config_.frameBytes(), 0);
    playing_ = false;
    written_ = 0;
    return true;
}

void AlsaOutput::close()
{
    if (pcm_ == nullptr)
        return;
    snd_pcm_drop(pcm_);
    snd_pcm_close(pcm_);
    pcm_ = nullptr;
    playing_ = false;
}

bool AlsaOutput::restart()
{
    if (snd_pcm_prepare(pcm_) < 0)
        return false;
    // One period of silence in front, so the stream does not run dry before the first real period arrives.
    const snd_pcm_sframes_t put = snd_pcm_writei(pcm_, silence_.data(), static_cast<snd_pcm_uframes_t>(config_.periodFrames));
    // The silence counts as written because ALSA counts it as queued too. With 256 silent frames
    // and nothing played yet, playedFrames() gives 256 - 256 = 0; without this it would be
    // negative.
    if (put > 0)
        written_ += put;
    return snd_pcm_start(pcm_) >= 0;
}

bool AlsaOutput::start()
{
    if (pcm_ == nullptr)
        return false;
    if (playing_)
        return true;
    written_ = 0;
    playing_ = restart();
    return playing_;
}

void AlsaOutput::stop()
{
    if (pcm_ == nullptr || !playing_)
        return;
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
    playing_ = false;
}

void AlsaOutput::clear()
{
    if (pcm_ == nullptr)
        return;
    snd_pcm_drop(pcm_);
    // The drop has emptied the ring, so a playing stream has to be started again over silence. If
    // that is refused, the stream counts as stopped.
    if (playing_)
        playing_ = restart();
    else
        snd_pcm_prepare(pcm_);
}

bool AlsaOutput::recover(long error)
{
    // -EPIPE reports an underrun and -ESTRPIPE a suspended stream. Other errors are not recovered
    // here, and the caller gets false.
    if (error == -EPIPE || error == -ESTRPIPE) {
        underruns_.fetch_add(1, std::memory_order_relaxed);
        if (error == -ESTRPIPE) {
            // Suspended: try to resume in place, else start over.
            if (snd_pcm_resume(pcm_) == 0)
                return true;
        }
        // The ring's stale contents are dropped by prepare: they are not played again.
        snd_pcm_drop(pcm_);
        return restart();
    }
    return false;
}

bool AlsaOutput::queuedFrames(int64_t& frames)
{
    frames = 0;
    if (pcm_ == nullptr || !playing_)
        return false;
    snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);
    if (avail < 0) {
        if (!recover(avail))
            return false;
        // Asked again because avail still holds the error code.
        avail = snd_pcm_avail(pcm_);
        if (avail < 0)
            return false;
    }
    // ALSA reports free space, so a ring of 4096 frames with 3072 free has 1024 queued. More free
    // space than the ring holds counts as an empty queue.
    const int64_t queued = static_cast<int64_t>(config_.bufferFrames) - avail;
    frames = queued > 0 ? queued : 0;
    return true;
}

int64_t AlsaOutput::playedFrames()
{
    int64_t queued = 0;
    // An unreadable position also gives 0, so 0 does not prove that nothing was played. The queue
    // is read before written_ is used, since a recovery inside this call can raise written_.
    if (!queuedFrames(queued))
        return 0;
    return written_ - queued;
}

int64_t AlsaOutput::write(const void* data, int64_t frames)
{
    if (pcm_ == nullptr || !playing_ || frames <= 0)
        return 0;
    snd_pcm_sframes_t put = snd_pcm_writei(pcm_, data, static_cast<snd_pcm_uframes_t>(frames));
    // A full ring is a normal answer on a non-blocking PCM and needs no recovery.
    if (put == -EAGAIN)
        return 0;
    if (put < 0) {
        if (!recover(put))
            return 0;
        // Offers the same frames once more, since the failed call took none of them. The ring may
        // accept fewer than asked; the rest stays with the caller.
        put = snd_pcm_writei(pcm_, data, static_cast<snd_pcm_uframes_t>(frames));
        if (put < 0)
            return 0;
    }
    written_ += put;
    return put;
}

std::vector<OutputDeviceInfo> AlsaBackend::devices()
{
    quietAlsa();
    std::vector<OutputDeviceInfo> out;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0)
        return out;
    for (void** hint = hints; *hint != nullptr; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* description = snd_device_name_get_hint(*hint, "DESC");
        char* direction = snd_device_name_get_hint(*hint, "IOID");
        // ALSA gives no IOID for a PCM that works in both directions, so a missing one counts as
        // playback.
        const bool playback = direction == nullptr || std::strcmp(direction, "Output") == 0;
        if (name != nullptr && playback) {
            // ALSA descriptions can span several lines, which are joined with spaces below. The
            // name stands in for a missing description.
            std::string text = description != nullptr ? description : name;
            for (char& c : text) {
                if (c == '\n')
                    c = ' ';
            }
            OutputDeviceInfo info{name, text};
            if (info.id == "default")
                out.insert(out.begin(), info);
            else
                out.push_back(info);
        }
        // The hint strings are allocated for the caller, so they are freed for skipped entries
        // too; free() accepts the null ones.
        free(name);
        free(description);
        free(direction);
    }
    snd_device_name_free_hint(hints);
    return out;
}

std::unique_ptr<BufferedOutputIf> AlsaBackend::create(const OutputDeviceInfo& device)
{
    return std::make_unique<AlsaOutput>(device.id);
}

} // namespace platform::audio
