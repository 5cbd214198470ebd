/*
 * Writes a crash report and a copy of the log when a fatal signal arrives, then lets the same
 * signal end the process. install() does the work that may allocate or fail: it fills the fixed
 * buffers in `prepared`, sets up the alternate stack and registers onFatalSignal(). That handler
 * lets one thread through, and writeReport() builds paths and text in Line buffers on the stack
 * and writes them with plain system calls. `prepared` must therefore be complete before the first
 * sigaction() and stay unchanged while the handlers are installed.
 */
#include "platform/crash/CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::crash
{

namespace
{

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
// Must hold the handler's locals, about 17 KiB: four Line buffers of 2 KiB, the 8 KiB block of
// copyLog() and the frame array, plus what the unwinder needs.
constexpr size_t kAltStackBytes = 256 * 1024;
constexpr int kMaxFrames = 128;
constexpr size_t kTextBytes = 1024;

// Prepared by install(): the handler reads these only.
struct Prepared
{
    char header[4 * kTextBytes]; // the fixed lines of every report
    char reportFolder[kTextBytes];
    char logFilePath[kTextBytes];
    // Same index as kSignals; the rollback in install() and uninstall() both rely on it.
    struct sigaction previous[kSignalCount];
    stack_t previousStack;
    void* altStack = nullptr;
};

Prepared prepared;
std::atomic<bool> installed{false};
// Kernel id of the thread that reports, 0 while there is none. It is not reset, so a process
// writes one report at most.
std::atomic<int> reportingThread{0};

// Async-signal-safe text building into a fixed buffer.
class Line
{
  public:
    // Text that does not fit is cut without notice; the last byte is kept for the terminator, so
    // at most 2047 characters are held.
    void add(const char* text)
    {
        while (*text != '\0' && used_ + 1 < sizeof(buffer_))
            buffer_[used_++] = *text++;
        buffer_[used_] = '\0';
    }
    void addNumber(uint64_t value, unsigned base = 10)
    {
        // The largest 64-bit value takes 20 decimal or 16 hexadecimal digits.
        char digits[24];
        int n = 0;
        do {
            const unsigned digit = static_cast<unsigned>(value % base);
            digits[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
            value /= base;
        } while (value != 0 && n < 24);
        char text[26];
        int i = 0;
        if (base == 16) {
            text[i++] = '0';
            text[i++] = 'x';
        }
        // The digits were produced lowest first, so they are copied backwards: 26 in base 16 is
        // stored as "a1" and comes out as "0x1a".
        while (n > 0)
            text[i++] = digits[--n];
        text[i] = '\0';
        add(text);
    }
    [[nodiscard]] const char* text() const { return buffer_; }
    [[nodiscard]] size_t size() const { return used_; }

  private:
    char buffer_[2 * kTextBytes] = {};
    size_t used_ = 0;
};

// write() may take only part of the data, so the loop sends the rest. Errors other than an
// interruption end it silently, as the handler has nowhere to report them.
void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "unknown";
    }
}

void copyLog(const char* to)
{
    // The log is opened before the target, so a missing log leaves no empty copy behind.
    const int in = ::open(prepared.logFilePath, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    const int out = ::open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out >= 0) {
        char block[8192];
        for (;;) {
            const ssize_t n = ::read(in, block, sizeof(block));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            writeAll(out, block, static_cast<size_t>(n));
        }
        ::close(out);
    }
    ::close(in);
}

void writeReport(int signal, const siginfo_t* info)
{
    Line base;
    base.add(prepared.reportFolder);
    base.add("/crash-");
    // With time 1700000000 and process 4321 both file names start with "crash-1700000000-4321".
    base.addNumber(static_cast<uint64_t>(::time(nullptr)));
    base.add("-");
    base.addNumber(static_cast<uint64_t>(::getpid()));

    Line reportPath;
    reportPath.add(base.text());
    reportPath.add(".txt");
    const int fd = ::open(reportPath.text(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        writeText(fd, prepared.header);
        Line details;
        details.add("Signal: ");
        details.addNumber(static_cast<uint64_t>(signal));
        details.add(" (");
        details.add(signalName(signal));
        details.add(")\nAddress: ");
        details.addNumber(reinterpret_cast<uintptr_t>(info != nullptr ? info->si_addr : nullptr), 16);
        // The kernel writes at most 16 bytes here, terminator included.
        char threadName[17] = {};
        ::prctl(PR_GET_NAME, threadName, 0, 0, 0);
        details.add("\nThread: ");
        details.add(threadName);
        details.add("\nBacktrace:\n");
        // Goes out before the backtrace: if unwinding a damaged stack faults, the signal, address
        // and thread name are already in the file.
        writeAll(fd, details.text(), details.size());
        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    // Tried even when the report could not be opened, since the two files do not depend on each
    // other.
    Line logCopy;
    logCopy.add(base.text());
    logCopy.add("-log.txt");
    copyLog(logCopy.text());
}

void onFatalSignal(int signal, siginfo_t* info, void* /*context*/)
{
    const int self = static_cast<int>(::gettid());
    int expected = 0;
    // The first thread swaps 0 for its id. On failure `expected` receives the holder's id: if
    // thread 70 reports and 71 faults, 71 reads 70 and waits, while a second fault in 70 reads its
    // own id.
    if (!reportingThread.compare_exchange_strong(expected, self)) {
        if (expected != self) {
            // Another thread is reporting: wait for it to end the process.
            for (;;)
                ::pause();
        }
        // The reporting thread faulted again inside the handler: end at once.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        // A signal is blocked while its handler runs, so the raise above takes effect on this
        // return.
        return;
    }
    writeReport(signal, info);
    ::signal(signal, SIG_DFL);
    // Unblock it: returning from the handler re-runs a faulting instruction, an explicit raise covers abort().
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
}

bool copyText(char* into, size_t size, const std::string& text)
{
    // Counts the terminator: 1023 characters fit a buffer of 1024. Text that is too long is
    // refused, not cut, and leaves the buffer as it was.
    if (text.size() + 1 > size)
        return false;
    std::memcpy(into, text.c_str(), text.size() + 1);
    return true;
}

bool makeFolder(const std::string& path)
{
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        // Each prefix is created in turn: "/a/b" tries "/a", then "/a/b". The test for i > 0 skips
        // the empty prefix before a leading slash.
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            partial = path.substr(0, i);
            if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    struct stat st
    {
    };
    // EEXIST is also what mkdir() gives for a plain file of that name, so the final path is
    // checked to be a folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

bool install(const CrashReportSettings& settings, std::string& error)
{
    // A second call succeeds but ignores its settings; the first ones stay in force.
    if (installed.load())
        return true;
    if (settings.reportFolder.empty() || !makeFolder(settings.reportFolder)) {
        error = "Cannot create the crash report folder \"" + settings.reportFolder + "\": " + std::strerror(errno);
        return false;
    }
    const std::string header = settings.applicationName + " crash report\nApplication: " + settings.applicationName +
                               "\nReporter version: " + settings.reporterVersion +
                               "\nVersion: " + settings.versionText + "\nGithHash: " + settings.gitHash +
                               "\nBuildDate: " + settings.buildDate + "\n";
    if (!copyText(prepared.header, sizeof(prepared.header), header) ||
        !copyText(prepared.reportFolder, sizeof(prepared.reportFolder), settings.reportFolder) ||
        !copyText(prepared.logFilePath, sizeof(prepared.logFilePath), settings.logFilePath)) {
        error = "Crash report texts are too long";
        return false;
    }

    // backtrace() loads its unwinder on first use, which allocates: do it now, never in the handler.
    void* frames[4];
    ::backtrace(frames, 4);

    // A thread that has overflowed its stack has no room left to run a handler. sigaltstack()
    // applies to the calling thread only.
    prepared.altStack = ::operator new(kAltStackBytes);
    stack_t stack{};
    stack.ss_sp = prepared.altStack;
    stack.ss_size = kAltStackBytes;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, &prepared.previousStack) != 0) {
        error = std::string("Cannot install the crash handler's stack: ") + std::strerror(errno);
        ::operator delete(prepared.altStack);
        prepared.altStack = nullptr;
        return false;
    }
    struct sigaction action
    {
    };
    action.sa_sigaction = &onFatalSignal;
    // SA_SIGINFO passes the siginfo_t that carries the address; SA_ONSTACK selects the alternate
    // stack.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i) {
        if (::sigaction(kSignals[i], &action, &prepared.previous[i]) != 0) {
            error = std::string("Cannot install the crash handler: ") + std::strerror(errno);
            // Undoes the signals already taken: a failure at index 2 restores 0 and 1. The old
            // stack is put back before the memory is freed, so the kernel never points at freed
            // memory.
            for (size_t j = 0; j < i; ++j)
                ::sigaction(kSignals[j], &prepared.previous[j], nullptr);
            ::sigaltstack(&prepared.previousStack, nullptr);
            ::operator delete(prepared.altStack);
            prepared.altStack = nullptr;
            return false;
        }
    }
    installed.store(true);
    return true;
}

void uninstall()
{
    // The exchange lets only one caller restore the old actions.
    if (!installed.exchange(false))
        return;
    for (size_t i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &prepared.previous[i], nullptr);
    // The alternate stack stays: another thread's handler could still be running on it at exit.
}

bool isInstalled()
{
    return installed.load();
}

} // namespace platform::crash
