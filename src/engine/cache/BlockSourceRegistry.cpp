/*
 * Shares one BlockSource among all users of a path by counting them. acquire() finds or makes the
 * source, and the release() that brings the count to zero removes and deletes it.
 */
#include "engine/cache/BlockSourceRegistry.h"

#include "engine/decoder/DecoderFactory.h"

namespace engine::cache
{

using os::thread::ScopedCriticalSection;

size_t PathHash::operator()(const String& path) const noexcept
{
    uint32_t h = 0;
    // The last position counted by size() is left out, and the test keeps an empty size from going
    // below zero. Code points 97 and 98 hash to 97 * 31 + 98 = 3,105.
    const uint64_t length = path.size() > 0 ? path.size() - 1 : 0;
    for (uint64_t i = 0; i < length; ++i)
        h = h * 31 + path.at(i);
    return h;
}

BlockSourceRegistry::BlockSourceRegistry()
    : BlockSourceRegistry(&decoder::createDecoder)
{}

BlockSourceRegistry::BlockSourceRegistry(BlockSource::DecoderFactory factory)
    : factory_(std::move(factory))
{}

BlockSourceRegistry::~BlockSourceRegistry() = default;

BlockSource* BlockSourceRegistry::acquire(const String& path)
{
    ScopedCriticalSection guard(lock_);
    const auto found = sources_.find(path);
    if (found != sources_.end()) {
        found->second->addReference();
        return found->second;
    }
    auto* source = new BlockSource(path, factory_);
    sources_.emplace(path, source);
    return source;
}

void BlockSourceRegistry::release(BlockSource* source)
{
    if (source == nullptr)
        return;
    {
        ScopedCriticalSection guard(lock_);
        // Counting down under the lock acquire() uses means a source at zero cannot be handed out
        // again before it leaves the table.
        if (source->releaseReference() != 0)
            return;
        const auto found = sources_.find(source->path());
        if (found != sources_.end() && found->second == source)
            sources_.erase(found);
    }
    delete source;
}

size_t BlockSourceRegistry::sourceCount()
{
    ScopedCriticalSection guard(lock_);
    return sources_.size();
}

} // namespace engine::cache
