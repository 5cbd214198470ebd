/*
 * Keeps the source-to-gear map behind one lock: assignment through the Entry proxy writes it, and
 * lookup, removal, count and walk go through the same lock.
 */
#include "workspace/SourceGearRegistry.h"

namespace
{
constexpr std::size_t kInitialBuckets = 8;
constexpr float kMaxLoadFactor = 1.0f;
} // namespace

SourceGearRegistry::Entry& SourceGearRegistry::Entry::operator=(Gear* gear)
{
    os::thread::ScopedCriticalSection guard(registry_.lock_);
    registry_.gears_.insert_or_assign(source_, gear);
    return *this;
}

SourceGearRegistry::SourceGearRegistry()
    : gears_(kInitialBuckets)
{
    gears_.max_load_factor(kMaxLoadFactor);
}

bool SourceGearRegistry::erase(const engine::DataReadAbs* source)
{
    os::thread::ScopedCriticalSection guard(lock_);
    return gears_.erase(source) > 0;
}

Gear* SourceGearRegistry::gearFor(const engine::DataReadAbs* source)
{
    os::thread::ScopedCriticalSection guard(lock_);
    const auto found = gears_.find(source);
    return found != gears_.end() ? found->second : nullptr;
}

std::size_t SourceGearRegistry::size()
{
    os::thread::ScopedCriticalSection guard(lock_);
    return gears_.size();
}

void SourceGearRegistry::visit(const std::function<void(const engine::DataReadAbs* source, Gear* gear)>& visitor)
{
    // The lock is recursive, so the visitor may call gearFor from inside this loop. Registering a
    // source there could rehash the map and invalidate the iterators the loop runs on.
    os::thread::ScopedCriticalSection guard(lock_);
    for (const auto& [source, gear] : gears_)
        visitor(source, gear);
}
