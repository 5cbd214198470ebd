#pragma once

#include <QList>
#include <QUrl>

namespace workspace
{

// What the clip loader delivers drag events to: a deck's timeline view. The four drag calls come on the loader's
// worker thread, one at a time, in the order they were queued; abortDragItemCreation comes on the producer's thread,
// at once, before a leave is queued.
class ClipDropTargetIf
{
  public:
    virtual ~ClipDropTargetIf() = default;
    virtual void dragEnterUrls(const QList<QUrl>& urls, int x, int y) = 0;
    virtual void dragMove(int x, int y) = 0;
    virtual void dragLeave(int x, int y) = 0;
    virtual void dragDrop(int x, int y) = 0;
    virtual void abortDragItemCreation() = 0;
    // A library collection dragged in: the target took its rows on the GUI thread before the request was queued,
    // and builds their clips here. Targets that take no collections ignore it.
    virtual void dragEnterCollection(int /*x*/, int /*y*/) {}
    // The target is going away (producer's thread, the loader's worker busy with a call to it). True when that call
    // will touch the target no more (it is opening a track, and destroys what it makes): the loader need not wait
    // for it. False when the call still needs the target; the loader then waits and asks again. Targets that cannot
    // let go keep the default.
    virtual bool detachFromWorker() { return false; }
};

} // namespace workspace
