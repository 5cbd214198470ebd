#pragma once

#include <cstdint>

namespace engine::cache
{

// The owner of analysis generators (the cache item): hears about new analysis data and the end of a generator's work.
//
// Threads: called on the thread that feeds the generators (a cache worker or an analysis worker), from inside
// GeneratorIf::process / GeneratorIf::finish. An owner must not call back into the generator's finish from here.
class GeneratorNotification
{
  public:
    virtual ~GeneratorNotification() = default;

    // New analysis data for `frames` frames from frame `start`.
    virtual void progress(int64_t start, int64_t frames) = 0;
    // The generator completed its block.
    virtual void finished() = 0;
};

} // namespace engine::cache
