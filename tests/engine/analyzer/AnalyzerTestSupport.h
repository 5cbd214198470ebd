#pragma once

// Fakes for the analysis-queue tests: stand-in generators that can hold the feeding thread, a listener that
// records every report, and a fixture with generated WAV tracks in a fresh home folder.

#include "base/primitives/String.h"
#include "engine/analyzer/Analyzer.h"
#include "engine/analyzer/AnalyzerNotificationIf.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheSystem.h"
#include "engine/cache/GeneratorAbs.h"
#include "engine/cache/GeneratorNotification.h"
#include "support/TempHome.h"

#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine::test
{

using kestro::test::Gate;

// What the stand-in generators of one test share: how many exist at once (one set per item being analysed) and the
// hook every process() call runs.
struct GeneratorProbe
{
    std::atomic<int> live{0};
    std::atomic<int> peak{0};
    std::mutex lock;
    std::map<std::string, int> wavesCreated; // per path: one per item made for the path
    std::function<void()> onProcess;         // set before the run
};

// A stand-in "BEAT" or "WAVE" generator: wants the whole track once and reports its finish to the owner. On a
// "WAVE" block it marks the block complete when it finishes and wants nothing when the block came complete from the
// file.
class FakeGenerator : public cache::GeneratorAbs
{
  public:
    FakeGenerator(const char* name, cache::GeneratorNotification* owner, GeneratorProbe* probe,
                  tools::IxoFileWave* wave = nullptr);
    ~FakeGenerator() override;

    [[nodiscard]] bool needsData() const override;
    [[nodiscard]] int64_t nextNeededPosition() const override { return needsData() ? 0 : lengthM; }
    void process(const float* buffer, int32_t bytes, int64_t positionBytes) override;
    void finish() override;

  private:
    cache::GeneratorNotification* ownerM;
    GeneratorProbe* probeM;
    tools::IxoFileWave* waveM;
    bool finishedM = false;
};

// Item collaborators: the program's beat generator (realBeat) or a stand-in, and a stand-in "WAVE" generator (there
// is no program waveform generator yet; with both generators fed the item records the analysed length).
[[nodiscard]] cache::CacheItem::Options itemOptions(GeneratorProbe* probe, bool realBeat);

// The owner of an item a test opens by itself: decodes nothing and deletes the hotspots the item gives back (an
// item whose analysis is incomplete resumes it on open with a hotspot of its own).
class IdleOwner : public cache::CacheItemNotificationIf
{
  public:
    void hotspotCreated(cache::Hotspot* /*hotspot*/) override {}
    void hotspotRemoved(cache::Hotspot** hotspot) override;
    void scheduleTask(cache::Hotspot* /*hotspot*/) override {}
};

// Records the analyzer's reports.
class RecordingListener : public AnalyzerNotificationIf
{
  public:
    struct Progress
    {
        int64_t total = 0;
        int64_t position = 0;
        int count = 0;
    };

    void started(const String& path) override;
    void trackAnalyzed(const String& path, AnalysisOutcome outcome) override;
    void progress(const String& path, int64_t totalFrames, int64_t positionFrames) override;
    void allFinished() override;

    // Waits until allFinished was reported `count` times; false on time-out.
    bool waitForAllFinished(int count = 1, std::chrono::milliseconds timeout = std::chrono::seconds(60));
    bool waitForAnalyzed(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(60));

    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::pair<std::string, AnalysisOutcome>> analyzed;
    std::map<std::string, Progress> progressByPath;
    int allFinishedCount = 0;
    int startedCount = 0;
    size_t analyzedBeforeLastAllFinished = 0;
    std::atomic<int> overlaps{0};        // a report began while another was under way
    std::function<void()> onAllFinished; // runs inside allFinished

  private:
    std::atomic<bool> inside_{false};
    struct Enter;
};

// A fresh home folder with generated tracks.
class AnalyzerTest : public ::testing::Test
{
  protected:
    // Writes `count` WAV tracks of `seconds` (a 440 Hz sine) and returns their paths.
    std::vector<String> tracks(int count, double seconds = 3.0, const std::string& prefix = "track");
    [[nodiscard]] static bool exists(const String& path);
    [[nodiscard]] static String dataPath(const String& track);
    // Analyzer options for `processors` with the stand-in generators and the test's cache system.
    Analyzer::Options options(int processors, bool realBeat = false);

    kestro::test::TempHome home;
    GeneratorProbe probe;
    IdleOwner idleOwner;
    RecordingListener listener;
    std::unique_ptr<cache::CacheSystem> cacheSystem;
};

} // namespace engine::test
