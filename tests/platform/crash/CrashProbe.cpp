// A program that installs the crash handler and then fails on purpose, for the crash handler's tests:
//   kestro_crash_probe <report folder> <log file> segv|abort|overflow|threads|none
#include "platform/crash/CrashHandler.h"

#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

extern "C" {

// Named, exported and never inlined, so that the report's backtrace shows them.
__attribute__((noinline)) void kestroProbeSegv()
{
    // The address comes through a volatile so the compiler cannot see the fault coming and drop the call.
    volatile uintptr_t address = 0;
    *reinterpret_cast<volatile int*>(address) = 1;
}

__attribute__((noinline)) int kestroProbeOverflow(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    return kestroProbeOverflow(depth + 1) + frame[0];
}

__attribute__((noinline)) void kestroProbeAbort()
{
    // Through a pointer the compiler does not know to be noreturn, so the return address stays inside this function.
    void (*volatile stop)() = &std::abort;
    stop();
    asm volatile("" ::: "memory"); // no tail call: keep this function's frame
}

} // extern "C"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <report folder> <log file> <mode>\n", argv[0]);
        return 2;
    }
    platform::crash::CrashReportSettings settings{
        "Kestro", "1.0.0", "VERSION: 1.5 HASH: 0123456789", "0123456789abcdef0123456789abcdef01234567", "2026-12-12",
        argv[1],  argv[2]};
    std::string error;
    if (!platform::crash::install(settings, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    pthread_setname_np(pthread_self(), "probe main");
    const std::string mode = argv[3];
    if (mode == "segv")
        kestroProbeSegv();
    else if (mode == "abort")
        kestroProbeAbort();
    else if (mode == "overflow")
        std::printf("%d\n", kestroProbeOverflow(0));
    else if (mode == "threads") {
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([] {
                pthread_setname_np(pthread_self(), "probe worker");
                kestroProbeSegv();
            });
        for (auto& t : threads)
            t.join();
    }
    platform::crash::uninstall();
    return 0;
}
