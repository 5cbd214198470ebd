#include "library/BackgroundTrackAdder.h"

#include "library/LibraryTrackModel.h"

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
    Q_ASSERT(QThread::currentThread() == thread());
    auto job = std::make_unique<Job>();
    job->paths = paths;
    job->paths.detach(); // the workers share it; the caller's list stays the caller's
    job->prepared.resize(static_cast<size_t>(paths.size()));
    job->ready = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(paths.size()));
    job->context = context;
    job->hasContext = context != nullptr;
    job->done = std::move(done);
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
        job->prepared[static_cast<size_t>(i)] = prepareTrack(job->paths.at(i), maker, reader_); // at(): no detach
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
        struct Written
        {
            int id;
            QByteArray persistentId;
        };
        QList<Written> batch;
        QSqlDatabase db = QSqlDatabase::database();
        const bool inTransaction = job.written < count && db.transaction();
        while (job.written < count && job.ready[static_cast<size_t>(job.written)].load(std::memory_order_acquire)) {
            const PreparedTrack& prepared = job.prepared[static_cast<size_t>(job.written)];
            Written written{0, {}};
            if (prepared.readable)
                written.id = model_->writePrepared(prepared, &written.persistentId);
            batch.append(written);
            ++job.written;
            if (turn.elapsed() >= kTurnMilliseconds)
                break;
        }
        bool committed = true;
        if (inTransaction && !db.commit()) {
            qDebug("db error: %s", qUtf8Printable(db.lastError().text()));
            db.rollback();
            committed = false;
        }
        for (const Written& written : std::as_const(batch)) {
            const bool added = committed && written.id > 0;
            if (added)
                model_->showTrack(written.id);
            job.ids.append(added ? written.persistentId : QByteArray());
        }
        if (job.written < count) {
            // More to come: the workers post again when the next file is ready, or the turn ended.
            if (turn.elapsed() >= kTurnMilliseconds &&
                job.ready[static_cast<size_t>(job.written)].load(std::memory_order_acquire)) {
                std::lock_guard lock(mutex_);
                if (!posted_) {
                    posted_ = true;
                    QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
                }
            }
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

void BackgroundTrackAdder::finish(Job& job)
{
    for (std::thread& worker : job.workers)
        worker.join();
    job.workers.clear();
    if (job.done && (!job.hasContext || !job.context.isNull()))
        job.done(job.ids);
}
