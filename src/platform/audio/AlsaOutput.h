#pragma once

#include "platform/audio/BufferedOutputIf.h"

#include <atomic>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

namespace platform::audio
{

// A buffered output over an ALSA PCM ("default" reaches PipeWire / PulseAudio), opened non-blocking with interleaved
// access. The ring is ALSA's own buffer; queued frames are what ALSA reports as not yet played.
class AlsaOutput : public BufferedOutputIf
{
public:
    explicit AlsaOutput(std::string pcmName);
    ~AlsaOutput() override;
    AlsaOutput(const AlsaOutput&) = delete;
    AlsaOutput& operator=(const AlsaOutput&) = delete;

    int maxChannels(PcmEncoding encoding, int sampleRate) override;
    bool open(const OutputConfig& config) override;
    void close() override;
    bool isOpen() const override { return pcm_ != nullptr; }
    bool start() override;
    void stop() override;
    void clear() override;
    bool queuedFrames(int64_t& frames) override;
    int64_t playedFrames() override;
    int64_t write(const void* data, int64_t frames) override;
    uint64_t underrunCount() const override { return underruns_.load(std::memory_order_relaxed); }
    const OutputConfig& config() const override { return config_; }

private:
    // Counts an underrun (or a suspend) and makes the stream play again from an empty ring.
    bool recover(long error);
    bool restart();

    std::string name_;
    snd_pcm_t* pcm_ = nullptr;
    OutputConfig config_;
    bool playing_ = false;
    int64_t written_ = 0; // frames accepted since start
    std::vector<unsigned char> silence_; // one period, sized at open
    std::atomic<uint64_t> underruns_{0};
};

// The PCMs the system offers for playback, "default" first; "ALSA: " is not part of the descriptions.
class AlsaBackend : public OutputBackendIf
{
public:
    std::vector<OutputDeviceInfo> devices() override;
    std::unique_ptr<BufferedOutputIf> create(const OutputDeviceInfo& device) override;
};

} // namespace platform::audio
