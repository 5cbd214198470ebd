#include "library/BackgroundTrackAdder.h"

#include "library/LibraryDatabase.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrackStatements.h"
#include "os/thread/Thread.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>

#include <algorithm>
#include <utility>

namespace
{
std::atomic<int> startedThreads{0};
}

BackgroundTrackAdder::BackgroundTrackAdder(LibraryTrackModel* model, TagReader reader, QObject* parent)
    : QObject(parent)
    , model_(model)
    , reader_(std::move(reader))
{}

BackgroundTrackAdder::~BackgroundTrackAdder()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& job : jobs_)
            job->stop.store(true);
    }
    wake_.notify_all();
    work_.notify_all();
    if (writer_.joinable())
        writer_.join();
    // The writer is gone, with every reader it started.
    for (std::thread& reader : readers_)
        reader.join();
}

int BackgroundTrackAdder::threadsStarted()
{
    return startedThreads.load();
}

void BackgroundTrackAdder::add(const QStringList& paths, QObject* context, Done done)
{
    Finished finished;
    if (done)
        finished = [done = std::move(done)](const Outcome& outcome) { done(outcome.ids); };
    add(paths, context, {}, std::move(finished));
}

void BackgroundTrackAdder::add(const QStringList& paths, QObject* context, AudioProbe probe, Finished finished)
{
    Q_ASSERT(QThread::currentThread() == thread());
    auto job = std::make_unique<Job>();
    job->paths = paths;
    job->paths.detach(); // the workers share it; the caller's list stays the caller's
    job->prepared.resize(static_cast<size_t>(paths.size()));
    job->ready = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(paths.size()));
    job->context = context;
    job->hasContext = context != nullptr;
    // Only audio becomes a track, whoever adds the files.
    job->probe = probe ? std::move(probe) : AudioProbe(isAudioFile);
    job->done = std::move(finished);
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!writer_.joinable()) {
            startedThreads.fetch_add(1);
            writer_ = std::thread([this] { writeLoop(); });
        }
    }
    wake_.notify_all();
    work_.notify_all();
}

BackgroundTrackAdder::Job* BackgroundTrackAdder::jobToRead()
{
    for (auto& job : jobs_) {
        if (!job->stop.load() && job->next < static_cast<int>(job->paths.size()))
            return job.get();
    }
    return nullptr;
}

void BackgroundTrackAdder::readLoop()
{
    os::thread::lowerCurrentThreadPriority(); // below the GUI thread, which waits for none of this work
    for (;;) {
        Job* job = nullptr;
        int i = 0;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [&] { return stopping_ || jobToRead() != nullptr; });
            if (stopping_)
                return;
            job = jobToRead();
            i = job->next++;
            ++job->reading; // the job stays until this path is done: the writer waits for its readers
        }
        // at(): no detach
        PreparedTrack prepared = prepareTrack(job->paths.at(i), model_->idMaker(), reader_, job->probe);
        job->prepared[static_cast<size_t>(i)] = std::move(prepared);
        {
            // Under the mutex the writer waits with, so that its wake-up is not lost.
            std::lock_guard lock(mutex_);
            job->ready[static_cast<size_t>(i)].store(true, std::memory_order_release);
            --job->reading;
        }
        wake_.notify_all();
    }
}

void BackgroundTrackAdder::writeLoop()
{
    os::thread::lowerCurrentThreadPriority();
    // The readers start here, once, off the GUI thread; the destructor joins them after this thread.
    const int readers = std::max(1, QThread::idealThreadCount() - 1);
    for (int i = 0; i < readers; ++i) {
        startedThreads.fetch_add(1);
        readers_.emplace_back([this] { readLoop(); });
    }
    std::unique_ptr<LibraryWorkerConnection> connection;
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock lock(mutex_);
            const auto nextJob = [this]() -> Job* {
                for (auto& candidate : jobs_) {
                    if (!candidate->complete)
                        return candidate.get();
                }
                return nullptr;
            };
            if (nextJob() == nullptr) {
                // Idle: the connection goes (the database may be closed and another opened meanwhile).
                lock.unlock();
                connection.reset();
                lock.lock();
            }
            wake_.wait(lock, [&] { return stopping_ || nextJob() != nullptr; });
            if (stopping_)
                return;
            job = nextJob();
        }
        if (!connection)
            connection = std::make_unique<LibraryWorkerConnection>();
        if (!writeJob(*job, connection->db()))
            return;
    }
}

bool BackgroundTrackAdder::writeJob(Job& job, QSqlDatabase& db)
{
    const int count = static_cast<int>(job.paths.size());
    const auto isReady = [&job](int i) { return job.ready[static_cast<size_t>(i)].load(std::memory_order_acquire); };
    int attempts = 0;
    // Prepared once for the job's rows; gone before the connection may close.
    PreparedRowWriter writer(db);
    while (job.written < count) {
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || isReady(job.written); });
            if (stopping_)
                return false;
        }
        const int first = job.written;
        QList<Written> batch;
        QSqlError error;
        const bool began = beginWriteTransaction(db, &error);
        bool refused = !began;
        int next = first;
        while (began && next < count && isReady(next) && batch.size() < kBatchRows) {
            const PreparedTrack& prepared = job.prepared[static_cast<size_t>(next)];
            Written written;
            written.notAudio = prepared.readable && !prepared.audio;
            written.unreadable = !prepared.readable;
            if (prepared.readable && prepared.audio) {
                const WrittenRow row = writer.write(prepared);
                if (row.id < 0) {
                    error = lastTrackStatementError();
                    refused = true;
                    break;
                }
                written.id = row.id;
                written.persistentId = row.persistentId;
                written.restored = row.restored;
            }
            batch.append(written);
            ++next;
        }
        if (began && !refused && !commitWriteTransaction(db, &error))
            refused = true;
        if (refused) {
            // Nothing of the batch stands: tried again, or given up.
            if (began)
                db.rollback();
            if (++attempts < kWriteAttempts)
                continue;
            std::unique_lock lock(mutex_);
            job.stop.store(true);
            // The paths under way are finished before the job can go.
            wake_.wait(lock, [&] { return job.reading == 0; });
            job.notWritten = count - first;
            job.busy = isBusyError(error);
            job.full = isFullError(error);
            job.error = error.text();
            job.written = count;
            job.complete = true;
            postDeliver();
            return true;
        }
        attempts = 0;
        // A large addition (a first scan) would otherwise grow the journal far past the database.
        boundLibraryJournal(db);
        job.written = next;
        std::lock_guard lock(mutex_);
        job.handed += batch;
        postDeliver();
    }
    // Every path is ready, and a reader marks its path ready and leaves the job in one step under the mutex.
    std::lock_guard lock(mutex_);
    Q_ASSERT(job.reading == 0);
    job.complete = true;
    postDeliver();
    return true;
}

void BackgroundTrackAdder::postDeliver()
{
    // Posted under the mutex that deliver() takes, so that the toolkit's event is ordered by a lock
    // ThreadSanitizer sees.
    if (!posted_) {
        posted_ = true;
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
    }
}

void BackgroundTrackAdder::deliver()
{
    std::vector<std::unique_ptr<Job>> finished;
    QVector<int> shown;
    QList<QPair<int, TrackTags>> restored;
    {
        std::lock_guard lock(mutex_);
        posted_ = false;
        for (auto& job : jobs_) {
            const QList<Written> handed = std::exchange(job->handed, {});
            for (const Written& written : handed) {
                const bool added = written.id > 0;
                if (added) {
                    shown.append(written.id);
                    // Entries come in path order: the path's index is the count of ids so far.
                    if (written.restored)
                        restored.append({written.id, job->prepared[static_cast<size_t>(job->outcome.ids.size())].tags});
                }
                if (written.notAudio)
                    ++job->outcome.notAudio;
                if (written.unreadable)
                    ++job->outcome.unreadable;
                job->outcome.ids.append(added ? written.persistentId : QByteArray());
            }
            if (!job->complete)
                break; // later jobs are written after this one
        }
        // Complete jobs leave in order; no reader is at work on them.
        while (!jobs_.empty() && jobs_.front()->complete) {
            Job& job = *jobs_.front();
            const int count = static_cast<int>(job.paths.size());
            while (job.outcome.ids.size() < count)
                job.outcome.ids.append(QByteArray());
            job.outcome.notWritten = job.notWritten;
            job.outcome.busy = job.busy;
            job.outcome.full = job.full;
            job.outcome.error = job.error;
            finished.push_back(std::move(jobs_.front()));
            jobs_.erase(jobs_.begin());
        }
    }
    for (const auto& [id, tags] : std::as_const(restored))
        model_->trackRestored(id, tags);
    model_->showTracks(shown);
    for (auto& job : finished) {
        if (job->done && (!job->hasContext || !job->context.isNull()))
            job->done(job->outcome);
    }
}
