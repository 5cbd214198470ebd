#pragma once

// A load a benchmark puts on the machine while it measures, and takes off again: one spinning thread per processor
// (at the cache workers' own priority, so they compete for every core), and a disk thread that writes and syncs a
// scratch file in `folder` and keeps pushing the given files out of the page cache, so that their next reads go to
// the disk. Started by the constructor, stopped (threads joined, scratch file removed) by stop() or the destructor.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kestro::bench
{

class MachineLoad
{
  public:
    MachineLoad(const std::string& folder, std::vector<std::string> evicted)
        : scratch_(folder + "/load-scratch.bin")
        , evicted_(std::move(evicted))
    {
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            threads_.emplace_back([this] { spin(); });
        threads_.emplace_back([this] { disk(); });
    }
    ~MachineLoad() { stop(); }
    MachineLoad(const MachineLoad&) = delete;
    MachineLoad& operator=(const MachineLoad&) = delete;

    void stop()
    {
        running_.store(false);
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
        std::remove(scratch_.c_str());
    }

  private:
    void spin()
    {
        volatile double sink = 1.0;
        while (running_.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 100000; ++i)
                sink = sink * 1.0000001 + 1e-9;
        }
    }

    void disk()
    {
        std::vector<char> chunk(1 << 20, 'x');
        while (running_.load(std::memory_order_relaxed)) {
            const int fd = ::open(scratch_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            for (int i = 0; fd >= 0 && i < 64 && running_.load(std::memory_order_relaxed); ++i) {
                if (::write(fd, chunk.data(), chunk.size()) < 0)
                    break;
                if (i % 8 == 7)
                    (void)::fsync(fd);
                evict();
            }
            if (fd >= 0)
                ::close(fd);
        }
    }

    void evict()
    {
        for (const std::string& path : evicted_) {
            const int fd = ::open(path.c_str(), O_RDONLY);
            if (fd < 0)
                continue;
            (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }

    std::string scratch_;
    std::vector<std::string> evicted_;
    std::atomic<bool> running_{true};
    std::vector<std::thread> threads_;
};

} // namespace kestro::bench
