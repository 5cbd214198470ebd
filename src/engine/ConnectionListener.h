#pragma once

#include "engine/ConnectionItem.h"

#include <vector>

namespace engine
{

// Told about changes of the audio graph by the ConnectionManager.
//
// itemsChanged() is called synchronously on the thread that changed the graph (any thread but an audio thread),
// while the manager holds its lock. A listener may call back into the manager (its lock is recursive) but must not
// wait for another thread that needs the manager; a Qt-side listener re-posts to the GUI thread. The lists are
// copies of the items concerned, by half; `event` is a ConnectionEvent. A listener is told only when its typeMask()
// shares a bit with the type flags of one of the items concerned.
class ConnectionListener
{
  public:
    virtual ~ConnectionListener() = default;
    virtual void itemsChanged(const std::vector<ConnectionItem>& plainItems,
                              const std::vector<ConnectionItem>& seekableItems, int event) = 0;
    virtual int typeMask() = 0;
};

} // namespace engine
