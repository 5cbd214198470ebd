// Costs of the platform base that callers meet on hot paths: timestamps (several per audio period) and the String
// conversions used for every log line and system call.
#include "base/primitives/String.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <benchmark/benchmark.h>

static void BM_TimestampNow(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(HighResolutionTimestamp::now());
}
BENCHMARK(BM_TimestampNow);

static void BM_StringUtf8Copy(benchmark::State& state)
{
    String s("C:/Music/Artist - Title (Extended Mix).mp3");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.c_str());
}
BENCHMARK(BM_StringUtf8Copy);
