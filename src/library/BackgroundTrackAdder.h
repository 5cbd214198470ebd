#pragma once

#include "library/LibraryTrackRows.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlError>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LibraryTrackModel;

// Adds many files to the library without blocking the GUI thread. Worker threads (one fewer than the cores, at
// least one) read each file: persistent id, tags, the tempo of an existing track-data file. The GUI thread writes
// the rows in path order, in batches of at most about 10 ms, each batch one write transaction, and shows them; then
// calls `done` with the persistent ids in path order (empty for a file not added: unreadable, not audio, already in
// the library, or refused by the database). A path of a track marked missing brings that track back.
//
// A batch the database refuses (another program holds its write lock past the busy timeout) is rolled back and
// tried again on a later turn, up to kWriteAttempts times; then the job gives up: none of its files from that batch
// on are added, and the outcome says how many and why.
//
// Made and used on the GUI thread; the destructor stops the workers (what is not written yet is dropped).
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
        int notWritten = 0;    // files the database refused; none of them was added
        bool busy = false;     // the refusal was another connection holding the database
        QString error;         // the database's error text when notWritten > 0
    };
    using Finished = std::function<void(const Outcome& outcome)>;

    BackgroundTrackAdder(LibraryTrackModel* model, TagReader reader, QObject* parent = nullptr);
    ~BackgroundTrackAdder() override;

    // Starts adding `paths`; `done` runs on the GUI thread once every path was handled, unless `context` is gone by
    // then (a null context never counts as gone).
    void add(const QStringList& paths, QObject* context, Done done);
    // The same, telling the whole outcome; with `probe`, files it rejects are skipped (not added, counted).
    void add(const QStringList& paths, QObject* context, AudioProbe probe, Finished finished);

    // Tries of a batch the database refuses before the job gives up.
    static constexpr int kWriteAttempts = 3;

    // Batches still being read or written.
    [[nodiscard]] int pendingJobs() const { return static_cast<int>(jobs_.size()); }

    // The longest a batch may take on the GUI thread.
    static constexpr int kTurnMilliseconds = 10;

  private:
    struct Job
    {
        QStringList paths;                   // read by the workers through const access only
        std::vector<PreparedTrack> prepared; // slot i written by the worker that took path i
        std::unique_ptr<std::atomic<bool>[]> ready;
        std::atomic<int> next{0};
        std::atomic<bool> stop{false};
        int written = 0;  // GUI thread: paths handled so far
        int attempts = 0; // GUI thread: refused tries of the batch under way
        Outcome outcome;
        QPointer<QObject> context;
        bool hasContext = false;
        AudioProbe probe;
        Finished done;
        std::vector<std::thread> workers;
    };

    void work(Job* job);
    // On the GUI thread: writes what is ready, in order, for at most one turn. Invoked by name (see
    // MetaDataReaderThread::deliver).
    Q_INVOKABLE void deliver();
    void finish(Job& job);
    // Gives up the job: its paths from `first` on are not added (the database refused them).
    void abandon(Job& job, int first, const QSqlError& error);
    void postDeliver();

    LibraryTrackModel* model_;
    TagReader reader_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::mutex mutex_;
    bool posted_ = false; // guarded by mutex_: a deliver() is on its way
};
