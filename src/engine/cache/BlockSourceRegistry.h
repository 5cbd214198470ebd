#pragma once

#include "base/primitives/String.h"
#include "engine/cache/BlockSource.h"
#include "os/patterns/Singleton.h"
#include "os/thread/CriticalSection.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace engine::cache
{

// Hash of a path over its code points: h = h * 31 + code point.
struct PathHash
{
    size_t operator()(const String& path) const noexcept;
};

// The BlockSource of every path that has a hotspot. The process-wide registry (instance(), created on first use,
// deleted at exit) opens decoders through the decoder factory (engine::decoder::createDecoder); tests make their own
// registry with a factory of their own and hand it to the hotspots they create.
//
// Threads: any. The registry lock guards the table and the sources' counts; it is never held while a source's lock
// is taken, and a source is destroyed after the lock is left.
class BlockSourceRegistry : public os::patterns::Singleton<BlockSourceRegistry>
{
    friend class os::patterns::Singleton<BlockSourceRegistry>;

  public:
    explicit BlockSourceRegistry(BlockSource::DecoderFactory factory);
    // Sources still registered belong to live hotspots and are left alone.
    ~BlockSourceRegistry();
    BlockSourceRegistry(const BlockSourceRegistry&) = delete;
    BlockSourceRegistry& operator=(const BlockSourceRegistry&) = delete;

    // The source of `path` with its count raised, made (count 1) when the path has none.
    BlockSource* acquire(const String& path);
    // Lowers the source's count; at zero the source leaves the table and is destroyed.
    void release(BlockSource* source);

    // The number of registered sources.
    [[nodiscard]] size_t sourceCount();

  private:
    BlockSourceRegistry();

    os::thread::CriticalSection lock_;
    std::unordered_map<String, BlockSource*, PathHash> sources_;
    BlockSource::DecoderFactory factory_;
};

} // namespace engine::cache
