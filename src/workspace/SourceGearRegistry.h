#pragma once

#include "os/patterns/Singleton.h"
#include "os/thread/CriticalSection.h"

#include <cstddef>
#include <functional>
#include <unordered_map>

namespace engine
{
class DataReadAbs;
} // namespace engine

class Gear;

// Which gear owns an engine source: a map from the plain node a gear registers (a deck's timeline container, the
// mixer's node, an effects unit's node; the node a ConnectionItem names) to that gear. The registry owns neither.
//
//   SourceGearRegistry::instance()->operator[](node) = gear;   // when the gear's source comes into being
//   SourceGearRegistry::instance()->erase(node);               // before the source or its gear goes away
//
// Threads and locks: every operation holds the registry's recursive lock for its whole run, so any thread may use
// it (connection listeners ask on the thread that changed the graph). A caller that walks the entries holds the lock
// across the walk, with visit() or with lock(). Lock order: the connection manager's lock, then this one; code that
// holds this lock never calls the connection manager, a window or QML. A Gear* handed out is used on the GUI thread
// (gears are destroyed there) or while the lock is still held.
//
// The process uses instance(); tests may make their own.
class SourceGearRegistry : public os::patterns::Singleton<SourceGearRegistry>
{
  public:
    // The entry of one source; assigning a gear registers the source (inserting or replacing) under the lock.
    class Entry
    {
      public:
        Entry& operator=(Gear* gear);

      private:
        friend class SourceGearRegistry;
        Entry(SourceGearRegistry& registry, const engine::DataReadAbs* source)
            : registry_(registry)
            , source_(source)
        {}
        SourceGearRegistry& registry_;
        const engine::DataReadAbs* source_;
    };

    SourceGearRegistry();
    SourceGearRegistry(const SourceGearRegistry&) = delete;
    SourceGearRegistry& operator=(const SourceGearRegistry&) = delete;

    // registry[source] = gear registers the source; registering it again keeps one entry, with the latest gear.
    [[nodiscard]] Entry operator[](const engine::DataReadAbs* source) { return Entry(*this, source); }
    // Unregisters the source; false when it was not registered.
    bool erase(const engine::DataReadAbs* source);
    // The gear that registered the source, or null.
    [[nodiscard]] Gear* gearFor(const engine::DataReadAbs* source);
    [[nodiscard]] std::size_t size();

    // Calls `visitor` for every entry while holding the lock. The visitor must not change the registry's entries
    // (it may read them through gearFor) and must not call the connection manager.
    void visit(const std::function<void(const engine::DataReadAbs* source, Gear* gear)>& visitor);
    // The registry's lock, for callers that hold it across several calls.
    [[nodiscard]] os::thread::CriticalSectionIf& lock() { return lock_; }

  private:
    std::unordered_map<const engine::DataReadAbs*, Gear*> gears_; // lock_
    os::thread::CriticalSection lock_;                            // unnamed
};
