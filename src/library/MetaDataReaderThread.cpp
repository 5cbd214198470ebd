#include "library/MetaDataReaderThread.h"

#include "library/LibraryTrack.h"

#include <QMutexLocker>

#include <utility>

MetaDataReaderThread::MetaDataReaderThread(QObject* parent)
    : MetaDataReaderThread(readTrackTags, parent)
{}

MetaDataReaderThread::MetaDataReaderThread(TagReader reader, QObject* parent)
    : QThread(parent)
    , reader_(std::move(reader))
{}

MetaDataReaderThread::~MetaDataReaderThread()
{
    {
        QMutexLocker lock(&mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wait();
}

void MetaDataReaderThread::enqueue(LibraryTrack* track)
{
    if (track == nullptr)
        return;
    const QString path = track->path();
    bool start = false;
    {
        QMutexLocker lock(&mutex_);
        if (stopping_)
            return;
        for (const Entry& entry : std::as_const(queue_)) {
            // A stale entry (its record deleted) never matches a new record that got the same address.
            if (entry.track == track && !entry.guard.isNull())
                return;
        }
        queue_.append(Entry{track, QPointer<LibraryTrack>(track), path});
        if (!active_) {
            active_ = true;
            start = true;
        }
    }
    if (start) {
        // The previous run has already decided to end (active_ was false); let its thread finish before the next
        // start, which would otherwise be ignored.
        wait();
        QThread::start(QThread::InheritPriority);
    }
}

int MetaDataReaderThread::queuedCount()
{
    QMutexLocker lock(&mutex_);
    return static_cast<int>(queue_.size());
}

void MetaDataReaderThread::run()
{
    for (;;) {
        Entry entry;
        {
            QMutexLocker lock(&mutex_);
            if (queue_.isEmpty() || stopping_) {
                active_ = false;
                return;
            }
            entry = queue_.takeFirst();
        }
        if (entry.guard.isNull())
            continue;
        TrackTags tags = reader_(entry.path);
        // The record is touched on its own thread only, and only if it still exists there.
        QMetaObject::invokeMethod(
            this,
            [guard = entry.guard, tags = std::move(tags)] {
                if (!guard.isNull())
                    guard->applyTags(tags);
            },
            Qt::QueuedConnection);
    }
}
