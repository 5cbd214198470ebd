#pragma once

#include "library/LibraryTrackRows.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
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
// the rows in path order, in batches of at most about 10 ms, each batch one transaction, and shows them; then
// calls `done` with the persistent ids in path order (empty for a file not added: unreadable, or already in the
// library). A path of a track marked missing brings that track back.
//
// Made and used on the GUI thread; the destructor stops the workers (what is not written yet is dropped).
class BackgroundTrackAdder : public QObject
{
    Q_OBJECT
  public:
    using Done = std::function<void(const QList<QByteArray>& persistentIds)>;

    BackgroundTrackAdder(LibraryTrackModel* model, TagReader reader, QObject* parent = nullptr);
    ~BackgroundTrackAdder() override;

    // Starts adding `paths`; `done` runs on the GUI thread once every path was handled, unless `context` is gone by
    // then (a null context never counts as gone).
    void add(const QStringList& paths, QObject* context, Done done);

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
        int written = 0; // GUI thread: paths handled so far
        QList<QByteArray> ids;
        QPointer<QObject> context;
        bool hasContext = false;
        Done done;
        std::vector<std::thread> workers;
    };

    void work(Job* job);
    // On the GUI thread: writes what is ready, in order, for at most one turn. Invoked by name (see
    // MetaDataReaderThread::deliver).
    Q_INVOKABLE void deliver();
    void finish(Job& job);

    LibraryTrackModel* model_;
    TagReader reader_;
    std::vector<std::unique_ptr<Job>> jobs_;
    std::mutex mutex_;
    bool posted_ = false; // guarded by mutex_: a deliver() is on its way
};
