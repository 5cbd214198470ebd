#include "library/BackgroundTrackAdder.h"

#include "library/LibraryDatabase.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrackStatements.h"

#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>

#include <algorithm>

BackgroundTrackAdder::BackgroundTrackAdder(LibraryTrackModel* model, TagReader reader, QObject* parent)
    : QObject(parent)
    , model_(model)
    , reader_(std::move(reader))
{}

BackgroundTrackAdder::~BackgroundTrackAdder()
{
    for (auto& job : jobs_)
        job->stop.store(true);
    for (auto& job : jobs_) {
        for (std::thread& worker : job->workers)
            worker.join();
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
    jobs_.push_back(std::move(job));
    if (paths.isEmpty()) {
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
        return;
    }
    const int cores = std::max(1, QThread::idealThreadCount() - 1);
    const int workers = std::min(cores, static_cast<int>(paths.size()));
    for (int i = 0; i < workers; ++i)
        raw->workers.emplace_back([this, raw] { work(raw); });
}

void BackgroundTrackAdder::work(Job* job)
{
    PersistentIdProgressive* maker = model_->idMaker();
    const int count = static_cast<int>(job->paths.size());
    for (;;) {
        const int i = job->next.fetch_add(1);
        if (i >= count || job->stop.load())
            return;
        // at(): no detach
        job->prepared[static_cast<size_t>(i)] = prepareTrack(job->paths.at(i), maker, reader_, job->probe);
        job->ready[static_cast<size_t>(i)].store(true, std::memory_order_release);
        std::lock_guard lock(mutex_);
        // One wake-up until the GUI thread has taken what is ready; posted under the mutex that deliver() takes, so
        // that the toolkit's event is ordered by a lock ThreadSanitizer sees.
        if (!posted_) {
            posted_ = true;
            QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
        }
    }
}

void BackgroundTrackAdder::postDeliver()
{
    std::lock_guard lock(mutex_);
    if (!posted_) {
        posted_ = true;
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
    }
}

void BackgroundTrackAdder::deliver()
{
    {
        std::lock_guard lock(mutex_);
        posted_ = false;
    }
    QElapsedTimer turn;
    turn.start();
    while (!jobs_.empty()) {
        Job& job = *jobs_.front();
        const int count = static_cast<int>(job.paths.size());
        const auto isReady = [&job](int i) { return job.ready[static_cast<size_t>(i)].load(std::memory_order_acquire); };
        if (job.written < count && isReady(job.written)) {
            struct Written
            {
                int id = 0;
                QByteArray persistentId;
                bool notAudio = false;
            };
            QList<Written> batch;
            const int first = job.written;
            QSqlDatabase db = QSqlDatabase::database();
            QSqlError error;
            const bool began = beginWriteTransaction(db, &error);
            bool refused = !began;
            while (began && job.written < count && isReady(job.written)) {
                const PreparedTrack& prepared = job.prepared[static_cast<size_t>(job.written)];
                Written written;
                written.notAudio = prepared.readable && !prepared.audio;
                if (prepared.readable && prepared.audio) {
                    written.id = model_->writePrepared(prepared, &written.persistentId);
                    if (written.id < 0) {
                        error = lastTrackStatementError();
                        refused = true;
                        break;
                    }
                }
                batch.append(written);
                ++job.written;
                if (turn.elapsed() >= kTurnMilliseconds)
                    break;
            }
            if (began && !refused && !db.commit()) {
                error = db.lastError();
                qDebug("db error: %s", qUtf8Printable(error.text()));
                refused = true;
            }
            if (refused) {
                // Nothing of the batch stands: tried again on a later turn, or given up.
                if (began)
                    db.rollback();
                job.written = first;
                if (++job.attempts < kWriteAttempts) {
                    postDeliver();
                    return;
                }
                abandon(job, first, error);
            } else {
                job.attempts = 0;
                for (const Written& written : std::as_const(batch)) {
                    const bool added = written.id > 0;
                    if (added)
                        model_->showTrack(written.id);
                    if (written.notAudio)
                        ++job.outcome.notAudio;
                    job.outcome.ids.append(added ? written.persistentId : QByteArray());
                }
            }
        }
        if (job.written < count) {
            // More to come: the workers post again when the next file is ready, or the turn ended.
            if (turn.elapsed() >= kTurnMilliseconds && isReady(job.written))
                postDeliver();
            return;
        }
        finish(job);
        jobs_.erase(jobs_.begin());
        if (turn.elapsed() >= kTurnMilliseconds) {
            if (!jobs_.empty())
                QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
            return;
        }
    }
}

void BackgroundTrackAdder::abandon(Job& job, int first, const QSqlError& error)
{
    job.stop.store(true);
    const int count = static_cast<int>(job.paths.size());
    for (int i = first; i < count; ++i)
        job.outcome.ids.append(QByteArray());
    job.outcome.notWritten += count - first;
    job.outcome.busy = isBusyError(error);
    job.outcome.error = error.text();
    job.written = count;
}

void BackgroundTrackAdder::finish(Job& job)
{
    for (std::thread& worker : job.workers)
        worker.join();
    job.workers.clear();
    if (job.done && (!job.hasContext || !job.context.isNull()))
        job.done(job.outcome);
}
