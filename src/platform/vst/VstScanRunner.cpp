/*
 * Keeps a limited number of scanner processes going in one polling loop and turns the way each one
 * ended into an outcome. run() fills free slots through spawn(), waits briefly, lets drain()
 * collect report bytes into the Child, and tests for an exit before it tests the deadline.
 * outcomeOf() decodes the bytes only after the process has been reaped. The list of children is
 * local to run(); cancel() and childrenStarted() reach it only through two atomics.
 */
#include "platform/vst/VstScanRunner.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform::vst
{

namespace
{

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxReportBytes = 64 * 1024;
constexpr int kPollMilliseconds = 20;

// Destroying a Child does not close fd, so it can be moved within the vector, but closeFd() must
// run before it is dropped.
struct Child
{
    std::string path;
    pid_t pid = -1;
    int fd = -1;
    Clock::time_point deadline;
    std::string data;
};

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Reads what the pipe holds now; closes it at its end.
void drain(Child& child)
{
    char buffer[4096];
    // Bytes past the size limit are still read and then discarded, so a child that writes too much
    // does not block on a full pipe.
    while (child.fd >= 0) {
        const ssize_t got = ::read(child.fd, buffer, sizeof buffer);
        if (got > 0) {
            if (child.data.size() < kMaxReportBytes)
                child.data.append(buffer, static_cast<size_t>(got));
        } else if (got == 0) {
            closeFd(child.fd);
        } else if (errno != EINTR) {
            if (errno != EAGAIN)
                closeFd(child.fd);
            return;
        }
    }
}

std::string signalName(int signal)
{
    // Gives "SEGV" for SIGSEGV, without the prefix, and null for a number it has no name for.
    const char* abbreviation = sigabbrev_np(signal);
    return abbreviation != nullptr ? std::string("SIG") + abbreviation : "signal " + std::to_string(signal);
}

VstScanOutcome outcomeOf(const Child& child, int status)
{
    VstScanOutcome outcome;
    // Tested before the report: a child that wrote a complete report and then died by a signal
    // still counts as crashed.
    if (WIFSIGNALED(status)) {
        outcome.kind = VstScanOutcome::Kind::Crashed;
        outcome.text = "crashed (" + signalName(WTERMSIG(status)) + ")";
        return outcome;
    }
    if (VstScanReport::decode(child.data, outcome.report)) {
        outcome.kind = VstScanOutcome::Kind::Reported;
        return outcome;
    }
    outcome.kind = VstScanOutcome::Kind::Failed;
    outcome.text = "the scanner ended without a report (exit status " +
                   std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    return outcome;
}

// Starts the child for `path`; false with `error` set when it could not be started.
bool spawn(const std::string& scanner, Child& child, std::string& error)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("the scanner could not be started: ") + std::strerror(errno);
        return false;
    }
    // The write end goes to the report descriptor in the child; keep it clear of that number here.
    int writeFd = fds[1];
    if (writeFd <= kVstScanReportFd) {
        // A write end of 3 moves to 4 or above. The dup2 in the child then makes a new descriptor
        // 3 without close-on-exec, which survives the exec.
        writeFd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, kVstScanReportFd + 1);
        ::close(fds[1]);
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writeFd, kVstScanReportFd);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    // Blocked and ignored signals pass through an exec, so both are reset here; otherwise the
    // plug-in would inherit the parent's.
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // Group 0 makes the child's own pid the group id, which lets run() kill the whole group
    // through the negated pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string program = scanner;
    std::string file = child.path;
    char* argv[] = {program.data(), file.data(), nullptr};
    const int result = posix_spawn(&child.pid, scanner.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(writeFd);
    if (result != 0) {
        ::close(fds[0]);
        error = std::string("the scanner could not be started: ") + std::strerror(result);
        return false;
    }
    // The parent's copy of the write end is closed by now, so drain() sees the end of the pipe
    // once no other process holds it open.
    child.fd = fds[0];
    return true;
}

} // namespace

VstScanRunner::VstScanRunner(std::string scanner, int parallel, std::chrono::milliseconds limit)
    : scannerM(std::move(scanner))
    , parallelM(std::max(parallel, 1))
    , limitM(limit)
{}

int VstScanRunner::defaultParallel()
{
    // May be 0 when the count is unknown, which gives 1; 8 processors give 7.
    const unsigned processors = std::thread::hardware_concurrency();
    return processors > 1 ? static_cast<int>(processors) - 1 : 1;
}

// Nothing resets the cancel flag, so after cancel() a later run() returns without starting a
// child.
void VstScanRunner::run(const std::vector<std::string>& paths, const Done& done)
{
    std::vector<Child> running;
    size_t next = 0;
    while (true) {
        const bool cancelled = cancelledM.load(std::memory_order_acquire);
        while (!cancelled && static_cast<int>(running.size()) < parallelM && next < paths.size()) {
            Child child;
            child.path = paths[next++];
            std::string error;
            if (!spawn(scannerM, child, error)) {
                done(child.path, VstScanOutcome{VstScanOutcome::Kind::Failed, {}, error});
                continue;
            }
            startedM.fetch_add(1, std::memory_order_acq_rel);
            child.deadline = Clock::now() + limitM;
            running.push_back(std::move(child));
        }
        if (running.empty())
            return;

        std::vector<pollfd> watched;
        // cancel() does not wake poll(), nor does the exit of a child whose pipe is already
        // closed, so the wait is capped at 20 ms.
        Clock::time_point nearest = Clock::now() + std::chrono::milliseconds(kPollMilliseconds);
        for (const Child& child : running) {
            if (child.fd >= 0)
                watched.push_back(pollfd{child.fd, POLLIN, 0});
            nearest = std::min(nearest, child.deadline);
        }
        // A deadline already passed gives a negative wait, which poll() would take as no time
        // limit, hence the floor of 0.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nearest - Clock::now()).count();
        (void)::poll(watched.data(), watched.size(), static_cast<int>(std::max<int64_t>(wait, 0)));

        for (auto it = running.begin(); it != running.end();) {
            Child& child = *it;
            drain(child);
            int status = 0;
            const pid_t ended = ::waitpid(child.pid, &status, WNOHANG);
            if (ended == child.pid) {
                // Bytes may have arrived between the first drain and the exit, so the pipe is read
                // once more before decoding.
                drain(child);
                closeFd(child.fd);
                if (!cancelledM.load(std::memory_order_acquire))
                    done(child.path, outcomeOf(child, status));
                it = running.erase(it);
                continue;
            }
            if (cancelledM.load(std::memory_order_acquire) || Clock::now() >= child.deadline) {
                ::kill(-child.pid, SIGKILL);
                ::kill(child.pid, SIGKILL);
                // Reaps the killed child so that no zombie stays behind; an interrupted wait is
                // repeated.
                while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
                }
                closeFd(child.fd);
                if (!cancelledM.load(std::memory_order_acquire))
                    done(child.path, VstScanOutcome{VstScanOutcome::Kind::TimedOut, {}, "timed out"});
                it = running.erase(it);
                continue;
            }
            ++it;
        }
    }
}

} // namespace platform::vst
