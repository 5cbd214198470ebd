#pragma once

#include <QObject>
#include <QSqlDatabase>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// A thread of the library with a connection of its own to the database (LibraryWorkerConnection, opened for a run
// of tasks and closed when none is left), running posted tasks one after another in the order posted. A task
// returns what the GUI thread does with its result (or nothing); that runs on the GUI thread, in order, unless the
// worker is gone by then.
//
// Made, used and destroyed on the GUI thread. The destructor waits for the task under way, runs the tasks posted
// with OnShutdown::Finish (writes of the user's edits, which must not be lost) and drops the others; no "then" runs
// once it has begun.
class LibraryWorker : public QObject
{
  public:
    using Then = std::function<void()>;
    using Task = std::function<Then(QSqlDatabase& db)>;
    enum class OnShutdown
    {
        Drop,
        Finish,
    };

    LibraryWorker();
    ~LibraryWorker() override;

    void post(Task task, OnShutdown onShutdown = OnShutdown::Drop);

  private:
    struct Entry
    {
        Task task;
        OnShutdown onShutdown = OnShutdown::Drop;
    };

    void run();

    std::mutex mutex_; // guards the queue and the stop
    std::condition_variable wake_;
    std::deque<Entry> tasks_;
    bool stopping_ = false;
    std::thread thread_; // last: starts once the members above are made
};
