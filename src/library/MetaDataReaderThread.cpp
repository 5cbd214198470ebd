#include "library/MetaDataReaderThread.h"

#include "common/ThreadEnd.h"
#include "library/LibraryTrack.h"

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
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wait();
    common::afterThreadEnd(this);
}

void MetaDataReaderThread::enqueue(LibraryTrack* track)
{
    if (track == nullptr)
        return;
    const QString path = track->path();
    bool start = false;
    {
        std::lock_guard lock(mutex_);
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
    std::lock_guard lock(mutex_);
    return static_cast<int>(queue_.size());
}

void MetaDataReaderThread::run()
{
    const common::ThreadEnd end(this);
    for (;;) {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            if (queue_.isEmpty() || stopping_) {
                active_ = false;
                return;
            }
            entry = queue_.takeFirst();
        }
        if (entry.guard.isNull())
            continue;
        Result result{entry.guard, reader_(entry.path)};
        std::lock_guard lock(mutex_);
        // One wake-up per batch: the delivery takes every result waiting. Posted under the mutex, which deliver()
        // takes as well, so that the toolkit's event made here and deleted after the delivery is ordered by a lock
        // ThreadSanitizer can see.
        const bool first = results_.isEmpty();
        results_.append(std::move(result));
        if (first)
            QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
    }
}

void MetaDataReaderThread::deliver()
{
    QList<Result> results;
    {
        std::lock_guard lock(mutex_);
        results.swap(results_);
    }
    // The record is touched on its own thread only, and only if it still exists.
    for (const Result& result : std::as_const(results)) {
        if (!result.guard.isNull())
            result.guard->applyTags(result.tags);
    }
}
