/*
 * Keeps a list of plug-in files with a finding for each, scanning new or changed files off the GUI
 * thread. load() fills entriesM from the cache; rescan() copies what is known into a Job and
 * starts runScan(), which fills the Job and queues finishScan(); that merges the findings into
 * entriesM, saves and signals. The scan thread does not touch entriesM: the Job is the hand-over,
 * ordered by the thread start and the semaphore rather than by a lock. beginLoad() and endLoad()
 * bracket an in-process load, so that a marker left behind becomes a finding at the next load().
 */
#include "mixer/VstPluginCatalogue.h"

#include "os/file/AppLocations.h"
#include "os/file/AtomicFileWriter.h"
#include "os/file/LogFile.h"
#include "os/file/Settings.h"
#include "os/thread/Semaphore.h"
#include "os/thread/Thread.h"
#include "platform/vst/VstPluginFolders.h"
#include "platform/vst/VstScanReport.h"
#include "platform/vst/VstScanRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sys/stat.h>

#include <algorithm>

namespace
{

using Entry = VstPluginCatalogue::Entry;
using Status = VstPluginCatalogue::Status;

VstPluginCatalogue* sharedCatalogue = nullptr;
// True while the shared catalogue is one that shared() made; setShared() deletes the old one only
// then.
bool sharedOwned = false;

struct StatusName
{
    Status status;
    const char* name;
};
// These names are the cache file's format: after a rename, entries with the old name no longer
// decode and their files are scanned again. Failed is left out on purpose, which makes nameOf()
// return null and encodeCache() skip such entries.
constexpr StatusName kStatusNames[] = {
    {Status::Offered, "offered"},   {Status::Instrument, "instrument"}, {Status::Refused, "refused"},
    {Status::Crashed, "crashed"},   {Status::TimedOut, "timedout"},     {Status::CrashedKestro, "crashedkestro"},
};

const char* nameOf(Status status)
{
    for (const StatusName& entry : kStatusNames)
        if (entry.status == status)
            return entry.name;
    return nullptr;
}

// Leaves `status` untouched when the name is unknown.
bool statusOf(const QByteArray& name, Status& status)
{
    for (const StatusName& entry : kStatusNames) {
        if (name == entry.name) {
            status = entry.status;
            return true;
        }
    }
    return false;
}

QByteArray escape(const QString& value)
{
    return QByteArray::fromStdString(platform::vst::escapeLineValue(value.toStdString()));
}

QString unescape(const QByteArray& value)
{
    return QString::fromStdString(platform::vst::unescapeLineValue(value.toStdString()));
}

// Size and modification time of a file (following links); false when it cannot be read.
bool statFile(const std::string& path, qint64& size, qint64& modified)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return false;
    size = static_cast<qint64>(info.st_size);
    // Whole nanoseconds, so that two writes within one second still differ: 5 s and 7 ns give
    // 5000000007.
    modified = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
    return true;
}

QString fromStd(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Turns a scan outcome into a finding. Path, size and modification time stay unset here;
// finishScan() fills them in from the file as it was found.
Entry entryFor(const platform::vst::VstScanOutcome& outcome)
{
    using Kind = platform::vst::VstScanOutcome::Kind;
    Entry entry;
    switch (outcome.kind) {
    case Kind::Reported: {
        const platform::vst::VstScanReport& report = outcome.report;
        if (!report.loaded) {
            entry.status = Status::Refused;
            entry.reason = fromStd(report.error);
            break;
        }
        entry.name = fromStd(report.name);
        entry.vendor = fromStd(report.vendor);
        entry.inputs = report.inputs;
        entry.outputs = report.outputs;
        entry.parameters = report.parameters;
        entry.editor = report.editor;
        // Without an audio input there is nothing to process: 0 inputs make an instrument, 1 or
        // more an offered effect.
        entry.status = report.inputs > 0 ? Status::Offered : Status::Instrument;
        if (entry.status == Status::Instrument)
            entry.reason = QStringLiteral("instrument");
        break;
    }
    case Kind::Crashed:
        entry.status = Status::Crashed;
        entry.reason = fromStd(outcome.text);
        break;
    case Kind::TimedOut:
        entry.status = Status::TimedOut;
        entry.reason = fromStd(outcome.text);
        break;
    case Kind::Failed:
        entry.status = Status::Failed;
        entry.reason = fromStd(outcome.text);
        break;
    }
    return entry;
}

} // namespace

// What one scan works on and finds. Filled by the GUI thread before the scan thread starts, read by it after the
// thread has ended.
struct VstPluginCatalogue::Job
{
    std::vector<std::string> folders;
    // A copy of the entries' stamps, so that the scan thread can compare files without reading
    // entriesM.
    std::map<std::string, std::pair<qint64, qint64>> known; // path -> size, modification time
    std::unique_ptr<platform::vst::VstScanRunner> runner;
    struct Found
    {
        std::string path;
        qint64 size;
        qint64 modified;
    };
    std::vector<Found> found;
    std::map<std::string, Entry> scanned;
    int started = 0;
};

VstPluginCatalogue::VstPluginCatalogue(QObject* parent)
    : QObject(parent)
    , dataFolderM(os::file::dataLocation())
    , scannerM(QCoreApplication::applicationDirPath() + QStringLiteral("/kestro_vst_scan"))
    , limitM(std::chrono::seconds(
          os::file::Settings().value(QLatin1String(kTimeLimitSetting), kDefaultTimeLimitSeconds).toInt()))
    , parallelM(platform::vst::VstScanRunner::defaultParallel())
    , exitedM(std::make_unique<os::thread::Semaphore>())
{
    // Also catches a setting that is not a number, since toInt() then gives 0.
    if (limitM <= std::chrono::milliseconds(0))
        limitM = std::chrono::seconds(kDefaultTimeLimitSeconds);
}

VstPluginCatalogue::~VstPluginCatalogue()
{
    // A scan still uses this object, so it is cancelled and its final post awaited before the
    // thread object and the members go.
    if (threadM != nullptr) {
        jobM->runner->cancel();
        exitedM->wait(0);
        threadM.reset();
    }
    // The application object may delete the shared catalogue as its child; clearing the pointer
    // keeps shared() from returning a dead object.
    if (sharedCatalogue == this) {
        sharedCatalogue = nullptr;
        sharedOwned = false;
    }
}

VstPluginCatalogue* VstPluginCatalogue::shared()
{
    if (sharedCatalogue == nullptr) {
        sharedCatalogue = new VstPluginCatalogue(QCoreApplication::instance());
        sharedOwned = true;
    }
    return sharedCatalogue;
}

void VstPluginCatalogue::setShared(VstPluginCatalogue* catalogue)
{
    // The destructor clears sharedCatalogue itself, so the new pointer is assigned after the
    // delete. With null, the next shared() makes a fresh catalogue.
    if (sharedOwned && sharedCatalogue != catalogue)
        delete sharedCatalogue;
    sharedCatalogue = catalogue;
    sharedOwned = false;
}

QString VstPluginCatalogue::cachePath() const
{
    return dataFolderM + QLatin1Char('/') + QLatin1String(kCacheFileName);
}

QString VstPluginCatalogue::markerPath() const
{
    return dataFolderM + QLatin1Char('/') + QLatin1String(kMarkerFileName);
}

// ---- Cache file ----------------------------------------------------------------------------------------------------

QByteArray VstPluginCatalogue::encodeCache(const QList<Entry>& entries)
{
    QByteArray out;
    for (const Entry& entry : entries) {
        const char* status = nameOf(entry.status);
        if (status == nullptr)
            continue; // not a finding worth keeping
        out += "[Plugin]\n";
        out += "path=" + escape(entry.path) + '\n';
        out += "size=" + QByteArray::number(entry.size) + '\n';
        out += "modified=" + QByteArray::number(entry.modified) + '\n';
        out += QByteArray("status=") + status + '\n';
        out += "reason=" + escape(entry.reason) + '\n';
        out += "name=" + escape(entry.name) + '\n';
        out += "vendor=" + escape(entry.vendor) + '\n';
        out += "inputs=" + QByteArray::number(entry.inputs) + '\n';
        out += "outputs=" + QByteArray::number(entry.outputs) + '\n';
        out += "parameters=" + QByteArray::number(entry.parameters) + '\n';
        out += QByteArray("editor=") + (entry.editor ? "1" : "0") + "\n\n";
    }
    return out;
}

// Reads line by line: "[Plugin]" ends the entry before it and opens the next, and "key=value"
// lines fill the current one. Unknown keys are ignored, and a missing key leaves the field's
// default.
QList<Entry> VstPluginCatalogue::decodeCache(const QByteArray& text)
{
    QList<Entry> entries;
    Entry current;
    bool open = false;
    // Set by a recognised status line; an entry without one is not kept.
    bool valid = false;
    // Ends the current entry, keeping it if it is complete, and resets the state for the next. It
    // is also called after the last line, because no header follows the last entry.
    const auto close = [&] {
        if (open && valid && !current.path.isEmpty())
            entries.append(current);
        current = Entry();
        open = false;
        valid = false;
    };
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.endsWith('\r') ? rawLine.chopped(1) : rawLine;
        if (line == "[Plugin]") {
            close();
            open = true;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // Skips blank lines, lines without a key, and the rest of an entry already dropped: after
        // "size=12x" nothing counts until the next "[Plugin]".
        if (!open || equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        const QByteArray value = line.mid(equals + 1);
        bool ok = true;
        if (key == "path")
            current.path = unescape(value);
        else if (key == "size")
            current.size = value.toLongLong(&ok);
        else if (key == "modified")
            current.modified = value.toLongLong(&ok);
        else if (key == "status")
            valid = statusOf(value, current.status);
        else if (key == "reason")
            current.reason = unescape(value);
        else if (key == "name")
            current.name = unescape(value);
        else if (key == "vendor")
            current.vendor = unescape(value);
        else if (key == "inputs")
            current.inputs = value.toInt(&ok);
        else if (key == "outputs")
            current.outputs = value.toInt(&ok);
        else if (key == "parameters")
            current.parameters = value.toInt(&ok);
        else if (key == "editor")
            current.editor = value == "1";
        if (!ok)
            open = false; // a damaged entry is dropped, and scanned again
    }
    close();
    return entries;
}

void VstPluginCatalogue::save() const
{
    // An empty data folder means that nothing is stored on disk; load() and the marker functions
    // test for it too.
    if (dataFolderM.isEmpty())
        return;
    QDir().mkpath(dataFolderM);
    QList<Entry> list;
    for (const auto& [path, entry] : entriesM)
        list.append(entry);
    QString error;
    if (!os::file::writeFileAtomically(cachePath(), encodeCache(list), &error))
        log_message("", "VST plug-in list not saved: %s", error.toUtf8().constData());
}

void VstPluginCatalogue::load()
{
    entriesM.clear();
    if (dataFolderM.isEmpty())
        return;
    QFile cache(cachePath());
    if (cache.open(QIODevice::ReadOnly)) {
        for (const Entry& entry : decodeCache(cache.readAll()))
            entriesM[entry.path] = entry;
    }

    // A marker still present means that endLoad() was not reached for the plug-in it names.
    QFile marker(markerPath());
    if (marker.open(QIODevice::ReadOnly)) {
        const QString path = QString::fromUtf8(marker.readAll()).trimmed();
        marker.close();
        Entry entry;
        entry.path = path;
        // The file's present size and time go into the entry, so that rescan() sees it as known
        // and keeps this finding until the file changes. If the file cannot be read, no finding is
        // made, but the marker is still removed.
        if (!path.isEmpty() && statFile(path.toStdString(), entry.size, entry.modified)) {
            // The new entry replaces the cached one, so the name and vendor found by an earlier
            // scan are carried over for display.
            if (const auto known = entriesM.find(path); known != entriesM.end()) {
                entry.name = known->second.name;
                entry.vendor = known->second.vendor;
            }
            entry.status = Status::CrashedKestro;
            entry.reason = QStringLiteral("crashed Kestro while loading");
            entriesM[path] = entry;
            log_message("", "VST plug-in %s crashed Kestro while loading it", path.toUtf8().constData());
        }
        QFile::remove(markerPath());
        save();
    }
    emit entriesChanged();
}

// ---- Scans ---------------------------------------------------------------------------------------------------------

void VstPluginCatalogue::rescan()
{
    // One scan at a time: requests made during a scan collapse into a single follow-up, which
    // finishScan() starts.
    if (threadM != nullptr) {
        rescanAskedM = true;
        return;
    }
    auto job = std::make_shared<Job>();
    job->folders = platform::vst::vstFolders();
    for (const auto& [path, entry] : entriesM) {
        // Failed entries are not passed on as known, so their files are tried again by this scan.
        if (entry.status != Status::Failed)
            job->known[path.toStdString()] = {entry.size, entry.modified};
    }
    job->runner =
        std::make_unique<platform::vst::VstScanRunner>(scannerM.toStdString(), parallelM, limitM);
    // Must be set before the thread starts, since runScan() reads it first thing.
    jobM = job;
    threadM = std::make_unique<os::thread::Thread>(String("VST Scan"));
    threadM->bind(this, &VstPluginCatalogue::runScan);
    threadM->setPriority(1);
    // A thread that did not start posts nothing, so there is nothing to wait for; clearing both
    // members makes isScanning() false again.
    if (!threadM->start()) {
        log_message("", "The VST plug-in scan could not be started");
        threadM.reset();
        jobM.reset();
        return;
    }
    emit scanningChanged();
}

void VstPluginCatalogue::runScan()
{
    Job& job = *jobM; // stays until finishScan() took it
    std::vector<std::string> toScan;
    for (const std::string& path : platform::vst::findVstPluginFiles(job.folders)) {
        qint64 size = 0;
        qint64 modified = 0;
        // A file that cannot be read is not recorded as found, and so drops out of the list in
        // finishScan().
        if (!statFile(path, size, modified))
            continue;
        job.found.push_back(Job::Found{path, size, modified});
        const auto known = job.known.find(path);
        // A difference in either stamp is enough: known as (100, 5) and now (100, 6), the file is
        // scanned again.
        if (known == job.known.end() || known->second != std::make_pair(size, modified))
            toScan.push_back(path);
    }
    job.runner->run(toScan, [&job](const std::string& path, const platform::vst::VstScanOutcome& outcome) {
        job.scanned[path] = entryFor(outcome);
    });
    job.started = job.runner->childrenStarted();
    // The findings cross to the GUI thread through the semaphore that finishScan() waits on; the queued call only
    // wakes it.
    QMetaObject::invokeMethod(this, "finishScan", Qt::QueuedConnection);
    exitedM->post(); // last: the owner may delete the thread now
}

void VstPluginCatalogue::finishScan()
{
    // Without a running scan there is no post to take, and the wait below would have nothing to
    // end it.
    if (threadM == nullptr)
        return;
    // Takes the one post of this scan, so that the semaphore starts the next scan with none left
    // over.
    exitedM->wait(0);
    threadM.reset();
    // Moved out so that jobM is free for the follow-up scan that may start below.
    const std::shared_ptr<Job> job = std::move(jobM);
    childrenStartedM += job->started;

    // Built anew from the files found, so entries of files that are gone disappear. A fresh
    // finding wins over the known entry. A changed file without a fresh finding keeps its old
    // entry with the old stamps, and therefore still counts as changed at the next scan.
    std::map<QString, Entry> next;
    for (const Job::Found& found : job->found) {
        const QString path = fromStd(found.path);
        const auto scanned = job->scanned.find(found.path);
        if (scanned != job->scanned.end()) {
            Entry entry = scanned->second;
            entry.path = path;
            entry.size = found.size;
            entry.modified = found.modified;
            next[path] = entry;
        } else if (const auto known = entriesM.find(path); known != entriesM.end()) {
            next[path] = known->second;
        }
    }
    entriesM = std::move(next);
    save();
    emit entriesChanged();
    if (rescanAskedM) {
        // Cleared before the call, so that the follow-up scan does not cause yet another one.
        rescanAskedM = false;
        rescan();
    }
    // A follow-up that started has already signalled from rescan(), and scanning goes on; this
    // covers the case where none runs, including one that failed to start.
    if (threadM == nullptr)
        emit scanningChanged();
}

bool VstPluginCatalogue::waitForScan(std::chrono::milliseconds limit)
{
    QElapsedTimer timer;
    timer.start();
    // finishScan() arrives as a queued call on this thread, so events must be processed here;
    // merely sleeping would never see the scan end. A follow-up scan is waited for as well, within
    // the same limit.
    while (isScanning()) {
        if (timer.elapsed() > limit.count())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// ---- Queries and the load marker -----------------------------------------------------------------------------------

QList<Entry> VstPluginCatalogue::entries() const
{
    QList<Entry> list;
    for (const auto& [path, entry] : entriesM)
        list.append(entry);
    // Sorts by the name shown, the file's base name standing in for a missing one. Names differing
    // just in case compare as equal, as "amp" and "Amp" do, and then the path decides, which keeps
    // the order stable between calls.
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        const QString aName = a.name.isEmpty() ? QFileInfo(a.path).completeBaseName() : a.name;
        const QString bName = b.name.isEmpty() ? QFileInfo(b.path).completeBaseName() : b.name;
        const int order = aName.compare(bName, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a.path < b.path;
    });
    return list;
}

// The pointer leads into entriesM, so it must not be kept across load() or the end of a scan,
// which replace the entries.
const Entry* VstPluginCatalogue::find(const QString& path) const
{
    const auto found = entriesM.find(path);
    return found != entriesM.end() ? &found->second : nullptr;
}

bool VstPluginCatalogue::isAvailable(const QString& path) const
{
    const Entry* entry = find(path);
    return entry != nullptr && entry->available();
}

// Must come before the plug-in's code runs, or a crash would leave no trace. The marker holds one
// path, so a second call before endLoad() replaces the first.
void VstPluginCatalogue::beginLoad(const QString& path)
{
    if (dataFolderM.isEmpty())
        return;
    QDir().mkpath(dataFolderM);
    QString error;
    if (!os::file::writeFileAtomically(markerPath(), path.toUtf8() + '\n', &error))
        log_message("", "VST load marker not written: %s", error.toUtf8().constData());
}

// Needed after a load that was refused as well as after one that worked: a marker left behind
// makes the next load() list the plug-in as having crashed the program.
void VstPluginCatalogue::endLoad()
{
    if (!dataFolderM.isEmpty())
        QFile::remove(markerPath());
}
