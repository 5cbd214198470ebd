#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <condition_variable>
#include <functional>
#include <mutex>

class Library;

// The folder scan: walks the watched folders on its own thread and brings the library in line with the audio files
// found, without losing what the user stored.
//
// - A track whose file is gone (below a watched folder: not found by the walk; elsewhere: its path checked) is
//   marked missing: it leaves the track model, its row, clip rows and track-data file stay, and it comes back as it
//   was once its file is found again at its path.
// - Folders are read as bytes: a file whose name is not UTF-8 is found like any other (common/FileNames.h).
// - Only files not in the library (or marked missing) are added, through the library's background adder; a file
//   that cannot be opened is not added and is counted. A file with an audio file's name that no decoder opens
//   (empty, truncated, something else renamed) and a macOS resource file ("._name") are skipped and counted
//   (isAudioFile). What was left out is told when the scan ends (Result::notice).
// - When the database refuses the writes (another program holds it past the busy timeout and the adder's tries, or
//   its disk is full), the scan stops there: the result says how many files were not added and why, and the library
//   reports a failed scan, never a finished one. The scan's writes keep the journal within its bound
//   (boundLibraryJournal), so a first scan of a large folder needs little more disk than the database.
// - A file renamed or moved inside the folders keeps its track (LibraryScanMoves): the row, with what the user gave
//   it, takes the new path, and the track-data file moves along. The same when files swapped names or one was renamed
//   over another: a file at a known path whose size or time changed is read, and the track whose content it holds
//   takes the path (the data follows the file, not the name).
// - Every listed track's analysed mark is set from whether its track-data file exists.
//
// The walk, the reading of the library's rows and the scan's own writes (missing and analysed marks) run here, over
// a database connection of this thread; additions go through the library's background adder, which writes on its
// own thread. The GUI thread only takes the changes into the track model, in short steps this thread waits for.
// Signals: tracksRemoved (the newly missing paths, before the first addition), fileScanned (once per added or
// returned file, in order) and tracksAdded (their paths), all emitted on the GUI thread.
//
// The running flag is read before every folder, every removal and every batch of additions; a stop keeps what was
// done. Symbolic links are followed, each folder walked once, so a loop ends.
class LibraryAgent : public QThread
{
    Q_OBJECT
  public:
    explicit LibraryAgent(Library* library);
    ~LibraryAgent() override;

    void clearWatchedFolders();
    // Adds the folder when one exists at `path`.
    void addWatchedFolder(const QString& path);
    [[nodiscard]] QStringList watchedFolders() const;

    // The stop flag: scan() sets it before starting the thread, stopScan() clears it; a stop made before the thread
    // starts holds.
    void setRunning(bool running);
    [[nodiscard]] bool running() const;
    // Stops the scan and returns once the thread has ended; the steps still queued for the GUI thread are dropped.
    void shutDown();

    // Files handed to the background adder at a time, and batches under way at most: a stop takes effect after the
    // batches under way.
    static constexpr int kAddBatch = 128;
    static constexpr int kAddBatchesInFlight = 8;
    // Rows read or written per statement batch (one transaction), and tracks taken out of the track model per turn of
    // the GUI thread (one change of the model each).
    static constexpr int kRowsPerStep = 500;

    // What the last scan did (reset when a scan starts; read once the thread has ended).
    struct Result
    {
        int added = 0;      // files added to the library or back from missing (each reported by fileScanned)
        int moved = 0;      // of those, files of missing tracks found under another path (LibraryScanMoves)
        int exchanged = 0;  // tracks whose files were found at another known path (names swapped, one renamed over
                            // another): their rows and track-data files took that path
        int skipped = 0;    // files with an audio file's name that are not audio, and macOS resource files
        int unreadable = 0; // files found that could not be opened (no permission, gone meanwhile)
        int notAdded = 0;   // files found but left out because the database refused the writes
        bool failed = false;
        QString failure; // the message for the user when failed
        // What the user is told of the files left out (skipped, unreadable); empty when none was.
        [[nodiscard]] QString notice() const;
    };
    [[nodiscard]] Result lastResult() const;

  signals:
    void tracksAdded(const QList<QString>& paths);
    void tracksRemoved(const QList<QString>& paths);
    void fileScanned(const QUrl& path);

  protected:
    void run() override;

  private:
    struct Found
    {
        QString path; // native separators
        bool analysed = false;
    };
    struct Listed
    {
        int id = 0;
        QString path;
    };

    // Runs `step` on the library's thread and waits until it calls its argument, or the agent shuts down. False
    // when it did not finish.
    bool onLibraryThread(const std::function<void(const std::function<void()>& finished)>& step);
    QList<Found> walk(const QStringList& folders, int& resourceFiles);
    // Ends the scan as failed: `notAdded` files were not added because of `error` (another program held the
    // database: `busy`; its disk is full: `full`).
    void fail(int notAdded, bool busy, bool full, const QString& error);
    [[nodiscard]] bool shuttingDown() const;

    Library* library_;
    mutable std::mutex mutex_; // guards everything below
    std::condition_variable stepDone_;
    QStringList watched_;
    bool running_ = false;
    bool shuttingDown_ = false;
    quint64 stepsDone_ = 0;
    quint64 stepsPosted_ = 0;
    Result result_;
};
