#include "os/thread/Thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace os::thread
{

namespace
{
constexpr int kNiceForPriority[] = {10, 5, 0, -5, -10};
constexpr int kFifoPriority = 80;
} // namespace

// What the new system thread needs before it can touch its object.
struct Thread::Launch
{
    Thread* thread;
    void* argument;
    StartRoutine routine;
};

Thread::Thread(const String& role)
    : name_(String("Kestro ") + role)
    , systemName_(systemName(role))
{}

Thread::~Thread() = default;

String Thread::systemName(const String& role)
{
    const char* text = role.c_str();
    size_t n = std::strlen(text);
    if (n > 15) {
        n = 15;
        // Do not cut inside a UTF-8 sequence: back up over continuation bytes to the lead byte.
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    return String::fromUtf8(text, n);
}

bool Thread::start()
{
    return startWith(this, &Thread::standardStartRoutine);
}

bool Thread::createSystemThread(pthread_t* handle, void* (*entryPoint)(void*), void* context)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    const int result = pthread_create(handle, &attributes, entryPoint, context);
    pthread_attr_destroy(&attributes);
    return result == 0;
}

bool Thread::startWith(void* argument, StartRoutine routine)
{
    routine_ = routine;
    auto* launch = new Launch{this, argument, routine};
    pthread_t handle{};
    if (!createSystemThread(&handle, &Thread::entry, launch)) {
        delete launch;
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(priorityLock_);
        handle_ = handle;
    }
    started_.store(true);
    return true;
}

void* Thread::entry(void* context)
{
    const Launch launch = *static_cast<Launch*>(context);
    delete static_cast<Launch*>(context);
    Thread* self = launch.thread;
    // Everything the thread needs from its object is taken before the routine runs: the owner may delete the
    // object as soon as the routine has posted its last semaphore.
    pthread_setname_np(pthread_self(), self->systemName_.c_str());
    self->threadId_.store(currentThreadId());
    self->applyPriority(pthread_self());
    launch.routine(launch.argument);
    return nullptr;
}

unsigned Thread::standardStartRoutine(void* thread)
{
    auto* self = static_cast<Thread*>(thread);
    // A copy, so that the function's storage is not in use when the owner deletes the object after the last post.
    const std::function<void()> function = self->function_;
    if (function)
        function();
    return 0;
}

void Thread::setPriority(int priority)
{
    priority_.store(priority);
    if (threadId_.load() == 0)
        return; // applied by the thread itself when it begins to run
    if (threadId_.load() == currentThreadId()) {
        // Called by the thread itself, perhaps before startWith() has stored the handle.
        applyPriority(pthread_self());
        return;
    }
    pthread_t handle{};
    {
        std::lock_guard<std::mutex> guard(priorityLock_);
        handle = handle_;
    }
    applyPriority(handle);
}

void Thread::applyPriority(pthread_t handle)
{
    std::lock_guard<std::mutex> guard(priorityLock_);
    const int priority = priority_.load();
    const auto tid = static_cast<id_t>(threadId_.load());
    bool applied = false;
    if (priority >= 0 && priority <= 4) {
        sched_param param{};
        param.sched_priority = 0;
        pthread_setschedparam(handle, SCHED_OTHER, &param);
        applied = setpriority(PRIO_PROCESS, tid, kNiceForPriority[priority]) == 0;
    } else if (priority == 5) {
        sched_param param{};
        param.sched_priority = kFifoPriority;
        applied = pthread_setschedparam(handle, SCHED_FIFO, &param) == 0;
    }
    priorityApplied_.store(applied);
}

int64_t currentThreadId()
{
    return static_cast<int64_t>(syscall(SYS_gettid));
}

int currentThreadNice()
{
    // On Linux the nice value belongs to the thread: PRIO_PROCESS with a thread id reads that thread's.
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()));
}

bool lowerCurrentThreadPriority(int steps)
{
    // From the main thread's value (its id is the process's), so that a thread started by a lowered one, or lowered
    // twice, ends at the same value.
    errno = 0;
    const int main = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    const int nice = std::min(19, (errno == 0 ? main : currentThreadNice()) + std::max(0, steps));
    return setpriority(PRIO_PROCESS, static_cast<id_t>(currentThreadId()), nice) == 0;
}

void sleep(unsigned milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

} // namespace os::thread
