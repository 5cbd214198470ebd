/*
 * Passes debug lines to one process-wide sink, loaded once per call so the pointer tested is the
 * one called.
 */
#include "os/file/DebugLog.h"

#include <atomic>

namespace
{
std::atomic<DebugLogSink> debugLogSink{nullptr};
} // namespace

void set_debug_log_sink(DebugLogSink sink)
{
    debugLogSink.store(sink);
}

void debug_log(const char* line)
{
    if (const DebugLogSink sink = debugLogSink.load(); sink != nullptr && line != nullptr)
        sink(line);
}
