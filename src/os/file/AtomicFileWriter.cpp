#include "os/file/AtomicFileWriter.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace os::file
{

namespace
{

std::atomic<AtomicWriteHook> writeHook{nullptr};

bool fail(QString* error, const QString& text)
{
    if (error != nullptr)
        *error = text;
    return false;
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}


// Makes the rename itself durable: the folder's entry is flushed too. Best effort (some file systems refuse it).
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Creates a hidden sibling with a unique tail in `folder` (so two writers never share one and listings never show
// it), with `mode` less the umask; its path goes to `sibling`. -1 with errno set when none can be made.
int createSibling(const QByteArray& folder, const QByteArray& name, mode_t mode, QByteArray* sibling)
{
    static const char kTail[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray candidate = folder + "/." + name + ".tmp-";
        for (int i = 0; i < 6; ++i)
            candidate += kTail[QRandomGenerator::global()->bounded(static_cast<int>(sizeof(kTail) - 1))];
        const int fd = ::open(candidate.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            *sibling = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo target(path);
    if (target.fileName().isEmpty())
        return fail(error, QStringLiteral("no file name in \"%1\"").arg(path));
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    struct stat old
    {
    };
    const bool hadOld = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    // A new file gets 0644 less the umask: the kernel applies the process's umask (or the folder's default ACL) when
    // it creates the sibling. Reading the umask here would mean setting it, and a file another thread creates in
    // between would get the wrong mode.
    QByteArray sibling;
    const int fd = createSibling(folder, QFile::encodeName(target.fileName()), hadOld ? 0600 : 0644, &sibling);
    if (fd < 0)
        return fail(error,
                    QStringLiteral("cannot create a file in \"%1\": %2").arg(target.absolutePath(), systemError()));

    if (hadOld)
        (void)::fchmod(fd, old.st_mode & 07777); // a mode that cannot be set is no reason to lose the write
    bool ok = writeAll(fd, bytes.constData(), bytes.size());
    QString why = ok ? QString() : systemError();
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        why = systemError();
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        why = systemError();
    }
    const QString siblingPath = QFile::decodeName(sibling);
    if (ok) {
        const AtomicWriteHook hook = writeHook.load(std::memory_order_acquire);
        if (hook != nullptr && !hook(siblingPath)) {
            ok = false;
            why = QStringLiteral("stopped before the rename");
        }
    }
    if (ok && ::rename(sibling.constData(), QFile::encodeName(path).constData()) != 0) {
        ok = false;
        why = systemError();
    }
    if (!ok) {
        ::unlink(sibling.constData());
        return fail(error, QStringLiteral("cannot write \"%1\": %2").arg(path, why));
    }
    syncFolder(folder);
    return true;
}

bool copyFileAtomically(const QString& from, const QString& to, QString* error)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return fail(error, QStringLiteral("cannot read \"%1\": %2").arg(from, source.errorString()));
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError)
        return fail(error, QStringLiteral("cannot read \"%1\": %2").arg(from, source.errorString()));
    return writeFileAtomically(to, bytes, error);
}

void setAtomicWriteHookForTests(AtomicWriteHook hook)
{
    writeHook.store(hook, std::memory_order_release);
}

} // namespace os::file
