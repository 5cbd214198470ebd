#include "library/LibraryWorker.h"

#include "common/PostToThread.h"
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
        std::erase_if(tasks_, [](const Entry& entry) { return entry.onShutdown == OnShutdown::Drop; });
    }
    wake_.notify_all();
    thread_.join();
}

void LibraryWorker::post(Task task, OnShutdown onShutdown)
{
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back({std::move(task), onShutdown});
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
            // Stopping: only the tasks to finish are left.
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front().task);
            tasks_.pop_front();
        }
        if (!connection)
            connection = std::make_unique<LibraryWorkerConnection>();
        Then then = task(connection->db());
        std::lock_guard lock(mutex_);
        if (then && !stopping_) {
            // Dropped with this object: the destructor waits for this thread before the object goes.
            common::postToThread(this, std::move(then));
        }
    }
}
