/*
 * Appends the toolkit's messages to a log file through a process-wide handler. Installing opens
 * the file before it sets the handler, and uninstalling takes the handler out before it closes the
 * file. The handler, the swap and the close all hold fileLock, so the file cannot be closed in the
 * middle of a write.
 */
#include "app/MessageHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace app
{

namespace
{

constexpr qint64 kRotateBytes = 10 * 1024 * 1024;

std::mutex fileLock;
std::FILE* debugLog = nullptr;
QtMessageHandler previousHandler = nullptr;

void handleMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    const QByteArray line = messageLine(type, text).toUtf8() + '\n';
    {
        std::lock_guard<std::mutex> guard(fileLock);
        // A message still in progress on another thread during uninstalling finds null here and is
        // not written.
        if (debugLog != nullptr) {
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), debugLog);
            std::fflush(debugLog);
        }
    }
    if (type == QtFatalMsg)
        std::abort();
}

} // namespace

QString messageLine(QtMsgType type, const QString& text)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug: %1").arg(text);
    case QtInfoMsg:
        return QStringLiteral("Info: %1").arg(text);
    case QtWarningMsg:
        return QStringLiteral("Warning: %1").arg(text);
    case QtCriticalMsg:
        return QStringLiteral("Critical: %1").arg(text);
    case QtFatalMsg:
        return QStringLiteral("Fatal: %1").arg(text);
    }
    return QString();
}

bool installMessageHandler(const QString& folder)
{
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/debuglog.txt");
    // A missing file has size 0 and is not moved; one of exactly 10485760 bytes stays too.
    if (QFileInfo(path).size() > kRotateBytes) {
        const QString old = folder + QStringLiteral("/debuglog.old.txt");
        // QFile::rename() does not overwrite, so the older copy must go first.
        QFile::remove(old);
        QFile::rename(path, old);
    }
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "ab");
    if (file == nullptr)
        return false;
    {
        std::lock_guard<std::mutex> guard(fileLock);
        if (debugLog != nullptr)
            std::fclose(debugLog);
        debugLog = file;
    }
    const QtMessageHandler previous = qInstallMessageHandler(&handleMessage);
    // On a second install the previous handler is handleMessage itself; keeping it would make
    // uninstalling put it back.
    if (previous != &handleMessage)
        previousHandler = previous;
    return true;
}

void uninstallMessageHandler()
{
    qInstallMessageHandler(previousHandler);
    std::lock_guard<std::mutex> guard(fileLock);
    if (debugLog != nullptr)
        std::fclose(debugLog);
    debugLog = nullptr;
}

} // namespace app
