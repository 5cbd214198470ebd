#pragma once

#include "base/primitives/String.h"
#include "engine/SampleFormat.h"

#include <cstdint>

namespace engine::cache
{

// An analysis generator: consumes a track's decoded audio while the cache decodes it and fills one block of the
// track's track-data file ("BEAT" or "WAVE").
//
// Call order (the cache item): init once -> process any number of times, in order of position, while needsData() is
// true -> finish once when the whole track was delivered; reset, then process and finish again, to analyse the track
// again. name/flags any time.
//
// Threads: init, process and finish run on the thread that feeds the cache item (a cache worker or an analysis
// worker), under the item's generator list lock; reset under that lock while no analysis runs (the thread that asks
// for the new analysis); never on the audio thread.
class GeneratorIf
{
  public:
    virtual ~GeneratorIf() = default;

    // The stream the generator will receive: announced length in frames, channels, the chunks' format (PCM_FLOAT)
    // and the sample rate.
    virtual void init(int64_t lengthFrames, int32_t channels, engine::SampleFormat format, int32_t samplerate) = 0;
    // The type of the block it fills: "BEAT" or "WAVE".
    [[nodiscard]] virtual String name() const = 0;
    virtual void setName(const String& name) = 0;
    // True while the generator still wants audio.
    [[nodiscard]] virtual bool needsData() const = 0;
    // The first frame from which it still needs audio.
    [[nodiscard]] virtual int64_t nextNeededPosition() const = 0;
    // All audio was delivered: complete the block.
    virtual void finish() = 0;
    // One decoded chunk: `bytes` bytes of interleaved PCM_FLOAT that start at byte `positionBytes` of the stream.
    virtual void process(const float* buffer, int32_t bytes, int64_t positionBytes) = 0;
    [[nodiscard]] virtual int32_t flags() const = 0;
    // The cache item sets 1 on a generator whose block came from the file.
    virtual void setFlags(int32_t flags) = 0;
    // Forget what was analysed and start again from the first chunk (the cache item analyses a track again this
    // way); a generator without such state ignores it.
    virtual void reset() {}
};

} // namespace engine::cache
