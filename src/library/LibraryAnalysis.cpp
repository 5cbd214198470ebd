#include "library/LibraryAnalysis.h"

#include "common/FileNames.h"
#include "common/PostToThread.h"
#include "common/TextHelpers.h"
#include "engine/analyzer/Analyzer.h"
#include "engine/cache/TrackDataPath.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryScanSteps.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrackRows.h"
#include "library/LibraryTrackStatements.h"
#include "library/LibraryWorker.h"

#include <QFileInfo>
#include <QPointer>
#include <QSqlQuery>
#include <QThread>

#include <limits>
#include <utility>
#include <vector>

namespace
{

// The tempo in the track-data file the analysis writes beside `path`; 0 when it holds none.
double analysedTempo(const QString& path)
{
    const String absolute = common::qStringToString(QFileInfo(path).absoluteFilePath());
    return trackDataTempo(common::stringToQString(engine::tools::trackDataPath(absolute)));
}

} // namespace

LibraryAnalysis::LibraryAnalysis(Library* library, LibraryWorker* worker)
    : library_(library)
    , worker_(worker)
{}

LibraryAnalysis::~LibraryAnalysis()
{
    shutDown();
}

void LibraryAnalysis::setAnalyzer(std::unique_ptr<engine::AnalyzerIf> analyzer)
{
    analyzer_ = std::move(analyzer);
}

engine::AnalyzerIf* LibraryAnalysis::analyzer()
{
    if (!analyzer_)
        analyzer_ = std::make_unique<engine::Analyzer>();
    return analyzer_.get();
}

void LibraryAnalysis::populate()
{
    // A large library's paths are read on the worker: this thread only takes the rows' keys.
    const quint64 serial = ++populateSerial_;
    populating_ = true;
    queue_ = QStringList();
    QPointer<LibraryAnalysis> self(this);
    worker_->post([self, serial, rows = library_->trackModel()->rowPaths()](QSqlDatabase& db) -> LibraryWorker::Then {
        QStringList paths = LibraryTrackModel::pathsInRowOrder(rows, db);
        return [self, serial, paths = std::move(paths)] {
            if (self)
                self->populated(serial, paths);
        };
    });
}

void LibraryAnalysis::populated(quint64 serial, QStringList paths)
{
    if (closing_.load() || serial != populateSerial_)
        return;
    populating_ = false;
    queue_ = std::move(paths);
    emit queueFilled();
    if (std::exchange(analyzeWhenPopulated_, false))
        analyze();
}

void LibraryAnalysis::setQueue(const QStringList& paths)
{
    ++populateSerial_;
    populating_ = false;
    analyzeWhenPopulated_ = false;
    queue_ = paths;
}

void LibraryAnalysis::analyze()
{
    if (populating_) {
        analyzeWhenPopulated_ = true;
        return;
    }
    if (queue_.isEmpty()) {
        hand({});
        return;
    }
    // The paths not handed yet, which of them the library does not know, and the analyser's list of them are found
    // on the worker, over its connection: a large queue is no run of statements, nor of conversions, on this thread.
    // The set of the paths handed during the run is the worker's alone (its tasks run one after another).
    QPointer<LibraryAnalysis> self(this);
    worker_->post([self, queue = queue_, handed = handed_](QSqlDatabase& db) -> LibraryWorker::Then {
        QStringList paths;
        for (const QString& path : queue) {
            if (handed->contains(path))
                continue;
            handed->insert(path);
            paths.append(path);
        }
        QStringList unknown;
        QSqlQuery query(db);
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT 1 FROM library_tracks WHERE url = :url AND coalesce(missing, 0) = 0"));
        for (const QString& path : std::as_const(paths)) {
            query.bindValue(QStringLiteral(":url"), path);
            if (!query.exec() || !query.next())
                unknown.append(path);
            query.finish();
        }
        std::vector<String> list;
        list.reserve(static_cast<size_t>(paths.size()));
        for (const QString& path : std::as_const(paths))
            list.push_back(common::fileNameToString(path)); // the analyser opens it by its bytes (FileNames.h)
        auto shared = std::make_shared<const std::vector<String>>(std::move(list));
        return [self, unknown, shared] {
            if (!self || self->closing_.load())
                return;
            if (unknown.isEmpty()) {
                self->hand(*shared);
                return;
            }
            // A path that cannot be added is handed all the same.
            LibraryAnalysis* analysis = self;
            analysis->library_->addTracksInBackground(
                unknown, analysis, [analysis, shared](const QList<QByteArray>&) { analysis->hand(*shared); });
        };
    });
}

void LibraryAnalysis::hand(const std::vector<String>& paths)
{
    if (closing_.load())
        return;
    {
        std::lock_guard lock(threadsLock_);
        if (cancelling_) {
            // After the cancel under way: it would drop them.
            handAfterCancel_.insert(handAfterCancel_.end(), paths.begin(), paths.end());
            return;
        }
    }
    analyzer()->analyze(this, paths);
}

void LibraryAnalysis::stop()
{
    if (analyzer_) {
        // The analyser's cancel waits for its workers to end their decoding step: on a thread of its own.
        std::lock_guard lock(threadsLock_);
        handAfterCancel_.clear();
        if (cancelling_) {
            cancelAgain_ = true;
        } else {
            if (canceller_.joinable())
                canceller_.join(); // ended
            cancelling_ = true;
            engine::AnalyzerIf* analyzer = analyzer_.get();
            canceller_ = std::thread([this, analyzer] {
                for (;;) {
                    analyzer->cancel();
                    std::lock_guard lock(threadsLock_);
                    if (cancelAgain_) {
                        cancelAgain_ = false;
                        continue;
                    }
                    cancelling_ = false;
                    if (!handAfterCancel_.empty()) {
                        common::postToThread(this, [this] {
                            std::vector<String> paths;
                            {
                                std::lock_guard lock(threadsLock_);
                                paths = std::exchange(handAfterCancel_, {});
                            }
                            if (!paths.empty())
                                hand(paths);
                        });
                    }
                    return;
                }
            });
        }
    }
    // Given back whole: a large library's queue is no small list to keep. A reading under way is dropped.
    ++populateSerial_;
    populating_ = false;
    analyzeWhenPopulated_ = false;
    queue_ = QStringList();
    worker_->post([handed = handed_](QSqlDatabase&) -> LibraryWorker::Then {
        *handed = QSet<QString>();
        return {};
    });
}

LibraryTrack* LibraryAnalysis::dequeue()
{
    LibraryTrack* found = nullptr;
    {
        QMutexLocker lock(&claimLock_);
        LibraryTrackModel* model = library_->trackModel();
        const int rows = model->rowCount();
        for (int row = 0; row < rows && found == nullptr; ++row) {
            const quintptr key = model->index(row, 0).internalId();
            if (key > static_cast<quintptr>(std::numeric_limits<int>::max()))
                continue; // a record not stored yet
            const int id = static_cast<int>(key);
            if (claimed_.contains(id))
                continue;
            claimed_.insert(id);
            found = model->trackById(id);
            if (found != nullptr)
                (void)found->claimForAnalysis();
        }
    }
    if (found == nullptr)
        emit finished();
    return found;
}

void LibraryAnalysis::shutDown()
{
    closing_.store(true);
    std::thread canceller;
    {
        std::lock_guard lock(threadsLock_);
        canceller = std::move(canceller_);
    }
    if (canceller.joinable())
        canceller.join();
    // The analyser's destructor ends its run; later reports find closing_ set.
    analyzer_.reset();
}

void LibraryAnalysis::started(const String&) {}

void LibraryAnalysis::progress(const String&, int64_t, int64_t) {}

void LibraryAnalysis::trackAnalyzed(const String& path, engine::AnalysisOutcome outcome)
{
    if (closing_.load())
        return;
    const QString qpath = common::stringToQString(path);
    double tempo = 0.0;
    bool hasTempo = false;
    switch (outcome) {
    case engine::AnalysisOutcome::Complete:
        tempo = analysedTempo(qpath);
        hasTempo = true;
        break;
    case engine::AnalysisOutcome::CompleteHeldByDeck:
        // The file is written when the deck lets go; a tempo already in it stands until then.
        tempo = analysedTempo(qpath);
        hasTempo = tempo > 0.0;
        break;
    case engine::AnalysisOutcome::Missing:
    case engine::AnalysisOutcome::Unreadable:
    case engine::AnalysisOutcome::Stopped:
        break; // the tempo the track has stays
    }
    common::postToThread(this, [this, qpath, outcome, tempo, hasTempo] { store(qpath, outcome, tempo, hasTempo); });
}

void LibraryAnalysis::allFinished()
{
    if (closing_.load())
        return;
    // Posted after every report of the run, so it runs after their tempi were stored.
    common::postToThread(this, [this] {
        library_->trackModel()->submit();
        // After the commits of the run's tempi and marks, which were handed to the worker before.
        QPointer<LibraryAnalysis> self(this);
        worker_->post([self, handed = handed_](QSqlDatabase&) -> LibraryWorker::Then {
            handed->clear();
            return [self] {
                if (self && !self->closing_.load())
                    emit self->finished();
            };
        });
    });
}

void LibraryAnalysis::store(const QString& path, engine::AnalysisOutcome outcome, double tempo, bool hasTempo)
{
    if (closing_.load())
        return;
    LibraryTrackModel* model = library_->trackModel();
    // A report that stores nothing makes no record: over a large library a record per track, made and let go, costs
    // a statement on this thread each and leaves the heap in pieces.
    LibraryTrack* track = hasTempo ? library_->track(path) : nullptr;
    if (track != nullptr && hasTempo) {
        track->setTempo(tempo);
        if (outcome == engine::AnalysisOutcome::Complete)
            track->setAnalysed(true); // the mark itself is stored below
        model->trackChanged(track);
        model->submit(); // committed on the worker
    }
    if (track != nullptr && outcome == engine::AnalysisOutcome::Complete) {
        worker_->post(
            [path](QSqlDatabase& db) -> LibraryWorker::Then {
                LibraryScanSteps::storeAnalysedMarks({LibraryScanSteps::Mark{path, true}}, nullptr, db);
                return {};
            },
            LibraryWorker::OnShutdown::Finish);
    }
    emit analysisReady(track);
}
