/*
 * Writes log lines to a file and to an echo stream, keeping audio threads away from both. Ordinary
 * threads format and write in message; audio threads push into a queue that the writer thread
 * empties through drainQueue, and both routes meet in writeAndEcho. lock_ guards file_ and
 * openTried_, while the echo runs outside it. Without a writer thread, message and the destructor
 * drain the queue instead.
 */
#include "os/file/LogFile.h"

#include "os/file/ApplicationPaths.h"
#include "os/file/File.h"
#include "os/file/FileFunctions.h"
#include "os/file/LogLineQueue.h"
#include "os/thread/AudioThreadScope.h"
#include "os/thread/Thread.h"

#include <cstring>

namespace
{
// How long queued audio-thread lines may wait for the writer.
constexpr unsigned kWriterPollMilliseconds = 100;
} // namespace

void log_message(const char* prefix, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (os::thread::isAudioThread()) {
        // No lock, no allocation, no file: the writer thread takes the line from here.
        os::file::LogLineQueue::audio().push(prefix, format, args);
    } else {
        LogFile::instance()->message(prefix, format, args);
    }
    va_end(args);
}

LogFile::LogFile()
    : LogFile(String(), stderr, os::file::LogLineQueue::audio())
{
}

LogFile::LogFile(const String& path, std::FILE* echo, os::file::LogLineQueue& queue)
    : lock_(String("LogFile")),
      path_(path),
      echo_(echo),
      queue_(queue)
{
    writer_ = std::make_unique<os::thread::Thread>(String("Log"));
    writer_->bind(this, &LogFile::runWriter);
    // Set before the start, or the new thread could find it false and leave its loop at once.
    running_.store(true);
    if (!writer_->start()) {
        running_.store(false);
        writer_.reset();
    }
}

LogFile::~LogFile()
{
    if (writer_) {
        // The flag is cleared before the post, so the woken writer drains once more and ends. The
        // thread object is deleted only after finished_ has been waited for.
        running_.store(false);
        wake_.post();
        finished_.wait(0);
        writer_.reset();
    }
    // Takes lines queued after the writer's last drain, or all queued lines when no writer ran.
    drainQueue();
    os::thread::ScopedCriticalSection guard(lock_);
    file_.reset();
}

void LogFile::runWriter()
{
    while (running_.load()) {
        // Pushing a line does not post wake_, so the timeout is what gets queued lines written;
        // only the destructor posts it.
        wake_.wait(kWriterPollMilliseconds);
        drainQueue();
    }
    finished_.post();
}

void LogFile::drainQueue()
{
    char line[os::file::LogLineQueue::kLineBytes];
    // A queued line holds at least its line end, so length 0 can only mean that nothing was ready.
    while (const uint32_t length = queue_.pop(line))
        writeAndEcho(line, length);
    if (const uint64_t dropped = queue_.takeDropped()) {
        char note[128];
        const int n = std::snprintf(note, sizeof note, "%llu log lines from audio threads were dropped\n",
                                    static_cast<unsigned long long>(dropped));
        writeAndEcho(note, static_cast<size_t>(n));
    }
}

void LogFile::openOnce()
{
    // Set before the attempt, so that an empty data folder or a failed open also counts as the one
    // try. The caller holds lock_.
    openTried_ = true;
    String path = path_;
    if (path.isUnset()) {
        const String vendor = ApplicationPaths::instance()->getVendorDataFolder();
        if (vendor.isEmpty())
            return;
        path = vendor + "/Kestro/LogFile.txt";
    }
    // A first run has no folder yet: create it, or the open fails and the run's log is lost.
    const String folder = os::file::getDirectory(path);
    // getDirectory returns the path itself when it has no separator; without the comparison,
    // "log.txt" would be created as a folder.
    if (folder.compare(path) != 0 && !os::file::directoryExists(folder))
        os::file::createDirectory(folder, true);
    auto file = std::make_unique<os::file::File>(false);
    if (file->open(path, false, true, true))
        file_ = std::move(file);
}

void LogFile::write(const String& line)
{
    os::thread::ScopedCriticalSection guard(lock_);
    if (!openTried_)
        openOnce();
    if (file_) {
        file_->writeString(line);
        file_->flush();
    }
}

void LogFile::writeAndEcho(const char* line, size_t length)
{
    write(String(line));
    if (echo_ != nullptr) {
        std::fwrite(line, 1, length, echo_);
        std::fflush(echo_);
    }
}

void LogFile::message(const char* prefix, const char* format, va_list args)
{
    // Lines queued by audio threads go first when no writer thread runs.
    if (!writer_)
        drainQueue();
    std::unique_ptr<char[]> line(new char[kMessageBytes]);
    const uint32_t length = os::file::formatLogLine(line.get(), kMessageBytes, prefix, format, args);
    writeAndEcho(line.get(), length);
}
