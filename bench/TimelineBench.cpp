// Costs on the audio thread: posting a timeline notification, and publishing / reading the beat-sync record.
#include "engine/timeline/BeatSyncServer.h"
#include "engine/timeline/NotificationQueue.h"

#include <benchmark/benchmark.h>

namespace
{

using engine::timeline::NotificationQueue;
using engine::timeline::TimelineNotification;

// One period's position posted and taken again (the notification thread keeps up).
void BM_PositionPostAndTake(benchmark::State& state)
{
    NotificationQueue queue;
    TimelineNotification out;
    int64_t position = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(queue.tryPush(TimelineNotification::onTimelinePositionChange(position += 512, false)));
        benchmark::DoNotOptimize(queue.take(out));
    }
}
BENCHMARK(BM_PositionPostAndTake);

// A position posted while the pool is exhausted by positions (the notification thread is stalled): the oldest one
// is coalesced and its entry reused.
void BM_PositionPostOnExhaustedPool(benchmark::State& state)
{
    NotificationQueue queue;
    int64_t position = 0;
    for (uint32_t i = 0; i < queue.capacity(); ++i)
        (void)queue.tryPush(TimelineNotification::onTimelinePositionChange(position += 512, false));
    for (auto _ : state)
        benchmark::DoNotOptimize(queue.tryPush(TimelineNotification::onTimelinePositionChange(position += 512, false)));
}
BENCHMARK(BM_PositionPostOnExhaustedPool);

void BM_BeatSyncPublish(benchmark::State& state)
{
    engine::BeatSyncServer* server = engine::BeatSyncServer::instance();
    engine::BeatSyncRecord record;
    for (auto _ : state) {
        record.beatOffset += 512;
        server->publish(record);
    }
}
BENCHMARK(BM_BeatSyncPublish);

void BM_BeatSyncLatest(benchmark::State& state)
{
    engine::BeatSyncServer* server = engine::BeatSyncServer::instance();
    server->publish(engine::BeatSyncRecord{});
    engine::BeatSyncRecord out;
    for (auto _ : state)
        benchmark::DoNotOptimize(server->latest(&out));
}
BENCHMARK(BM_BeatSyncLatest);

} // namespace
