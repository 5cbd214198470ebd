#pragma once

#include "base/primitives/String.h"
#include "engine/analyzer/AnalyzerNotificationIf.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheItemNotificationIf.h"
#include "engine/cache/CacheNotification.h"
#include "engine/cache/HotspotNotificationIf.h"
#include "os/thread/Semaphore.h"
#include "os/thread/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine::cache
{
class CacheSystem;
class Hotspot;
} // namespace engine::cache

namespace engine
{

class AnalyzerWorkerNotificationIf;

// The analysis of one track on a thread of its own ("Analyzer Work Thread", started by the constructor).
//
// The track's item comes from the cache system, so that a track has one item (and its track-data file one writer)
// whoever loads it meanwhile. When the track had no item, the worker drives the analysis: the worker's own thread,
// not the cache system's workers, runs the decoding steps of the item's generator hotspot until the generators need
// nothing more, also while a deck shares the item; the last release writes the file. A track that a deck held
// already is analysed by the cache system's workers; the worker waits for it.
//
// Threads:
// - The constructor and destructor run on the analyzer's queue thread; requestStop() on any thread.
// - Everything else runs on the worker's thread, except lengthKnown/durationKnown, which the path's shared decoder
//   may deliver on another decoding thread (they only set atomic flags), the held item's client callbacks (cache
//   workers; they only set flags and wake the worker), and scheduleTask (the thread that moves the driven hotspot;
//   it only notes the hotspot).
// - A hotspot the driven item gives back while the worker is inside that hotspot's decoding step (the step and the
//   hand-over of its events) is deleted when the step is over, never from inside it.
class AnalyzerWorker : public cache::CacheItemNotificationIf,
                       public cache::CacheNotification,
                       public cache::HotspotNotificationIf
{
  public:
    struct Options
    {
        // The cache system whose items the decks hold (it makes the items); null: the process-wide one.
        cache::CacheSystem* cacheSystem = nullptr;
    };

    // Starts the thread at once; when it cannot be started the worker is done at once (isStarted() false) and
    // reports nothing.
    AnalyzerWorker(const String& path, AnalyzerWorkerNotificationIf* owner, const Options& options);
    // Asks the worker to stop and waits until its thread has made its last report.
    ~AnalyzerWorker() override;
    AnalyzerWorker(const AnalyzerWorker&) = delete;
    AnalyzerWorker& operator=(const AnalyzerWorker&) = delete;

    // Stop after the current decoding step; the worker still reports finished.
    void requestStop();
    [[nodiscard]] bool isDone() const noexcept { return doneM.load(std::memory_order_acquire); }
    [[nodiscard]] bool isStarted() const noexcept { return startedM; }
    [[nodiscard]] const String& path() const noexcept { return pathM; }

    // CacheItemNotificationIf (the cache system hands over the decoding steps of the driven item's generator
    // hotspot, and takes it back, on the thread that moves or removes it)
    void hotspotCreated(cache::Hotspot* /*hotspot*/) override {}
    void hotspotRemoved(cache::Hotspot** hotspot) override;
    void scheduleTask(cache::Hotspot* hotspot) override;

    // CacheNotification (the item the worker analyses): analysisFinished and analysisProgress wake the worker.
    void analysisFinished() override;
    void analysisProgress(int64_t start, int64_t frames) override;

    // HotspotNotificationIf (the generator hotspot while its notifications point at the worker, during one decoding
    // step): note the event and its value for the item. blockReady, lengthKnown and hotspotRemoved have the same
    // signatures in CacheNotification; there they are ignored (the calls come from the item, not from a hotspot
    // whose owner is this worker).
    void requestDecoding(cache::Hotspot* hotspot) override;
    void blockReady(cache::Hotspot* hotspot) override;
    void lengthKnown(cache::Hotspot* hotspot, int64_t* frames) override;
    void durationKnown(cache::Hotspot* hotspot, int64_t* frames) override;
    void hotspotRemoved(cache::Hotspot* /*hotspot*/) override {}

  private:
    void body();
    AnalysisOutcome analyseDriven(cache::CacheItem* item, cache::CacheSystem* system);
    AnalysisOutcome analyseHeld(cache::CacheItem* item, cache::CacheSystem* system);
    void decodeStep(cache::Hotspot* hotspot);
    void deleteHotspot(cache::Hotspot* hotspot);
    void reportProgress(int64_t total, int64_t position);

    std::atomic<bool> doneM{false};
    std::atomic<bool> stopM{false};
    AnalyzerWorkerNotificationIf* ownerM;
    std::unique_ptr<os::thread::Thread> threadM;
    os::thread::Semaphore doneSemM;
    String pathM;
    os::thread::Semaphore wakeSemM;
    std::atomic<cache::Hotspot*> hotspotM{nullptr};
    // What the reader reported during one decoding step.
    std::atomic<bool> decodingRequestedM{false};
    std::atomic<bool> blockReadyM{false};
    std::atomic<bool> lengthKnownM{false};
    std::atomic<bool> durationKnownM{false};
    std::atomic<int64_t> lengthM{0};
    std::atomic<int64_t> durationM{0};

    Options optionsM;
    bool startedM = false;
    cache::CacheItem* itemM = nullptr;          // the item being analysed (worker thread)
    bool steppingM = false;                     // inside a decoding step and the hand-over of its events
    std::atomic<bool> heldM{false};             // the item is a deck's, analysed by the cache system
    cache::Hotspot* stepHotspotM = nullptr;     // the hotspot of that step (worker thread)
    std::vector<cache::Hotspot*> removedM;      // given back during the step, deleted after it (worker thread)
    std::atomic<bool> analysisFinishedM{false}; // the item told analysisFinished
    int64_t lastPositionM = -1;                 // last progress position reported (worker thread)
};

} // namespace engine
