#pragma once

#include "engine/analyzer/AnalyzerNotificationIf.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Library;
class LibraryTrack;
class LibraryWorker;

namespace engine
{
class AnalyzerIf;
}

// The library's side of the analysis: the queue of paths the user interface fills, the hand-over to the engine's
// analyser, and its reports carried back to the library's (GUI) thread.
//
// - populate() reads the paths of the track model's rows on the library's worker and makes them the queue when they
//   come; an analyze() meanwhile waits for them. A later populate, setQueue or stop drops a reading under way.
// - analyze() adds the queued paths the library does not know (looked up on the library's worker, added in the
//   background) and then hands the queue to the analyser; a path already handed during the run under way is not
//   handed again.
// - Each report (trackAnalyzed) gives one analysisReady, with the track's record when the report stores a tempo
//   (null otherwise, and for a path the library does not know). Complete: the track's tempo is read from its track-data
//   file and stored, and it is marked analysed. CompleteHeldByDeck: the deck writes the file later and reports the
//   tempo itself; a tempo is stored only when the file already holds one. Missing, Unreadable, Stopped: the tempo
//   stays. Tempi and marks are committed on the library's worker, in order; finished() follows the commits of every
//   report of the run, so every tempo is in the database by then.
// - dequeueForAnalysis() claims each listed track once for the life of the library.
//
// Threads: the reports arrive on the analyser's threads; the tempo is read there (a parser of its own) and
// everything else is posted to this object's thread (the GUI thread), which writes the database only through the
// worker. Reports arriving after shutDown() are dropped.
class LibraryAnalysis : public QObject, public engine::AnalyzerNotificationIf
{
    Q_OBJECT
  public:
    // `worker` does the database work and outlives this object.
    LibraryAnalysis(Library* library, LibraryWorker* worker);
    ~LibraryAnalysis() override;

    // The analyser to hand paths to; the engine's own (made on first use) when none is set.
    void setAnalyzer(std::unique_ptr<engine::AnalyzerIf> analyzer);

    // Empty while populate() is reading.
    [[nodiscard]] QStringList queue() const { return queue_; }
    // Empties the queue and fills it with the path of every track of the track model, in its order, once the worker
    // has read them.
    void populate();
    // Makes the list the queue (a reading under way is dropped, and an analyze() waiting for it with it).
    void setQueue(const QStringList& paths);
    void analyze();
    // Cancels the analyser's run and empties the queue at once; the cancel, which waits for the run to end, runs on a
    // thread of its own, and paths handed meanwhile are handed once it is over.
    void stop();
    // The first track of the track model not claimed before, now claimed; null (and finished()) when none is left.
    LibraryTrack* dequeue();
    // Drops every later report and ends the analyser's run. Called by the library before it goes.
    void shutDown();

    // engine::AnalyzerNotificationIf (the analyser's threads)
    void started(const String& path) override;
    void trackAnalyzed(const String& path, engine::AnalysisOutcome outcome) override;
    void progress(const String& path, int64_t totalFrames, int64_t positionFrames) override;
    void allFinished() override;

  signals:
    void analysisReady(LibraryTrack* track);
    void finished();
    // populate()'s paths are the queue now.
    void queueFilled();

  private:
    engine::AnalyzerIf* analyzer();
    void populated(quint64 serial, QStringList paths);
    void hand(const std::vector<String>& paths);
    // On this object's thread.
    void store(const QString& path, engine::AnalysisOutcome outcome, double tempo, bool hasTempo);

    Library* library_;
    LibraryWorker* worker_;
    std::unique_ptr<engine::AnalyzerIf> analyzer_;
    QStringList queue_;
    quint64 populateSerial_ = 0; // the reading whose paths are awaited; a newer call moves it on
    bool populating_ = false;
    bool analyzeWhenPopulated_ = false;
    // Paths handed during the run under way: used by the worker's tasks only.
    std::shared_ptr<QSet<QString>> handed_ = std::make_shared<QSet<QString>>();
    QSet<int> claimed_; // ids dequeueForAnalysis has given out
    QMutex claimLock_;  // around the walk of dequeue
    std::atomic<bool> closing_{false};
    std::mutex threadsLock_; // guards the canceller and the cancel's state below
    std::thread canceller_;
    bool cancelling_ = false;
    bool cancelAgain_ = false;
    std::vector<String> handAfterCancel_;
};
