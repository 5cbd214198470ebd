#pragma once

#include "library/TrackTags.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <mutex>

class LibraryTrack;

// Reads the tags of queued library tracks in the background, so that views can show a track at once and fill in its
// tag fields later. The library owns the one instance.
//
// The queue is first in, first out; a track already waiting is not queued twice. The thread reads each file's tags
// into a TrackTags value and posts it to the thread this object lives on (the GUI thread), where the record takes
// them (LibraryTrack::applyTags) and emits metadataChanged(). A record deleted while queued or while its file is
// read is skipped: the queue keeps a guarded pointer. No field of a record is written on the reading thread.
//
// The thread runs while the queue holds tracks and ends when it finds the queue empty. That end and the start in
// enqueue are decided under the queue's mutex, so a track enqueued while the thread is finishing starts a new run.
class MetaDataReaderThread : public QThread
{
    Q_OBJECT
  public:
    // How tags are read; readTrackTags by default, a stand-in for tests.
    using TagReader = std::function<TrackTags(const QString& path)>;

    explicit MetaDataReaderThread(QObject* parent = nullptr);
    explicit MetaDataReaderThread(TagReader reader, QObject* parent = nullptr);
    // Stops after the read in progress (what is still queued is dropped) and waits for the thread.
    ~MetaDataReaderThread() override;

    // Queues `track` unless it is null or already waiting, and starts the thread when it is not running (with the
    // calling thread's priority). Takes the track's path now: call it on the record's thread, or while nothing
    // changes the record. Any thread.
    void enqueue(LibraryTrack* track);

    // Tracks waiting (not counting one being read). Any thread.
    [[nodiscard]] int queuedCount();

  protected:
    void run() override;

  private:
    struct Entry
    {
        LibraryTrack* track = nullptr; // identity only; never dereferenced off the GUI thread
        QPointer<LibraryTrack> guard;
        QString path;
    };
    struct Result
    {
        QPointer<LibraryTrack> guard;
        TrackTags tags;
    };

    // On this object's thread: hands the tags read so far to their records. Invoked by name, so that the queued call
    // is made and run inside the toolkit (whose locks ThreadSanitizer cannot see) with no object of ours in between.
    Q_INVOKABLE void deliver();

    TagReader reader_;
    std::mutex mutex_;
    QList<Entry> queue_;    // guarded by mutex_
    QList<Result> results_; // guarded by mutex_: read, not yet delivered
    bool active_ = false;   // guarded by mutex_: a run is going or about to start
    bool stopping_ = false; // guarded by mutex_
};
