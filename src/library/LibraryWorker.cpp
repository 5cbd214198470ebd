#include "library/LibraryWorker.h"

#include "library/LibraryDatabase.h"

#include <memory>

LibraryWorker::LibraryWorker()
    : thread_([this] { run(); })
{}

LibraryWorker::~LibraryWorker()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        tasks_.clear();
    }
    wake_.notify_all();
    thread_.join();
}

void LibraryWorker::post(Task task)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
}

void LibraryWorker::run()
{
    std::unique_ptr<LibraryWorkerConnection> connection;
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            if (tasks_.empty() && !stopping_) {
                // Idle: the connection goes (the database may be closed and another opened meanwhile).
                lock.unlock();
                connection.reset();
                lock.lock();
            }
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (stopping_)
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        if (!connection)
            connection = std::make_unique<LibraryWorkerConnection>();
        Then then = task(connection->db());
        if (then) {
            // Dropped with this object: the destructor waits for this thread before the object goes.
            std::lock_guard lock(mutex_);
            QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
        }
    }
}
