#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace os::thread
{
class Thread;
class Semaphore;
} // namespace os::thread

namespace platform::vst
{
class VstScanRunner;
} // namespace platform::vst

// The VST plug-ins installed here, as the effects unit offers them: every plug-in file in the plug-in folders
// (platform/vst/VstPluginFolders.h), scanned once in a child process (kestro_vst_scan, see VstScanRunner) and
// remembered in "VstPlugins.ini" in the per-user data folder by path, size and modification time, so that unchanged
// files are not scanned again. A file is offered when it loaded and has at least one audio input; every other file is
// listed with its reason: an instrument, the host's refusal text, "crashed (SIGSEGV)", "timed out".
//
// Loading a plug-in in this process runs its code here: around it the catalogue keeps the load marker
// "VstLoading.txt" (the plug-in's path). A marker found by load() means that load ended the program: that plug-in is
// then listed as "crashed Kestro while loading" until its file changes.
//
// Scans run on the thread "Kestro VST Scan" (at most processors - 1 children at once, each given the time limit,
// the setting "vst/scanTimeLimitSeconds", 10 s by default); the results reach the list on the GUI thread when the
// scan ends, and the cache file is written then (through the atomic writer).
//
// Threads: every member function on the GUI thread.
class VstPluginCatalogue : public QObject
{
    Q_OBJECT

  public:
    enum class Status
    {
        Offered,
        Instrument,
        Refused,
        Crashed,
        TimedOut,
        CrashedKestro,
        Failed, // the scan itself failed (no scanner): listed, never cached
    };

    struct Entry
    {
        QString path; // canonical
        qint64 size = 0;
        qint64 modified = 0; // nanoseconds since the epoch
        Status status = Status::Failed;
        QString reason; // why it is not offered; empty when offered
        QString name;
        QString vendor;
        int inputs = 0;
        int outputs = 0;
        int parameters = 0;
        bool editor = false;
        [[nodiscard]] bool available() const { return status == Status::Offered; }
    };

    static constexpr int kDefaultTimeLimitSeconds = 10;
    static constexpr const char* kTimeLimitSetting = "vst/scanTimeLimitSeconds";
    static constexpr const char* kCacheFileName = "VstPlugins.ini";
    static constexpr const char* kMarkerFileName = "VstLoading.txt";

    // Data folder: the per-user data folder; scanner: kestro_vst_scan beside the program; the time limit from the
    // settings; the folders from the environment at each scan.
    explicit VstPluginCatalogue(QObject* parent = nullptr);
    ~VstPluginCatalogue() override;
    VstPluginCatalogue(const VstPluginCatalogue&) = delete;
    VstPluginCatalogue& operator=(const VstPluginCatalogue&) = delete;

    void setDataFolder(const QString& folder) { dataFolderM = folder; }
    void setScannerPath(const QString& path) { scannerM = path; }
    void setTimeLimit(std::chrono::milliseconds limit) { limitM = limit; }
    void setParallel(int children) { parallelM = children; }
    [[nodiscard]] QString dataFolder() const { return dataFolderM; }

    // Reads the cache file and the load marker (which is then removed, its finding kept in the cache). Once, before
    // the first scan; a later call reads both again.
    void load();
    // Starts a scan of the plug-in folders; asked while one runs, another follows it.
    void rescan();
    [[nodiscard]] bool isScanning() const { return threadM != nullptr; }
    // Waits until no scan runs (tests and the shut-down). False when `limit` passed first.
    bool waitForScan(std::chrono::milliseconds limit);

    // The plug-ins by name (then path).
    [[nodiscard]] QList<Entry> entries() const;
    [[nodiscard]] const Entry* find(const QString& path) const;
    // Listed and offered.
    [[nodiscard]] bool isAvailable(const QString& path) const;

    // Around an in-process load: writes the load marker, and removes it.
    void beginLoad(const QString& path);
    void endLoad();

    // How many scanner children all scans started.
    [[nodiscard]] int childrenStarted() const { return childrenStartedM; }

    // The catalogue of the program (made on first use); tests put their own in place, null gives it back.
    static VstPluginCatalogue* shared();
    static void setShared(VstPluginCatalogue* catalogue);

    // The cache file's text for entries, and back (entries that do not parse are skipped).
    [[nodiscard]] static QByteArray encodeCache(const QList<Entry>& entries);
    [[nodiscard]] static QList<Entry> decodeCache(const QByteArray& text);

  signals:
    void entriesChanged();
    void scanningChanged();

  private:
    struct Job;
    void runScan(); // the scan thread
    // Takes the ended scan's findings (queued from the scan thread).
    Q_INVOKABLE void finishScan();
    void save() const;
    [[nodiscard]] QString cachePath() const;
    [[nodiscard]] QString markerPath() const;

    QString dataFolderM;
    QString scannerM;
    std::chrono::milliseconds limitM;
    int parallelM;
    std::map<QString, Entry> entriesM; // by path
    std::unique_ptr<os::thread::Thread> threadM;
    std::unique_ptr<os::thread::Semaphore> exitedM; // posted by each scan thread as its last act
    std::shared_ptr<Job> jobM;
    bool rescanAskedM = false;
    int childrenStartedM = 0;
};
