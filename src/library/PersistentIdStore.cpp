/*
 * Keeps a map of paths and ids on disk and bridges the time between two writes with a journal.
 * Construction loads the map, replays the journals left behind, hooks the maker's callbacks and
 * starts the saver thread. From then on appendToJournal() records a new id at once, while
 * changed() wakes runSaver(), which calls save() after a delay. A save moves the journal aside
 * through rotateJournal() and drops it after the map is written. writeMutex_ serialises the saves,
 * mutex_ guards the saver's schedule.
 */
#include "library/PersistentIdStore.h"

#include "os/file/AppLocations.h"
#include "os/file/AtomicFileWriter.h"
#include "os/file/LogFile.h"

#include <QDataStream>
#include <QFile>
#include <QtEndian>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{

const char* const kPrefix = "PersistentIdStore: ";
// A journal record is longer than this only when the file is damaged.
constexpr quint32 kMaxRecordBytes = 1 << 20;

// One journal record: the payload's length (32 bits, big-endian), then the path and the id in a data stream.
QByteArray journalRecord(const QString& path, const QByteArray& id)
{
    // For the path "a" and a 16-byte id the payload is 4 + 2 bytes of path (a length, then UTF-16)
    // and 4 + 16 bytes of id, 26 in all, so the record takes 30.
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << path << id;
    QByteArray record(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(payload.size()), record.data());
    return record + payload;
}

bool writeJournalRecord(int fd, const QByteArray& record)
{
    return os::file::writeAll(fd, record.constData(), record.size());
}

int openJournal(const QString& path)
{
    // Without O_TRUNC the records of an earlier run stay; O_CREAT starts a fresh file once the
    // last one was moved away.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

} // namespace

QString PersistentIdStore::defaultFilePath()
{
    return os::file::dataLocation() + QLatin1Char('/') + QLatin1String(kFileName);
}

PersistentIdStore::PersistentIdStore(const QString& filePath, PersistentIdSaveTiming timing)
    : filePath_(filePath)
    , timing_(timing)
    , journalPath_(filePath + QStringLiteral(".journal"))
    , oldJournalPath_(filePath + QStringLiteral(".journal.old"))
{
    load();
    // Ids made before a crash: the older journal first, in the order they were made.
    const int replayed = replay(oldJournalPath_) + replay(journalPath_);
    journalFd_ = openJournal(journalPath_);
    if (journalFd_ < 0)
        log_message(kPrefix, "cannot open the journal %s: %s", qUtf8Printable(journalPath_), std::strerror(errno));
    // Set after the replay, so that replayed records are not journalled a second time. No listener
    // heard them either, hence the call of changed() below.
    maker_.setJournal([this](const QString& path, const QByteArray& id) { appendToJournal(path, id); });
    maker_.setChangeListener([this] { changed(); });
    saver_ = std::thread([this] { runSaver(); });
    if (replayed > 0)
        changed();
}

PersistentIdStore::~PersistentIdStore()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    saver_.join();
    maker_.setChangeListener({});
    maker_.setJournal({});
    // This save may still rotate the journal, which closes and reopens journalFd_, so the
    // descriptor is closed after it.
    const bool saved = save();
    if (journalFd_ >= 0)
        ::close(journalFd_);
    journalFd_ = -1;
    // The map holds every journalled id once it is written.
    if (saved) {
        QFile::remove(oldJournalPath_);
        QFile::remove(journalPath_);
    }
}

void PersistentIdStore::load()
{
    QFile file(filePath_);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (!maker_.fromBytes(bytes))
        log_message(kPrefix, "%s is damaged; the persistent ids start from an empty map", qUtf8Printable(filePath_));
    // What came from the file counts as saved: a save without a newer revision writes nothing.
    std::lock_guard lock(writeMutex_);
    savedRevision_ = maker_.revision();
}

int PersistentIdStore::replay(const QString& journalPath)
{
    QFile file(journalPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    int count = 0;
    qsizetype at = 0;
    // A record cut short (the crash came in the middle of its write) ends the journal.
    while (bytes.size() - at >= 4) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        // With one 30-byte record and 10 bytes of the next, `at` is 30 and the length read is 26,
        // but 6 bytes follow it: the loop ends with a count of 1.
        if (length > kMaxRecordBytes || bytes.size() - at - 4 < static_cast<qsizetype>(length))
            break;
        QDataStream in(bytes.mid(at + 4, length));
        QString path;
        QByteArray id;
        in >> path >> id;
        if (in.status() != QDataStream::Ok)
            break;
        at += 4 + static_cast<qsizetype>(length);
        maker_.registerId(path, id);
        ++count;
    }
    return count;
}

void PersistentIdStore::appendToJournal(const QString& path, const QByteArray& id)
{
    if (journalFd_ < 0 || !writeJournalRecord(journalFd_, journalRecord(path, id)))
        log_message(kPrefix, "cannot journal the id of %s", qUtf8Printable(path));
}

void PersistentIdStore::rotateJournal()
{
    // An open descriptor follows its file through a rename: left open, it would send new records
    // to the old journal.
    if (journalFd_ >= 0)
        ::close(journalFd_);
    if (!QFile::exists(oldJournalPath_)) {
        QFile::rename(journalPath_, oldJournalPath_);
    } else {
        // The last write of the map failed: its records stay, followed by those made since.
        QFile current(journalPath_);
        QFile old(oldJournalPath_);
        if (current.open(QIODevice::ReadOnly) && old.open(QIODevice::Append))
            old.write(current.readAll());
        old.close();
        current.remove();
    }
    journalFd_ = openJournal(journalPath_);
}

bool PersistentIdStore::save()
{
    std::lock_guard lock(writeMutex_);
    if (maker_.revision() == savedRevision_)
        return true;
    // The revision that belongs to the bytes, not the maker's present one, which may move on
    // during the file write; the next save must still see that difference.
    quint64 revision = 0;
    const QByteArray bytes = maker_.toBytes(&revision, [this] { rotateJournal(); });
    QString error;
    if (!os::file::writeFileAtomically(filePath_, bytes, &error)) {
        log_message(kPrefix, "could not write %s: %s", qUtf8Printable(filePath_), qUtf8Printable(error));
        return false;
    }
    savedRevision_ = revision;
    QFile::remove(oldJournalPath_);
    return true;
}

void PersistentIdStore::changed()
{
    {
        std::lock_guard lock(mutex_);
        // The first unsaved change keeps its time, so a steady stream of new ids cannot push the
        // write off for ever.
        if (!pendingSince_)
            pendingSince_ = std::chrono::steady_clock::now();
    }
    wake_.notify_all();
}

void PersistentIdStore::runSaver()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (!pendingSince_) {
            wake_.wait(lock);
            continue;
        }
        // With the default timing, a change at 20.0 s after a write at 15.0 s is due at max(20.5,
        // 25.0) = 25.0 s.
        const auto deadline = std::max(*pendingSince_ + timing_.settle, lastWrite_ + timing_.interval);
        if (std::chrono::steady_clock::now() < deadline) {
            wake_.wait_until(lock, deadline);
            continue;
        }
        // Cleared before the save, not after it: a change arriving meanwhile sets a new time and
        // gets a write of its own. The lock is released so that changed() need not wait for the
        // disk.
        pendingSince_.reset();
        lock.unlock();
        const bool written = save();
        lock.lock();
        lastWrite_ = std::chrono::steady_clock::now();
        // A failed write is tried again after the interval.
        if (!written && !pendingSince_)
            pendingSince_ = lastWrite_;
    }
}
