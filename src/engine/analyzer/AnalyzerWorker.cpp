#include "engine/analyzer/AnalyzerWorker.h"

#include "engine/analyzer/AnalyzerWorkerNotificationIf.h"
#include "engine/cache/CacheSystem.h"
#include "engine/cache/Hotspot.h"
#include "os/file/FileFunctions.h"

namespace engine
{

namespace
{

constexpr int64_t kBytesPerSample = 4; // PCM_FLOAT
// While a deck's item analyses, the worker looks at its progress this often (milliseconds).
constexpr unsigned kHeldPollMs = 50;
// A held item whose analysis stopped without reporting its end is given this many polls to report it (its end is
// reported right after the generators stop) before the worker calls the analysis stopped.
constexpr int kHeldGracePolls = 4;

} // namespace

AnalyzerWorker::AnalyzerWorker(const String& path, AnalyzerWorkerNotificationIf* owner, const Options& options)
    : ownerM(owner)
    , threadM(std::make_unique<os::thread::Thread>(String("Analyzer Work Thread")))
    , pathM(path)
    , optionsM(options)
{
    threadM->bind(this, &AnalyzerWorker::body);
    startedM = threadM->start();
    if (!startedM)
        doneM.store(true, std::memory_order_release);
}

AnalyzerWorker::~AnalyzerWorker()
{
    requestStop();
    if (startedM)
        doneSemM.wait(0);
    threadM.reset();
}

void AnalyzerWorker::requestStop()
{
    stopM.store(true, std::memory_order_release);
    wakeSemM.post();
}

// ---- the worker's thread ----------------------------------------------------------------------------------------

void AnalyzerWorker::body()
{
    AnalysisOutcome outcome = AnalysisOutcome::Missing;
    if (os::file::fileExists(pathM)) {
        cache::CacheSystem* system =
            optionsM.cacheSystem != nullptr ? optionsM.cacheSystem : cache::CacheSystem::instance();
        // The path's one item, shared with the decks that load the track meanwhile: its last release writes the
        // track-data file with every edit and the analysis.
        bool drives = false;
        cache::CacheItem* item = system->acquireForAnalysis(pathM, this, drives);
        if (item == nullptr)
            outcome = AnalysisOutcome::Unreadable;
        else
            outcome = drives ? analyseDriven(item, system) : analyseHeld(item, system);
    }
    doneM.store(true, std::memory_order_release);
    ownerM->finished(this, pathM, outcome);
    doneSemM.post();
}

AnalysisOutcome AnalyzerWorker::analyseDriven(cache::CacheItem* item, cache::CacheSystem* system)
{
    itemM = item;
    item->addNotification(this);
    const bool opened = item->open();
    // Opening resumes an incomplete analysis: the item then has asked for its generator hotspot to be decoded.
    if (opened && hotspotM.load(std::memory_order_acquire) != nullptr)
        wakeSemM.post();
    else
        stopM.store(true, std::memory_order_release);

    while (!stopM.load(std::memory_order_acquire)) {
        wakeSemM.wait(0);
        if (stopM.load(std::memory_order_acquire))
            break;
        cache::Hotspot* hotspot = hotspotM.load(std::memory_order_acquire);
        if (hotspot != nullptr && hotspot->hasPendingRequests())
            decodeStep(hotspot);
        hotspot = hotspotM.load(std::memory_order_acquire);
        if (hotspot != nullptr && hotspot->hasPendingRequests()) {
            wakeSemM.post();
            const int64_t channels = item->channels();
            reportProgress(item->sizeSamples(), channels > 0 ? hotspot->position() / channels / kBytesPerSample : 0);
            continue;
        }
        // Nothing more to decode: the analysis ran to its end, or the item stopped it.
        stopM.store(true, std::memory_order_release);
    }
    // A completed analysis (also one the file held whole) ends with position == total.
    if (opened && analysisFinishedM.load(std::memory_order_acquire)) {
        const int64_t total = item->sizeSamples();
        reportProgress(total, total);
    }

    // The last release deletes the item, which stops an analysis still running and writes the track-data file. When
    // a deck holds the item, the deck's last release writes it, and an analysis stopped here goes on on the cache
    // workers.
    item->removeNotification(this);
    itemM = nullptr;
    system->releaseAnalysisItem(&item, this);
    if (!opened)
        return AnalysisOutcome::Unreadable;
    if (!analysisFinishedM.load(std::memory_order_acquire))
        return AnalysisOutcome::Stopped;
    return item == nullptr ? AnalysisOutcome::Complete : AnalysisOutcome::CompleteHeldByDeck;
}

void AnalyzerWorker::decodeStep(cache::Hotspot* hotspot)
{
    steppingM = true;
    stepHotspotM = hotspot;
    hotspot->setOwner(this);
    hotspot->decodePending();
    hotspot->setOwner(itemM);
    // The events of the step, in this order; feeding the generators (blockReady) may give the hotspot back.
    if (decodingRequestedM.exchange(false))
        itemM->requestDecoding(hotspot);
    if (blockReadyM.exchange(false))
        itemM->blockReady(hotspot);
    if (lengthKnownM.exchange(false)) {
        int64_t frames = lengthM.load();
        itemM->lengthKnown(hotspot, &frames);
    }
    if (durationKnownM.exchange(false)) {
        int64_t frames = durationM.load();
        itemM->durationKnown(hotspot, &frames);
    }
    steppingM = false;
    stepHotspotM = nullptr;
    std::vector<cache::Hotspot*> removed;
    removed.swap(removedM);
    for (cache::Hotspot* gone : removed)
        delete gone;
}

AnalysisOutcome AnalyzerWorker::analyseHeld(cache::CacheItem* item, cache::CacheSystem* system)
{
    itemM = item;
    heldM.store(true, std::memory_order_release);
    item->addNotification(this);
    AnalysisOutcome outcome = AnalysisOutcome::Stopped;
    if (!item->open()) {
        outcome = AnalysisOutcome::Unreadable;
    } else {
        int grace = 0;
        while (!stopM.load(std::memory_order_acquire) && !analysisFinishedM.load(std::memory_order_acquire)) {
            if (item->generatorsFinished() && ++grace > kHeldGracePolls)
                break;
            wakeSemM.wait(kHeldPollMs);
            const int64_t channels = item->channels();
            if (channels > 0 && !analysisFinishedM.load(std::memory_order_acquire))
                reportProgress(item->sizeSamples(), item->currentGeneratorPositionBytes() / channels / kBytesPerSample);
        }
        if (analysisFinishedM.load(std::memory_order_acquire)) {
            const int64_t total = item->sizeSamples();
            reportProgress(total, total);
            outcome = AnalysisOutcome::CompleteHeldByDeck;
        }
    }
    item->removeNotification(this);
    itemM = nullptr;
    // When the deck let the track go meanwhile, this was the last reference: the item is deleted now and writes the
    // track-data file.
    system->releaseCacheItem(&item);
    if (item == nullptr && outcome == AnalysisOutcome::CompleteHeldByDeck)
        outcome = AnalysisOutcome::Complete;
    return outcome;
}

void AnalyzerWorker::reportProgress(int64_t total, int64_t position)
{
    if (position == lastPositionM)
        return;
    lastPositionM = position;
    ownerM->progress(this, pathM, total, position);
}

// ---- the driven item's generator hotspot, handed over by the cache system ---------------------------------------

void AnalyzerWorker::scheduleTask(cache::Hotspot* hotspot)
{
    hotspotM.store(hotspot, std::memory_order_release);
}

void AnalyzerWorker::hotspotRemoved(cache::Hotspot** pointer)
{
    cache::Hotspot* hotspot = pointer != nullptr ? *pointer : nullptr;
    if (hotspot == nullptr)
        return;
    // The item gives its generator hotspot back when the analysis ends or stops: nothing more to do.
    stopM.store(true, std::memory_order_release);
    cache::Hotspot* expected = hotspot;
    hotspotM.compare_exchange_strong(expected, nullptr);
    if (cache::HotspotNotificationIf* owner = hotspot->owner(); owner != nullptr && owner != this)
        owner->hotspotRemoved(hotspot);
    hotspot->setOwner(nullptr);
    if (steppingM && hotspot == stepHotspotM)
        removedM.push_back(hotspot);
    else
        delete hotspot;
    *pointer = nullptr;
}

// ---- the analysed item's client ---------------------------------------------------------------------------------

void AnalyzerWorker::analysisFinished()
{
    analysisFinishedM.store(true, std::memory_order_release);
    wakeSemM.post();
}

void AnalyzerWorker::analysisProgress(int64_t /*start*/, int64_t /*frames*/)
{
    // The driven item reports on this worker's own thread, which reports progress after each step anyway.
    if (heldM.load(std::memory_order_acquire))
        wakeSemM.post();
}

// ---- the generator hotspot during a decoding step ---------------------------------------------------------------

void AnalyzerWorker::requestDecoding(cache::Hotspot* hotspot)
{
    if (hotspot != nullptr && hotspot->owner() == this)
        decodingRequestedM.store(true);
}

void AnalyzerWorker::blockReady(cache::Hotspot* hotspot)
{
    if (hotspot != nullptr && hotspot->owner() == this)
        blockReadyM.store(true);
}

void AnalyzerWorker::lengthKnown(cache::Hotspot* hotspot, int64_t* frames)
{
    if (hotspot == nullptr || frames == nullptr || hotspot->owner() != this)
        return;
    lengthM.store(*frames);
    lengthKnownM.store(true);
}

void AnalyzerWorker::durationKnown(cache::Hotspot* hotspot, int64_t* frames)
{
    if (hotspot == nullptr || frames == nullptr || hotspot->owner() != this)
        return;
    durationM.store(*frames);
    durationKnownM.store(true);
}

} // namespace engine
