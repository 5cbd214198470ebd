#pragma once

#include "base/primitives/String.h"
#include "os/patterns/Singleton.h"
#include "os/thread/CriticalSection.h"
#include "os/thread/Semaphore.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>

// The engine's log.
//
// log_message: formats a printf-style message and writes the prefix, the message and a line end to the log file
// "LogFile.txt" in the per-user data folder and to standard error. Any thread may call it. On an audio thread (inside
// an os::thread::AudioThreadScope) it takes no lock, allocates nothing and touches no file: the line (cut to
// os::file::LogLineQueue::kLineBytes) is handed to the log's writer thread, or dropped and counted when the hand-over
// queue is full.
// debugMessage: the disabled debug level; same shape, writes nothing.

void log_message(const char* prefix, const char* format, ...) __attribute__((format(printf, 2, 3)));

inline void debugMessage(const char* /*prefix*/, const char* /*format*/, ...) __attribute__((format(printf, 2, 3)));
inline void debugMessage(const char*, const char*, ...)
{
}

namespace os::file
{
class File;
class LogLineQueue;
} // namespace os::file
namespace os::thread
{
class Thread;
} // namespace os::thread

// The log file of the present run: "<maker's data folder>/Kestro/LogFile.txt", created or emptied at the first
// write (its folder is created first). The open is tried once per run; when it fails, lines still reach standard
// error. Lines reach the file as ASCII text: bytes above 0x7F become U+FFFD there, while standard error receives them
// unchanged.
//
// A writer thread ("Kestro Log") moves the lines that audio threads queued into the file and onto standard error,
// within about 100 ms, and reports how many were dropped. The singleton is deleted after every other singleton at
// exit, so their destructors can still log; its destructor writes what is still queued.
class LogFile : public os::patterns::Singleton<LogFile>
{
public:
    static constexpr bool kDeletedLast = true;
    static constexpr int kMessageBytes = 32768;

    // The process-wide log (LogFile::instance()): the path above, standard error, the audio-thread queue.
    LogFile();
    // A log of its own on `path` echoing to `echo` and draining `queue` (both outlive the object). For tests.
    LogFile(const String& path, std::FILE* echo, os::file::LogLineQueue& queue);
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Writes one line to the log file under the log's lock (opening it at the first write) and flushes it.
    // Not for audio threads.
    void write(const String& line);
    // The body of log_message on other threads: formats the line (cut below kMessageBytes), writes it to the file,
    // then echoes its bytes unchanged.
    void message(const char* prefix, const char* format, va_list args);

private:
    void openOnce();
    void writeAndEcho(const char* line, size_t length);
    void runWriter();
    void drainQueue();

    std::unique_ptr<os::file::File> file_;
    os::thread::CriticalSection lock_;
    bool openTried_ = false;
    String path_; // unset: computed from ApplicationPaths at the first write
    std::FILE* echo_;
    os::file::LogLineQueue& queue_;
    std::atomic<bool> running_{false};
    os::thread::Semaphore wake_;
    os::thread::Semaphore finished_;
    std::unique_ptr<os::thread::Thread> writer_; // null when it could not be started
};
