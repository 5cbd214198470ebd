#include "platform/audio/JackServer.h"

#include "platform/audio/JackAsioBackend.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <dirent.h>
#include <filesystem>
#include <glob.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestro::test
{

namespace
{

std::string lockPath()
{
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/kestro-jackd-tests.lock";
}

std::string uniqueName()
{
    static std::atomic<int> counter{0};
    return "kestro-test-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// Waits up to `milliseconds` for the child to end; true when it has ended (and was reaped).
bool reap(pid_t pid, int milliseconds, int* status)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace

JackServer::JackServer(int sampleRate, int period)
    : name_(uniqueName()),
      sampleRate_(sampleRate),
      period_(period)
{
    const char* tmp = std::getenv("TMPDIR");
    log_ = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/" + name_ + ".log";
}

JackServer::~JackServer()
{
    stop();
    if (lock_ >= 0)
        ::close(lock_); // releases the lock
    std::remove(log_.c_str());
    // A server stopped while a client was still connected leaves that client's semaphore behind, and one that had to
    // be killed leaves its own shared memory.
    for (const std::string& pattern : {"/dev/shm/jack_sem.*_" + name_ + "_*", "/dev/shm/jack_" + name_ + "_*"}) {
        glob_t found{};
        if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
            for (size_t i = 0; i < found.gl_pathc; ++i)
                ::unlink(found.gl_pathv[i]);
        }
        globfree(&found);
    }
}

// True when a jackd process of any user runs on this machine.
static bool anyJackdRunning()
{
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return true; // cannot tell: leave everything alone
    bool found = false;
    while (dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
            continue;
        const std::string commPath = std::string("/proc/") + entry->d_name + "/comm";
        std::FILE* comm = std::fopen(commPath.c_str(), "r");
        if (comm == nullptr)
            continue;
        char name[32] = {};
        if (std::fgets(name, sizeof name, comm) != nullptr && std::strncmp(name, "jackd", 5) == 0)
            found = true;
        std::fclose(comm);
        if (found)
            break;
    }
    ::closedir(proc);
    return found;
}

// A jackd or client that was killed (a test halted by a sanitizer, a timed-out run) leaves the shared registry and
// per-server files in /dev/shm; libjack then hangs in the next client's open. With no jackd running, nothing of it
// is in use.
static void removeStaleJackState()
{
    if (anyJackdRunning())
        return;
    for (const char* pattern : {"/dev/shm/jack-shm-registry", "/dev/shm/jack_db-*", "/dev/shm/jack_sem.*",
                                "/dev/shm/jack_*", "/dev/shm/jack-*"}) {
        glob_t found{};
        if (glob(pattern, 0, nullptr, &found) == 0) {
            for (size_t i = 0; i < found.gl_pathc; ++i) {
                std::error_code ignored;
                std::filesystem::remove_all(found.gl_pathv[i], ignored);
            }
        }
        globfree(&found);
    }
}

bool JackServer::start(std::string& why)
{
    if (running())
        return true;
    // jackd 1.9 mishandles its shared registry when several servers start and stop at once (clients are refused
    // with "Init not done"): test servers run one at a time, across test processes.
    if (lock_ < 0) {
        lock_ = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        while (lock_ >= 0 && ::flock(lock_, LOCK_EX) != 0 && errno == EINTR) {
        }
        removeStaleJackState();
    }
    const std::string rate = std::to_string(sampleRate_);
    const std::string period = std::to_string(period_);
    std::vector<std::string> args = {"jackd", "--no-realtime", "--silent", "-n", name_, "-d", "dummy",
                                     "-r", rate, "-p", period};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const int output = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The server ends with the test process, even one that crashed or was halted by a sanitizer.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        dup2(input, STDIN_FILENO);
        dup2(output, STDOUT_FILENO);
        dup2(output, STDERR_FILENO);
        execvp("jackd", argv.data());
        _exit(127);
    }
    ::close(output);
    ::close(input);
    if (pid < 0) {
        why = "jackd could not be run (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    pid_ = pid;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
                why = "jackd could not be run; scripts/setup installs jackd2";
            else
                why = "jackd ended at start (status " + std::to_string(status) + "): " + logTail();
            return false;
        }
        if (platform::audio::JackAsioBackend::isReachable(name_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stop();
    why = "jackd did not answer within 10 s: " + logTail();
    return false;
}

void JackServer::stop()
{
    if (pid_ <= 0)
        return;
    int status = 0;
    kill(pid_, SIGTERM);
    if (!reap(pid_, 3000, &status)) {
        kill(pid_, SIGKILL);
        reap(pid_, 3000, &status);
    }
    pid_ = -1;
}

std::string JackServer::logTail() const
{
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    return all.size() > 600 ? all.substr(all.size() - 600) : all;
}

void JackServerTest::SetUp()
{
    std::string why;
    if (!server.start(why))
        GTEST_SKIP() << "no JACK server could start here, so the JACK tests do not run: " << why;
}

} // namespace kestro::test
