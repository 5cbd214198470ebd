#pragma once

#include "library/LibraryTrackRows.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LibraryTrackModel;

// Adds many files to the library without blocking the GUI thread. Reader threads (one fewer than the cores, at
// least one, started once by the writer thread and kept until the adder goes) read each file: persistent id, tags,
// the tempo of an existing track-data file, jobs in the order they were given. One writer thread, over
// a database connection of its own, writes the rows in path order, jobs in the order they were given, each batch
// (at most kBatchRows rows) one write transaction; the GUI thread is then handed the batch's ids and shows them with
// one insertion into the track model. After each commit the journal is kept within its bound (boundLibraryJournal).
// Once every path was handled `done` runs on the GUI thread with the persistent ids in path order (empty for a file not
// added: unreadable, not audio, already in the library, or refused by the database). A path of a track marked missing
// brings that track back.
//
// A batch the database refuses (another program holds its write lock past the busy timeout) is rolled back and
// tried again, up to kWriteAttempts times, each waiting on the writer thread; then the job gives up: none of its
// files from that batch on are added, and the outcome says how many and why.
//
// Made and used on the GUI thread, where add() only queues the job (it starts no reader); the destructor stops the
// readers and the writer (what is not written yet is dropped; a batch under way is committed or rolled back first).
class BackgroundTrackAdder : public QObject
{
    Q_OBJECT
  public:
    using Done = std::function<void(const QList<QByteArray>& persistentIds)>;

    // What became of the paths of one add().
    struct Outcome
    {
        QList<QByteArray> ids; // per path, in path order; empty for a file not added
        int notAudio = 0;      // files skipped because the audio probe rejected them
        int unreadable = 0;    // files skipped because they could not be opened (gone, no permission)
        int notWritten = 0;    // files the database refused; none of them was added
        bool busy = false;     // the refusal was another connection holding the database
        bool full = false;     // the refusal was the disk that holds the database being full
        QString error;         // the database's error text when notWritten > 0
    };
    using Finished = std::function<void(const Outcome& outcome)>;

    BackgroundTrackAdder(LibraryTrackModel* model, TagReader reader, QObject* parent = nullptr);
    ~BackgroundTrackAdder() override;

    // Starts adding `paths`; `done` runs on the GUI thread once every path was handled, unless `context` is gone by
    // then (a null context never counts as gone). Files that are not audio (isAudioFile) are skipped.
    void add(const QStringList& paths, QObject* context, Done done);
    // The same, telling the whole outcome; files `probe` (the audio rule, isAudioFile, when none is given) rejects
    // are skipped (not added, counted).
    void add(const QStringList& paths, QObject* context, AudioProbe probe, Finished finished);

    // Tries of a batch the database refuses before the job gives up.
    static constexpr int kWriteAttempts = 3;

    // Batches still being read or written.
    [[nodiscard]] int pendingJobs() const { return static_cast<int>(jobs_.size()); }

    // Rows the writer puts in one transaction at most.
    static constexpr int kBatchRows = 256;

    // Threads the adders of this process have started so far (readers and writers): a number tests read.
    [[nodiscard]] static int threadsStarted();

  private:
    // One written row as the GUI thread takes it.
    struct Written
    {
        int id = 0; // > 0 when added
        QByteArray persistentId;
        bool notAudio = false;
        bool unreadable = false;
        bool restored = false;
    };
    struct Job
    {
        QStringList paths;                   // read by the workers through const access only
        std::vector<PreparedTrack> prepared; // slot i written by the worker that took path i
        std::unique_ptr<std::atomic<bool>[]> ready;
        std::atomic<bool> stop{false};
        // Guarded by mutex_: the next path a reader takes, and the readers at work on a path of this job.
        int next = 0;
        int reading = 0;
        int written = 0; // writer thread: paths handled so far
        // Guarded by mutex_: what the writer handed over and the GUI thread has not taken yet.
        QList<Written> handed;
        bool complete = false; // every path handled, no reader at work on the job
        int notWritten = 0;
        bool busy = false;
        bool full = false;
        QString error;
        // GUI thread.
        Outcome outcome;
        QPointer<QObject> context;
        bool hasContext = false;
        AudioProbe probe;
        Finished done;
    };

    // A reader thread: reads the jobs' paths until the adder goes.
    void readLoop();
    // Called with mutex_ held: the first job with a path no reader took yet, or null.
    Job* jobToRead();
    // The writer thread: writes the jobs' rows in order until the adder goes.
    void writeLoop();
    // Writes one job whole (or until the adder stops); false when stopped.
    bool writeJob(Job& job, QSqlDatabase& db);
    // On the GUI thread: shows what the writer handed over and finishes the jobs that are complete. Invoked by name
    // (see MetaDataReaderThread::deliver).
    Q_INVOKABLE void deliver();
    void postDeliver(); // caller holds mutex_

    LibraryTrackModel* model_;
    TagReader reader_;
    std::mutex mutex_;                       // guards jobs_ (the list), the handed-over fields, posted_ and stopping_
    std::condition_variable wake_;           // the writer waits on it for ready files, new jobs or the stop
    std::condition_variable work_;           // the readers wait on it for paths to read or the stop
    std::vector<std::unique_ptr<Job>> jobs_; // added and erased by the GUI thread, under mutex_
    bool posted_ = false;                    // a deliver() is on its way
    bool stopping_ = false;
    std::thread writer_;               // started with the first job
    std::vector<std::thread> readers_; // started by the writer; joined by the destructor after the writer
};
