#include "support/JackServer.h"

#include "platform/audio/JackDriverBackend.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <glob.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Unlinks the files and folders `pattern` matches (a folder with its files).
void removeAll(const std::string& pattern)
{
    glob_t found{};
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i) {
            const std::string path = found.gl_pathv[i];
            if (::unlink(path.c_str()) != 0 && errno == EISDIR)
                removeAll(path + "/*");
            ::rmdir(path.c_str());
        }
    }
    globfree(&found);
}

// The jackd processes running now (zombies not counted): {any, any that is not a server of this fixture}.
std::pair<bool, bool> runningServers()
{
    std::pair<bool, bool> running{false, false};
    glob_t found{};
    if (glob("/proc/[0-9]*/cmdline", 0, nullptr, &found) != 0)
        return running;
    for (size_t i = 0; i < found.gl_pathc; ++i) {
        std::ifstream in(found.gl_pathv[i], std::ios::binary);
        std::vector<std::string> args;
        for (std::string arg; std::getline(in, arg, '\0');)
            args.push_back(arg);
        if (args.empty() || args[0].substr(args[0].find_last_of('/') + 1) != "jackd")
            continue;
        bool test = false;
        for (size_t a = 0; a + 1 < args.size(); ++a)
            test = test || (args[a] == "-n" && args[a + 1].rfind("kestro-test-", 0) == 0);
        running.first = true;
        running.second = running.second || !test;
    }
    globfree(&found);
    return running;
}

// True when a process maps the file (libjack keeps the registry mapped for the life of every process that used it).
bool mappedByAnyProcess(const std::string& path)
{
    glob_t found{};
    if (glob("/proc/[0-9]*/maps", 0, nullptr, &found) != 0)
        return false;
    bool mapped = false;
    for (size_t i = 0; i < found.gl_pathc && !mapped; ++i) {
        std::ifstream in(found.gl_pathv[i]);
        for (std::string line; !mapped && std::getline(in, line);)
            mapped = line.find(path) != std::string::npos;
    }
    globfree(&found);
    return mapped;
}

// Called under the lock, when no other test server may run. JACK keeps state for all servers of a user in /dev/shm,
// and processes killed at the wrong moment spoil it for every later server and client:
// - a test ended by a time-out, or a server killed, while it held the mutex of libjack's metadata environment
//   (/dev/shm/jack_db-<uid>, Berkeley DB) leaves it locked, and every later jack_client_open and jackd hang;
// - a server that died keeps its slot in the registry of eight, freed only for a server of the same name, and test
//   servers have unique names: dead ones fill it ("too many servers already active"; jackd 1.9.21 rejects its own
//   --replace-registry).
// With no server running and no process using the registry, the whole state is removed, as after a reboot; otherwise,
// unless a user's own server runs, only the metadata environment, which libjack makes again when it next connects.
void clearStaleJackState()
{
    const auto [any, foreign] = runningServers();
    if (foreign)
        return;
    const std::string uid = std::to_string(getuid());
    removeAll("/dev/shm/jack_db-" + uid);
    if (any || mappedByAnyProcess("/dev/shm/jack-shm-registry"))
        return;
    removeAll("/dev/shm/jack-shm-registry");
    removeAll("/dev/shm/jack-" + uid + "-*");
    removeAll("/dev/shm/jack_sem." + uid + "_kestro-test-*");
    removeAll("/dev/shm/jack_kestro-test-*");
}

// "pid <pid> (<command line>)" of the process that holds the flock on `fd`, from /proc/locks; empty when none does.
std::string lockHolder(int fd)
{
    struct stat file{};
    if (::fstat(fd, &file) != 0)
        return {};
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(file.st_dev), minor(file.st_dev),
                  static_cast<unsigned long long>(file.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:2f:10953246 0 EOF"; a waiter's line has "->" after the number.
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        fields >> number >> kind >> mode >> access >> pid >> where;
        if (kind != "FLOCK" || where != id)
            continue;
        std::ifstream cmdline("/proc/" + pid + "/cmdline", std::ios::binary);
        std::string command;
        for (std::string arg; std::getline(cmdline, arg, '\0');)
            command += (command.empty() ? "" : " ") + arg;
        return "pid " + pid + (command.empty() ? std::string() : " (" + command + ")");
    }
    return {};
}

} // namespace

bool JackServer::takeLock(std::string& why)
{
    const auto began = std::chrono::steady_clock::now();
    for (;;) {
        if (::flock(lock_, LOCK_EX | LOCK_NB) == 0) {
            locked_ = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            why = "the lock " + lockPath() + " could not be taken (" + std::strerror(errno) + ")";
            return false;
        }
        if (std::chrono::steady_clock::now() - began >= lockPatience_)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::string holder = lockHolder(lock_);
    char waited[32];
    std::snprintf(waited, sizeof waited, "%.1f s", std::chrono::duration<double>(lockPatience_).count());
    why = "another JACK test server kept the lock " + lockPath() + " for " + waited + "; it is held by " +
          (holder.empty() ? std::string("a process that has just let it go") : holder);
    return false;
}

JackServer::JackServer(int sampleRate, int period, int playbackPorts)
    : name_(uniqueName())
    , sampleRate_(sampleRate)
    , period_(period)
    , playbackPorts_(playbackPorts)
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

bool JackServer::start(std::string& why)
{
    if (running())
        return true;
    // jackd 1.9 mishandles its shared registry when several servers start and stop at once (clients are refused
    // with "Init not done"): test servers run one at a time, across test processes.
    if (lock_ < 0)
        lock_ = ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ >= 0 && !locked_ && !takeLock(why)) {
        ADD_FAILURE() << why;
        return false;
    }
    clearStaleJackState();
    const std::string rate = std::to_string(sampleRate_);
    const std::string period = std::to_string(period_);
    std::vector<std::string> args = {"jackd", "--no-realtime", "--silent", "-n", name_, "-d", "dummy",
                                     "-r", rate, "-p", period};
    if (playbackPorts_ > 0) {
        args.push_back("-P");
        args.push_back(std::to_string(playbackPorts_));
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const int output = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The server ends with the test process, even one that crashed, was halted by a sanitizer or timed out while
        // the server was frozen on purpose (a stopped process never acts on SIGTERM, and would hold up later tests).
        prctl(PR_SET_PDEATHSIG, SIGKILL);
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
        if (platform::audio::JackDriverBackend::isReachable(name_))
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
    ::kill(pid_, SIGCONT); // a server a test froze shuts down like any other
    ::kill(pid_, SIGTERM);
    // Killing a server that is still shutting down may leave libjack's metadata environment locked (see
    // clearStaleJackState): it has ample time first.
    if (!reap(pid_, 10000, &status)) {
        ::kill(pid_, SIGKILL);
        reap(pid_, 3000, &status);
    }
    pid_ = -1;
}

void JackServer::kill()
{
    if (pid_ <= 0)
        return;
    int status = 0;
    ::kill(pid_, SIGKILL);
    reap(pid_, 3000, &status);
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
