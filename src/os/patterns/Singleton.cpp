#include "os/patterns/Singleton.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace os::patterns::detail
{

namespace
{

struct ExitEntry
{
    void (*destroy)();
    bool last;
};

struct ExitRegistry
{
    std::mutex lock;
    std::vector<ExitEntry> entries;
};

// Never destroyed: it is used by the exit handler itself.
ExitRegistry& registry()
{
    static auto* instance = new ExitRegistry();
    return *instance;
}

void destroyAll()
{
    ExitRegistry& r = registry();
    // Destructors may create or look up singletons; take the list out of the lock before running them.
    for (bool lastPass : {false, true}) {
        for (;;) {
            ExitEntry entry{};
            {
                std::lock_guard<std::mutex> guard(r.lock);
                auto it = std::find_if(r.entries.rbegin(), r.entries.rend(),
                                       [lastPass](const ExitEntry& e) { return e.last == lastPass; });
                if (it == r.entries.rend())
                    break;
                entry = *it;
                r.entries.erase(std::next(it).base());
            }
            entry.destroy();
        }
    }
}

} // namespace

void registerForExit(void (*destroy)(), bool last)
{
    ExitRegistry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (r.entries.empty()) {
        static bool handlerInstalled = false;
        if (!handlerInstalled) {
            handlerInstalled = true;
            std::atexit(&destroyAll);
        }
    }
    r.entries.push_back({destroy, last});
}

} // namespace os::patterns::detail
