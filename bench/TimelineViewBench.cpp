// The timeline view's per-frame costs that do not draw: copying the viewport (every painter takes a copy), a read of
// the clip views (every painter and the overview strip), a refresh of the clip views from the deck's timeline (every
// contents change), and the controller's 16 ms tick with nothing to animate.
#include "BenchFolder.h"
#include "TimelineBenchSupport.h"
#include "deck/timeline/TimelineClipViews.h"
#include "deck/timeline/TimelineController.h"
#include "deck/timeline/TimelineViewport.h"
#include "engine/ConnectionManager.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace
{

using sw::application::ClipView;
using sw::application::TimelineClipViews;
using sw::application::TimelineViewport;

// Destroys disposed views at once and ignores the rest.
class QuietOwner : public sw::application::TimelineClipViewsOwnerIf
{
  public:
    void enterDragLock() override {}
    void leaveDragLock() override {}
    void clipRemoved(engine::timeline::TimelineItem*) override {}
    void scrollBoundsChanged(int64_t, int64_t) override {}
    void disposeClipViews(std::vector<ClipView*> views) override
    {
        for (ClipView* view : views)
            delete view;
    }
    void clipViewsRefreshed() override {}
    void clipViewsMarked() override {}
    void titleChanged(const QString&) override {}
};

// A deck with `count` clips of one generated track and clip views over it.
struct Deck
{
    explicit Deck(int count)
        : cache(kestro::bench::makeQuietCache())
        , container(&manager, cache.get())
    {
        static kestro::bench::BenchFolder folder("kestro-timeline-view-bench");
        const String path(kestro::bench::writeTrack(folder.path(), 0, 441000).c_str());
        for (int i = 0; i < count; ++i) {
            clips.push_back(
                std::make_unique<engine::timeline::TimelineItem>(path, i * 441000LL, i % 4, cache.get(), &manager));
            container.addItem(clips.back().get(), false);
        }
        views.setContainer(&container);
        views.refresh(true);
    }
    ~Deck()
    {
        views.setContainer(nullptr);
        for (auto& clip : clips)
            container.removeItem(clip.get());
        clips.clear();
        cache->shutdown();
    }

    ConnectionManager manager;
    std::unique_ptr<engine::cache::CacheSystem> cache;
    engine::timeline::TimelineContainer container;
    std::vector<std::unique_ptr<engine::timeline::TimelineItem>> clips;
    QuietOwner owner;
    TimelineClipViews views{owner};
};

void BM_ViewportCopy(benchmark::State& state)
{
    const TimelineViewport live(-100000, 377818, 500, 250, false, 150, 0, true, 0, 1.0, 0);
    for (auto _ : state) {
        TimelineViewport copy = live;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_ViewportCopy);

void BM_ClipViewsRead(benchmark::State& state)
{
    Deck deck(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int64_t sum = 0;
        for (const ClipView* view : deck.views.beginAccess(false))
            sum += view->timelineStart() + view->timelineLength() + view->row();
        deck.views.endAccess(false, false, false);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ClipViewsRead)->Arg(4)->Arg(32);

void BM_ClipViewsRefresh(benchmark::State& state)
{
    Deck deck(static_cast<int>(state.range(0)));
    for (auto _ : state)
        deck.views.refresh(false);
}
BENCHMARK(BM_ClipViewsRefresh)->Arg(4)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_ControllerIdleTick(benchmark::State& state)
{
    static int argc = 1;
    static char name[] = "timeline_view_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    TimelineViewport live(-100000, 377818, 500, 250, false, 150, 0, true, 0, 1.0, 0);
    sw::application::TimelineController controller(nullptr, &live, nullptr, nullptr);
    for (auto _ : state)
        controller.animationTimerFired();
}
BENCHMARK(BM_ControllerIdleTick);

} // namespace
