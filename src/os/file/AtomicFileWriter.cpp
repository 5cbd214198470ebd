#include "os/file/AtomicFileWriter.h"

#include <QFile>
#include <QFileInfo>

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

// Makes the rename itself durable: the folder's entry is flushed too. Best effort (some file systems refuse it).
void syncFolder(const QByteArray& folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    const QFileInfo target(path);
    if (target.fileName().isEmpty())
        return fail(error, QStringLiteral("no file name in \"%1\"").arg(path));
    const QByteArray folder = QFile::encodeName(target.absolutePath());
    // A hidden sibling with a unique tail, so two writers never share one and listings never show it.
    QByteArray sibling = folder + "/." + QFile::encodeName(target.fileName()) + ".tmp-XXXXXX";
    const int fd = ::mkostemp(sibling.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error,
                    QStringLiteral("cannot create a file in \"%1\": %2").arg(target.absolutePath(), systemError()));

    struct stat old
    {
    };
    const bool hadOld = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    mode_t mode = 0;
    if (hadOld) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0644 & ~mask;
    }

    (void)::fchmod(fd, mode); // a mode that cannot be set is no reason to lose the write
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
