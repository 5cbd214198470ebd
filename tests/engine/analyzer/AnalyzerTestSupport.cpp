#include "AnalyzerTestSupport.h"

#include "engine/cache/CacheSystem.h"
#include "engine/cache/Hotspot.h"
#include "engine/cache/IxoFileWave.h"
#include "engine/cache/TrackDataPath.h"
#include "os/file/FileFunctions.h"
#include "support/AudioFixtures.h"

#include <algorithm>

namespace engine::test
{

// ---- FakeGenerator ----------------------------------------------------------------------------------------------

namespace
{
constexpr uint8_t kWaveComplete = 2; // the "WAVE" block's state array
} // namespace

FakeGenerator::FakeGenerator(const char* name, cache::GeneratorNotification* owner, GeneratorProbe* probe,
                             tools::IxoFileWave* wave)
    : ownerM(owner)
    , probeM(probe)
    , waveM(wave)
{
    setName(String(name));
    if (probeM != nullptr) {
        const int now = probeM->live.fetch_add(1) + 1;
        int peak = probeM->peak.load();
        // A failed exchange reloads peak, so the loop ends once this value is stored or another
        // thread has stored one at least as high: with now 1 and a peak already 2, nothing is
        // written.
        while (now > peak && !probeM->peak.compare_exchange_weak(peak, now)) {
        }
    }
}

FakeGenerator::~FakeGenerator()
{
    if (probeM != nullptr)
        probeM->live.fetch_sub(1);
}

bool FakeGenerator::needsData() const
{
    if (finishedM)
        return false;
    // The empty() test must precede front(), which is undefined on an empty array.
    return waveM == nullptr || waveM->array(8).empty() || waveM->array(8).front() != kWaveComplete;
}

void FakeGenerator::process(const float* /*buffer*/, int32_t /*bytes*/, int64_t /*positionBytes*/)
{
    if (probeM != nullptr && probeM->onProcess)
        probeM->onProcess();
}

void FakeGenerator::finish()
{
    if (finishedM)
        return;
    // Set before the owner is told, so a nested or repeated finish() returns early and the owner
    // hears of it once.
    finishedM = true;
    if (waveM != nullptr)
        waveM->array(8) = {kWaveComplete};
    if (ownerM != nullptr)
        ownerM->finished();
}

cache::CacheItem::Options itemOptions(GeneratorProbe* probe, bool realBeat)
{
    cache::CacheItem::Options options;
    if (!realBeat) {
        options.beat = [probe](tools::IxoFileBeat* /*block*/, cache::GeneratorNotification* owner) {
            return std::unique_ptr<cache::GeneratorIf>(std::make_unique<FakeGenerator>("BEAT", owner, probe));
        };
    }
    options.wave = [probe](tools::IxoFileWave* block, const String& path) {
        {
            std::lock_guard<std::mutex> guard(probe->lock);
            ++probe->wavesCreated[path.c_str()];
        }
        // Counted per path: one "WAVE" generator per item made for the path.
        return std::unique_ptr<cache::GeneratorIf>(std::make_unique<FakeGenerator>("WAVE", nullptr, nullptr, block));
    };
    return options;
}

void IdleOwner::hotspotRemoved(cache::Hotspot** hotspot)
{
    delete *hotspot;
    *hotspot = nullptr;
}

// ---- RecordingListener ------------------------------------------------------------------------------------------

struct RecordingListener::Enter
{
    explicit Enter(RecordingListener& listener)
        : inside(listener.inside_)
    {
        // The flag's old value reveals a report still under way. Callers construct Enter before
        // taking the mutex; the other way round, the mutex would serialize the reports and hide
        // the overlap.
        if (inside.exchange(true))
            listener.overlaps.fetch_add(1);
    }
    ~Enter() { inside.store(false); }
    std::atomic<bool>& inside;
};

void RecordingListener::started(const String& /*path*/)
{
    Enter enter(*this);
    std::lock_guard<std::mutex> guard(lock);
    ++startedCount;
}

void RecordingListener::trackAnalyzed(const String& path, AnalysisOutcome outcome)
{
    Enter enter(*this);
    {
        std::lock_guard<std::mutex> guard(lock);
        analyzed.emplace_back(path.c_str(), outcome);
    }
    changed.notify_all();
}

void RecordingListener::progress(const String& path, int64_t totalFrames, int64_t positionFrames)
{
    Enter enter(*this);
    std::lock_guard<std::mutex> guard(lock);
    Progress& entry = progressByPath[path.c_str()];
    entry.total = totalFrames;
    entry.position = positionFrames;
    ++entry.count;
}

void RecordingListener::allFinished()
{
    {
        Enter enter(*this);
        std::lock_guard<std::mutex> guard(lock);
        ++allFinishedCount;
        analyzedBeforeLastAllFinished = analyzed.size();
    }
    // Runs with the mutex and the Enter released, so the hook may use the wait methods or cause
    // further reports without deadlock or a false overlap. The count is already raised, so a wait
    // begun meanwhile can return before the hook ends.
    if (onAllFinished)
        onAllFinished();
    changed.notify_all();
}

bool RecordingListener::waitForAllFinished(int count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(lock);
    // The predicate is checked before sleeping, so reports that came earlier count too.
    return changed.wait_for(guard, timeout, [&] { return allFinishedCount >= count; });
}

bool RecordingListener::waitForAnalyzed(size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> guard(lock);
    return changed.wait_for(guard, timeout, [&] { return analyzed.size() >= count; });
}

// ---- AnalyzerTest -----------------------------------------------------------------------------------------------

std::vector<String> AnalyzerTest::tracks(int count, double seconds, const std::string& prefix)
{
    std::vector<String> paths;
    for (int i = 0; i < count; ++i) {
        const std::string path = home.file(prefix + std::to_string(i) + ".wav");
        // Each track gets its own pitch: index 0 is 440 Hz, index 3 is 470 Hz. A failed write
        // marks the test failed, yet the path is still returned.
        EXPECT_TRUE(kestro::test::writeSine(path, seconds, 440.0 + 10.0 * i)) << path;
        paths.emplace_back(path.c_str());
    }
    return paths;
}

bool AnalyzerTest::exists(const String& path)
{
    return os::file::fileExists(path);
}

String AnalyzerTest::dataPath(const String& track)
{
    return tools::trackDataPath(track);
}

Analyzer::Options AnalyzerTest::options(int processors, bool realBeat)
{
    // Only the first call builds the cache system, so a different realBeat in a later call has no
    // effect.
    if (!cacheSystem) {
        cache::CacheSystem::Options cacheOptions;
        cacheOptions.processorCount = 2;
        cacheOptions.makeItem = [this, realBeat](const String& path, cache::CacheItemNotificationIf* owner) {
            return new cache::CacheItem(path, owner, itemOptions(&probe, realBeat));
        };
        cacheSystem = std::make_unique<cache::CacheSystem>(cacheOptions);
    }
    Analyzer::Options result;
    result.processorCount = processors;
    result.worker.cacheSystem = cacheSystem.get();
    return result;
}

} // namespace engine::test
