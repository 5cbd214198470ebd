// A deck's main road in figures: how long a track chosen in the browser takes to become playable on a deck (the clip
// built on the creator thread, placed, decoded where it starts), how long a deck takes to be cleared and refilled
// with three tracks, and what a controller's jog move and pitch move cost on the device thread.
#include "Figures.h"
#include "GuiWait.h"
#include "TimelineBenchSupport.h"
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/WheelMode.h"
#include "deck/PlayerGear.h"
#include "deck/TimelineItemCreatorThread.h"
#include "engine/ConnectionManager.h"
#include "workspace/SourceGearRegistry.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;
using engine::timeline::TimelineItem;

using kestro::bench::millisecondsSince;
using kestro::bench::waitFor;

// The reader lives until the function returns, so the size is taken while the list is still held
// for reading.
size_t clipCount(engine::timeline::TimelineContainer& deck)
{
    ::DoubleBufferedList<TimelineItem*>::Reader reader(deck.items());
    return reader.list().size();
}

// Gives null for an empty deck, so a caller must test the result before using it, as the wait in
// main does.
TimelineItem* firstClip(engine::timeline::TimelineContainer& deck)
{
    ::DoubleBufferedList<TimelineItem*>::Reader reader(deck.items());
    return reader.list().empty() ? nullptr : reader.list().front();
}

// Builds a finished relative move by feeding the control two messages that differ only in their
// fourth number: 64 first, then 64 + steps. The jog move (steps 2) goes from 64 to 66, the pitch
// move (steps 1) from 64 to 65. The other four numbers equal those of the msb template, which has
// -1 in the changing place.
os::mapping::Control relative(int action, int steps)
{
    os::mapping::MidiControlChange part;
    part.action = action;
    part.msb = {11, 1, 8, -1, 0};
    part.wheelMode = os::mapping::WHEELMODE_3F41;
    part.steps = 1;
    part.ticks = 1;
    os::mapping::Control control(part, false);
    control.process({11, 1, 8, 64, 0});
    control.process({11, 1, 8, 64 + steps, 0});
    control.setControllerName(String("Bench Controller"));
    return control;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    ConnectionManager manager;
    std::unique_ptr<engine::cache::CacheSystem> cache = kestro::bench::makeQuietCache();
    SourceGearRegistry registry;

    constexpr int64_t kFiveMinutes = 5 * 60 * 44100;
    constexpr int kRuns = 5;
    std::vector<QUrl> tracks;
    // Run r loads track 3r, then refills with 3r + 1 to 3r + 3, so the last run (r = 4) reaches
    // index 15 and 16 tracks are needed. The last refill track of one run is the first track of
    // the next.
    for (int i = 0; i < 3 * kRuns + 1; ++i)
        tracks.push_back(QUrl::fromLocalFile(QString::fromStdString(kestro::bench::writeTrack(dir, i, kFiveMinutes))));

    // Holds plain pointers to objects declared earlier in main, which therefore outlive every gear
    // built from it.
    PlayerGear::Services services;
    services.connections = &manager;
    services.cache = cache.get();
    services.registry = &registry;

    std::vector<double> playable;
    std::vector<double> refill;
    for (int run = 0; run < kRuns; ++run) {
        // A new gear for each run, so each load starts on a deck that has been given no tracks.
        PlayerGear gear(run, nullptr, nullptr, nullptr, services);
        engine::timeline::TimelineContainer& deck = *gear.timelineContainer();
        const auto start = Clock::now();
        gear.loadUrls({tracks[static_cast<size_t>(3 * run)]});
        // Playable means all of this at once: the gear is not empty, a first clip exists, it is in
        // playing mode and its reader holds position 0. The null test has to come before the calls
        // on the clip.
        if (!waitFor([&] {
                TimelineItem* clip = firstClip(deck);
                return !gear.isEmpty() && clip != nullptr && clip->playMode() == TimelineItem::kPlaying &&
                       clip->playReaderHolds(0);
            })) {
            std::fprintf(stderr, "the track never became playable\n");
            return 1;
        }
        playable.push_back(millisecondsSince(start));

        // Started before the clear, so the figure covers both emptying the deck and building the
        // three clips.
        const auto again = Clock::now();
        gear.clearTimeline();
        gear.loadUrls({tracks[static_cast<size_t>(3 * run + 1)], tracks[static_cast<size_t>(3 * run + 2)],
                       tracks[static_cast<size_t>(3 * run + 3)]});
        // The deck still holds one clip from the first load, so a count of 3 cannot be met before
        // the refill has begun. The creator thread must also have stopped.
        if (!waitFor([&] { return clipCount(deck) == 3 && !gear.creatorThread()->isRunning(); })) {
            std::fprintf(stderr, "the deck was not refilled\n");
            return 1;
        }
        refill.push_back(millisecondsSince(again));
    }

    // Nothing is loaded here, so the moves are timed on a gear without a track.
    PlayerGear gear(90, nullptr, nullptr, nullptr, services);
    std::vector<double> jog;
    std::vector<double> pitch;
    const os::mapping::Control jogMove = relative(os::mapping::ACTION_SCRATCHWHEEL, 2);
    const os::mapping::Control pitchMove = relative(os::mapping::ACTION_PITCH, 1);
    // Only this thread touches the two vectors while it runs; main reads them after the join.
    std::thread device([&] {
        for (int i = 0; i < 20000; ++i) {
            auto start = Clock::now();
            gear.handleAction(jogMove);
            // The elapsed time is computed before push_back runs, so growth of the vector is not
            // counted.
            jog.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
            start = Clock::now();
            gear.handleAction(pitchMove);
            pitch.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        }
    });
    device.join();
    // The join blocked the main thread's event loop, so events posted to it during the moves are
    // handled only now.
    QCoreApplication::processEvents();

    const kestro::bench::Figures load = kestro::bench::figuresOf(playable);
    const kestro::bench::Figures three = kestro::bench::figuresOf(refill);
    const kestro::bench::Figures jogFigures = kestro::bench::figuresOf(jog);
    const kestro::bench::Figures pitchFigures = kestro::bench::figuresOf(pitch);
    std::printf("%-44s %10s %10s %10s\n", "", "median", "p99", "max");
    std::printf("%-44s %10.1f %10.1f %10.1f\n", "5-min track loaded to playable (ms)", load.median, load.p99, load.max);
    std::printf("%-44s %10.1f %10.1f %10.1f\n", "clear and refill with three tracks (ms)", three.median, three.p99,
                three.max);
    std::printf("%-44s %10.2f %10.2f %10.2f\n", "controller jog move, device thread (us)", jogFigures.median,
                jogFigures.p99, jogFigures.max);
    std::printf("%-44s %10.2f %10.2f %10.2f\n", "controller pitch move, device thread (us)", pitchFigures.median,
                pitchFigures.p99, pitchFigures.max);
    cache->shutdown();
    return 0;
}
