#include "library/PersistentIdStore.h"

#include "os/file/AppLocations.h"
#include "os/file/AtomicFileWriter.h"
#include "os/file/LogFile.h"

#include <QFile>

#include <algorithm>

namespace
{

const char* const kPrefix = "PersistentIdStore: ";

} // namespace

QString PersistentIdStore::defaultFilePath()
{
    return os::file::dataLocation() + QLatin1Char('/') + QLatin1String(kFileName);
}

PersistentIdStore::PersistentIdStore(const QString& filePath, PersistentIdSaveTiming timing)
    : filePath_(filePath)
    , timing_(timing)
{
    load();
    maker_.setChangeListener([this] { changed(); });
    saver_ = std::thread([this] { runSaver(); });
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
    save();
}

void PersistentIdStore::load()
{
    QFile file(filePath_);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    if (!maker_.fromBytes(bytes))
        log_message(kPrefix, "%s is damaged; the persistent ids start from an empty map", qUtf8Printable(filePath_));
    std::lock_guard lock(writeMutex_);
    savedRevision_ = maker_.revision();
}

bool PersistentIdStore::save()
{
    std::lock_guard lock(writeMutex_);
    if (maker_.revision() == savedRevision_)
        return true;
    quint64 revision = 0;
    const QByteArray bytes = maker_.toBytes(&revision);
    QString error;
    if (!os::file::writeFileAtomically(filePath_, bytes, &error)) {
        log_message(kPrefix, "could not write %s: %s", qUtf8Printable(filePath_), qUtf8Printable(error));
        return false;
    }
    savedRevision_ = revision;
    return true;
}

void PersistentIdStore::changed()
{
    {
        std::lock_guard lock(mutex_);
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
        const auto deadline = std::max(*pendingSince_ + timing_.settle, lastWrite_ + timing_.interval);
        if (std::chrono::steady_clock::now() < deadline) {
            wake_.wait_until(lock, deadline);
            continue;
        }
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
