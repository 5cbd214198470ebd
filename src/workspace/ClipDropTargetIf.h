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
};

} // namespace workspace
