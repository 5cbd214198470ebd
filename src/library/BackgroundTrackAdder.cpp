#include "library/BackgroundTrackAdder.h"

#include "library/LibraryDatabase.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrackStatements.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>

#include <algorithm>
#include <utility>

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
    if (writer_.joinable())
        writer_.join();
    // The writer is gone: the readers it had not joined yet are joined here.
    for (auto& job : jobs_) {
        for (std::thread& reader : job->readers)
            reader.join();
    }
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
    job->probe = std::move(probe);
    job->done = std::move(finished);
    Job* raw = job.get();
    const int cores = std::max(1, QThread::idealThreadCount() - 1);
    const int readers = std::min(cores, static_cast<int>(paths.size()));
    {
        std::lock_guard lock(mutex_);
        // Started under the mutex: the writer sees the job with its readers, and joins them.
        for (int i = 0; i < readers; ++i)
            raw->readers.emplace_back([this, raw] { read(raw); });
        jobs_.push_back(std::move(job));
        if (!writer_.joinable())
            writer_ = std::thread([this] { writeLoop(); });
    }
    wake_.notify_all();
}

void BackgroundTrackAdder::read(Job* job)
{
    PersistentIdProgressive* maker = model_->idMaker();
    const int count = static_cast<int>(job->paths.size());
    for (;;) {
        const int i = job->next.fetch_add(1);
        if (i >= count || job->stop.load())
            return;
        // at(): no detach
        job->prepared[static_cast<size_t>(i)] = prepareTrack(job->paths.at(i), maker, reader_, job->probe);
        {
            // Under the mutex the writer waits with, so that its wake-up is not lost.
            std::lock_guard lock(mutex_);
            job->ready[static_cast<size_t>(i)].store(true, std::memory_order_release);
        }
        wake_.notify_all();
    }
}

void BackgroundTrackAdder::writeLoop()
{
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
            if (prepared.readable && prepared.audio) {
                const WrittenRow row = writePreparedRow(prepared, db);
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
        if (began && !refused && !db.commit()) {
            error = db.lastError();
            qDebug("db error: %s", qUtf8Printable(error.text()));
            refused = true;
        }
        if (refused) {
            // Nothing of the batch stands: tried again, or given up.
            if (began)
                db.rollback();
            if (++attempts < kWriteAttempts)
                continue;
            job.stop.store(true);
            for (std::thread& reader : job.readers)
                reader.join();
            std::lock_guard lock(mutex_);
            job.readers.clear();
            job.notWritten = count - first;
            job.busy = isBusyError(error);
            job.error = error.text();
            job.written = count;
            job.complete = true;
            postDeliver();
            return true;
        }
        attempts = 0;
        job.written = next;
        std::lock_guard lock(mutex_);
        job.handed += batch;
        postDeliver();
    }
    for (std::thread& reader : job.readers)
        reader.join();
    std::lock_guard lock(mutex_);
    job.readers.clear();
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
                        restored.append(
                            {written.id, job->prepared[static_cast<size_t>(job->outcome.ids.size())].tags});
                }
                if (written.notAudio)
                    ++job->outcome.notAudio;
                job->outcome.ids.append(added ? written.persistentId : QByteArray());
            }
            if (!job->complete)
                break; // later jobs are written after this one
        }
        // Complete jobs leave in order; their readers are joined.
        while (!jobs_.empty() && jobs_.front()->complete) {
            Job& job = *jobs_.front();
            const int count = static_cast<int>(job.paths.size());
            while (job.outcome.ids.size() < count)
                job.outcome.ids.append(QByteArray());
            job.outcome.notWritten = job.notWritten;
            job.outcome.busy = job.busy;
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
