/*
 * Interposes the C library's allocation, mutex and file calls and counts those made by a thread
 * whose counters are switched on. The scope's constructor zeroes and starts the thread-local
 * counters; end() stops them and copies the totals into the object, so the getters return 0 until
 * then. The hooks count first and forward afterwards, memory calls to glibc's __libc_ functions
 * and the others to the next definition that dlsym finds. Under the address and thread sanitizers
 * only the audio-thread mark remains.
 */
#include "support/RealtimeScope.h"

#include <cassert>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/types.h>

// The hooks below replace the C library's entry points for the whole test binary that links this file; they stay
// transparent (a thread-local test and a forward) outside a scope.

namespace
{

struct Counters
{
    bool active;
    uint64_t allocations;
    uint64_t frees;
    uint64_t locks;
    uint64_t fileAccesses;
};

// Constant-initialised, in the executable's static TLS: touching it neither allocates nor locks.
thread_local Counters counters{};

} // namespace

namespace kestro::test
{

RealtimeScope::RealtimeScope() noexcept
{
    // A second scope on the thread would reset the first one's counts. The check disappears when
    // NDEBUG is defined.
    assert(!counters.active && "RealtimeScope does not nest");
    // The mark is set before counting starts and, in end(), removed after counting stops, so
    // nothing it does itself is counted.
    audioThread_.emplace();
    counters = Counters{true, 0, 0, 0, 0};
}

RealtimeScope::~RealtimeScope()
{
    end();
}

// Must run on the thread that built the scope, since the counters are thread-local. The first call
// fixes the totals; the destructor's later call returns at once.
void RealtimeScope::end() noexcept
{
    if (!active_)
        return;
    counters.active = false;
    active_ = false;
    audioThread_.reset();
    allocations_ = counters.allocations;
    frees_ = counters.frees;
    locks_ = counters.locks;
    fileAccesses_ = counters.fileAccesses;
}

} // namespace kestro::test

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)

bool kestro::test::RealtimeScope::hooksActive() noexcept
{
    return false;
}

#else

bool kestro::test::RealtimeScope::hooksActive() noexcept
{
    return true;
}

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace
{

// Counts requests, not successes: an allocation that fails is counted too.
inline void countAllocation() noexcept
{
    if (counters.active)
        ++counters.allocations;
}

using MutexLock = int (*)(pthread_mutex_t*);

// RTLD_NEXT skips this binary's own definition; a plain lookup could find the hook below, which
// would then call itself.
MutexLock realMutexLock() noexcept
{
    // Resolved once; dlsym neither locks through pthread_mutex_lock nor needs a lock held by the caller.
    static MutexLock real = reinterpret_cast<MutexLock>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return real;
}

using OpenCall = int (*)(const char*, int, ...);
using OpenAtCall = int (*)(int, const char*, int, ...);
using ReadCall = ssize_t (*)(int, void*, size_t);
using PreadCall = ssize_t (*)(int, void*, size_t, off_t);

// The C library's file entry points, resolved before main() (dlsym may allocate), so that a hook never resolves
// inside a scope.
struct FileCalls
{
    OpenCall open = nullptr;
    OpenCall open64 = nullptr;
    OpenAtCall openat = nullptr;
    ReadCall read = nullptr;
    PreadCall pread = nullptr;
    PreadCall pread64 = nullptr;
};

FileCalls resolveFileCalls() noexcept
{
    FileCalls calls;
    calls.open = reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, "open"));
    calls.open64 = reinterpret_cast<OpenCall>(dlsym(RTLD_NEXT, "open64"));
    calls.openat = reinterpret_cast<OpenAtCall>(dlsym(RTLD_NEXT, "openat"));
    calls.read = reinterpret_cast<ReadCall>(dlsym(RTLD_NEXT, "read"));
    calls.pread = reinterpret_cast<PreadCall>(dlsym(RTLD_NEXT, "pread"));
    calls.pread64 = reinterpret_cast<PreadCall>(dlsym(RTLD_NEXT, "pread64"));
    return calls;
}

// The function-local static also serves hooks that run before resolvedAtStart is initialised, such
// as a read made by another file's static constructor.
const FileCalls& fileCalls() noexcept
{
    static const FileCalls calls = resolveFileCalls();
    return calls;
}

[[maybe_unused]] const FileCalls& resolvedAtStart = fileCalls();

inline void countFileAccess() noexcept
{
    if (counters.active)
        ++counters.fileAccesses;
}

// The mode argument of an open (present only when the open may create a file); counts the access.
inline mode_t modeOf(int flags, va_list args) noexcept
{
    countFileAccess();
    // O_TMPFILE contains the O_DIRECTORY bit, so all its bits must match. A non-zero test would
    // take a plain O_DIRECTORY open for a creating one and read an argument the caller never
    // passed.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    return creates ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    // The mode is passed in every case; the C library ignores it unless the flags create a file.
    return fileCalls().open(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return fileCalls().open64(path, flags, mode);
}

int openat(int directory, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = modeOf(flags, args);
    va_end(args);
    return fileCalls().openat(directory, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t count)
{
    countFileAccess();
    return fileCalls().read(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    countFileAccess();
    return fileCalls().pread(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset)
{
    countFileAccess();
    return fileCalls().pread64(fd, buffer, count, offset);
}

void* malloc(size_t size) noexcept
{
    countAllocation();
    // Forwarded to glibc's internal name rather than through dlsym, which may allocate and so come
    // back into this hook.
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    countAllocation();
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, size_t size) noexcept
{
    // A resize is one allocation and no free, even if the block moves: growing 16 bytes to 32 adds
    // 1 to allocations and 0 to frees.
    if (counters.active) {
        if (size != 0)
            ++counters.allocations;
        else if (pointer != nullptr)
            ++counters.frees;
    }
    return __libc_realloc(pointer, size);
}

void free(void* pointer) noexcept
{
    // A block allocated before the scope and freed inside it counts, so frees can exceed
    // allocations.
    if (pointer != nullptr && counters.active)
        ++counters.frees;
    __libc_free(pointer);
}

void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

void* memalign(size_t alignment, size_t size) noexcept
{
    countAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, size_t alignment, size_t size) noexcept
{
    countAllocation();
    // The alignment must be a power of two no smaller than a pointer. With 8-byte pointers 16
    // passes, as 16 & 15 is 0, while 24 fails, as 24 & 23 is 16. A refused request has already
    // been counted.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* memory = __libc_memalign(alignment, size);
    // On failure *result keeps its old value, and the error is the return value.
    if (memory == nullptr)
        return ENOMEM;
    *result = memory;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* mutex) noexcept
{
    // Counted before the wait, so a lock entry counts the same whether or not it is contended.
    if (counters.active)
        ++counters.locks;
    return realMutexLock()(mutex);
}

} // extern "C"

#endif
