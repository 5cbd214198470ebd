// The speed of the timeline export: a 5-minute timeline (two generated tracks of 2.5 minutes, one after the other)
// rendered twice (analysis, then normalised writing) to raw float, WAV and MP3. Prints the wall time of each export
// and its speed as a multiple of real time (5 minutes of audio / wall time). Each case runs once from a fresh deck
// and a fresh cache, so the decode of the tracks is part of it.
//
//   timeline_export_bench [minutes of timeline, default 5]
#include "BenchFolder.h"
#include "TimelineBenchSupport.h"
#include "engine/ConnectionManager.h"
#include "engine/cache/CacheItem.h"
#include "engine/cache/CacheSystem.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineContainerVisualCallbackIf.h"
#include "engine/timeline/TimelineItem.h"
#include "support/AudioFixtures.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using engine::timeline::TimelineContainer;
using engine::timeline::TimelineItem;

// Counts the ends of exports (progress layer hidden).
class EndCounter : public engine::timeline::TimelineContainerVisualCallbackIf
{
  public:
    void onExportProgressChange(float) override {}
    void onExportProgressVisibleChange(bool visible) override
    {
        if (!visible)
            ends.fetch_add(1);
    }
    void onExportAnalyzeProgressChange(float) override {}
    void onExportAnalyzeProgressVisibleChange(bool) override {}
    void onContentsChanged(bool) override {}
    void onRefresh() override {}
    void onItemWaveformChanged(TimelineItem*, int64_t, int64_t) override {}

    std::atomic<int> ends{0};
};

// Seconds of wall time for one export, or a negative value when it failed.
double exportOnce(const std::vector<std::string>& tracks, int64_t clipFrames, const std::string& path, int format)
{
    ConnectionManager manager;
    auto cache = kestro::bench::makeQuietCache();
    EndCounter counter;
    double seconds = -1.0;
    {
        TimelineContainer deck(&manager, cache.get());
        deck.setVisualCallback(&counter);
        for (size_t i = 0; i < tracks.size(); ++i)
            deck.addItem(new TimelineItem(String(tracks[i].c_str()), static_cast<int64_t>(i) * clipFrames, 0,
                                          cache.get(), &manager),
                         false);
        const int64_t end = static_cast<int64_t>(tracks.size()) * clipFrames;
        while (deck.timelineEnd() != end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        deck.setExportStartTimeout(0); // no device pulls this deck
        const auto start = std::chrono::steady_clock::now();
        deck.startExport(String(path.c_str()), format);
        while (counter.ends.load() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (deck.lastExportError().isEmpty())
            seconds = took.count();
        else
            std::fprintf(stderr, "export failed: %s\n", deck.lastExportError().c_str());
        deck.setVisualCallback(nullptr);
    }
    cache->shutdown();
    std::filesystem::remove(path);
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::max(0.1, std::atof(argv[1])) : 5.0;
    const auto clipFrames = static_cast<int64_t>(minutes * 60.0 * 44100.0 / 2.0);
    const kestro::bench::BenchFolder folder("kestro-timeline-export");
    const std::vector<std::string> tracks = {kestro::bench::writeTrack(folder.path(), 0, clipFrames),
                                             kestro::bench::writeTrack(folder.path(), 1, clipFrames)};
    const double audioSeconds = 2.0 * static_cast<double>(clipFrames) / 44100.0;

    std::printf("Export of a %.1f-minute timeline (two passes), wall time and speed as a multiple of real time\n",
                minutes);
    std::printf("%-6s %10s %10s\n", "format", "seconds", "x realtime");
    struct Case
    {
        const char* name;
        const char* extension;
        int format;
    };
    const Case cases[] = {{"raw", "raw", 0}, {"wav", "wav", 1}, {"mp3", "mp3", 2}};
    for (const Case& c : cases) {
        const double seconds = exportOnce(tracks, clipFrames, folder.file(std::string("export.") + c.extension), c.format);
        if (seconds > 0.0)
            std::printf("%-6s %10.2f %10.1f\n", c.name, seconds, audioSeconds / seconds);
        else
            std::printf("%-6s %10s %10s\n", c.name, "failed", "-");
        std::fflush(stdout);
    }
    return 0;
}
