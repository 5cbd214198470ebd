// kestro_deck_demo: the main window on the supplied "Two decks" layout with real deck gears and windows and the real
// mixer between them; a generated track (clicks at 128 BPM over tones) is loaded onto deck 1, which plays with the
// tempo and pitch caption on at the view's reset zoom, with a cue, four hot cues and a loop set. A fake sound card
// pulls the mixer's "Master" in real time (the layout routes the decks into the mixer), so the mixer's meters move.
// Runs on the xcb platform when a display is there; draws with the software scene graph; a screenshot judges the deck
// as a DJ sees it.
//
//   kestro_deck_demo [--size WxH]
//
// With KESTRO_DEMO_BEAT_TRACK=1 in the environment the track is a kick, snare and hi-hat pattern at 128 BPM instead (a
// waveform picture shows it). With KESTRO_DEMO_OVERVIEW=1 the routing overview opens over the workspace once the deck
// plays. With KESTRO_DEMO_SYNC=P (a pitch in percent) deck 1 plays a click track at 126 BPM at pitch P as the sync
// master and deck 2 plays a click track at 120 BPM and presses SYNC once both tempi are known (5.14: 132.48 BPM, which
// a 120 BPM track reaches only with a +-16 % range; 45: beyond +-50 %, refused).
#include "../deck/timeline/BeatTrack.h"
#include "../engine/timeline/TimelineTestSupport.h"
#include "DemoHome.h"
#include "app/AppQmlTypes.h"
#include "app/MainWindow.h"
#include "deck/DeckQmlTypes.h"
#include "deck/PlayerGear.h"
#include "deck/PlayerWindow.h"
#include "deck/timeline/Timeline.h"
#include "engine/ConnectionManager.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "mixer/MixerGear.h"
#include "mixer/MixerModel.h"
#include "mixer/MixerQmlTypes.h"
#include "os/file/AppLocations.h"
#include "support/AudioFixtures.h"
#include "support/UiSetup.h"
#include "workspace/GearFactory.h"
#include "workspace/GearModel.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace
{

const QString kTwoDecksId = QStringLiteral("{00000000-0000-0000-0000-000000000001}");

PlayerWindow* deckWindowOf(WindowManager& windows, int typeIndex)
{
    for (KavelWindow* window : windows.windows()) {
        auto* deck = dynamic_cast<PlayerWindow*>(window);
        if (deck != nullptr && deck->gear() != nullptr && deck->gear()->typeIndex() == typeIndex)
            return deck;
    }
    return nullptr;
}

PlayerWindow* firstDeckWindow(WindowManager& windows)
{
    return deckWindowOf(windows, 0);
}

// The tempo the analysis found for the deck's first clip (0 while none is known).
double clipTempo(PlayerGear& deck)
{
    ::DoubleBufferedList<engine::timeline::TimelineItem*>::Reader reader(deck.timelineContainer()->items());
    return reader.list().empty() || !reader.list().front()->isReady() ? 0.0 : reader.list().front()->bpm();
}

MixerGear* mixerGear(WindowManager& windows)
{
    for (KavelWindow* window : windows.windows()) {
        if (auto* gearWindow = dynamic_cast<GearWindow*>(window)) {
            if (auto* mixer = qobject_cast<MixerGear*>(gearWindow->gear()))
                return mixer;
        }
    }
    return nullptr;
}

// The sound card's input: mixes what is connected to it.
class CardInput : public engine::DataReadAbs
{
  public:
    int process(float* buffer, int bytes) noexcept override { return read(buffer, bytes); }
};

} // namespace

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    const bool beatTrack = qEnvironmentVariableIntValue("KESTRO_DEMO_BEAT_TRACK") == 1;
    QTemporaryDir home;
    if (!kestro::test::prepareDemoHome(home, "kestro_deck_demo"))
        return 1;
    QSize size(1366, 768);
    if (const int status = kestro::test::startUiTool("kestro_deck_demo", &size); status != 0)
        return status;
    app::registerApplicationQmlTypes();

    const QString layouts = os::file::dataLocation() + QStringLiteral("/layouts/");
    QDir().mkpath(layouts);
    if (!QFile::copy(QStringLiteral(KESTRO_SOURCE_DIR "/data/config/layouts/DefaultLayout0001.lof"),
                     layouts + QStringLiteral("DefaultLayout0001.lof"))) {
        std::fprintf(stderr, "kestro_deck_demo: cannot copy the supplied layout\n");
        return 1;
    }
    QSettings settings;
    settings.setValue(QStringLiteral("windowmanager/selectedlayout_type"), 0);
    settings.setValue(QStringLiteral("windowmanager/selectedlayout_id"), kTwoDecksId);

    const std::string track = home.filePath(QStringLiteral("clicks-128.wav")).toStdString();
    kestro::test::AudioSpec spec;
    const std::vector<float> signal =
        beatTrack ? kestro::test::beatTrackSignal(60 * 44100) : kestro::test::musicSignal(60 * 44100, spec);
    if (!kestro::test::writeAudio(track, signal, spec)) {
        std::fprintf(stderr, "kestro_deck_demo: cannot write the track\n");
        return 1;
    }

    auto* view = new WorkspaceView();
    kestro::test::setUpApplicationEngine(*view->engine());
    GearFactory factory(view->engine()->rootContext());
    view->engine()->rootContext()->setContextProperty(QStringLiteral("gearModel"), factory.model());
    auto window = std::make_unique<MainWindow>(view, false);
    window->windowManager()->setGearFactory(&factory);
    installDeckMakers(factory, *window->windowManager()->windowCache());
    FxFactoryRegistry::instance()->addStandardFactories();
    installMixerMakers(factory, *window->windowManager()->windowCache());
    window->resize(size);
    window->move(0, 0);
    window->restoreLastLayout();
    window->show();

    PlayerWindow* deckWindow = firstDeckWindow(*window->windowManager());
    auto* deck = deckWindow != nullptr ? qobject_cast<PlayerGear*>(deckWindow->gear()) : nullptr;
    if (deck == nullptr || deckWindow->timeline() == nullptr) {
        std::fprintf(stderr, "kestro_deck_demo: the layout shows no bound deck 1\n");
        return 1;
    }
    engine::timeline::test::FakeDevice device(*deck->timelineContainer());
    MixerGear* mixer = mixerGear(*window->windowManager());
    CardInput cardInput;
    std::vector<float> cardBuffer(2 * 512);
    ConnectionManager* connections = ConnectionManager::instance();
    if (mixer != nullptr) {
        connections->registerItem(&cardInput, &cardInput, true, false, String("Demo card"), 16, 2, 2);
        connections->connect(mixer->model(), &cardInput);
    }
    // The sync case: deck 1 leads at 126 BPM and the given pitch, deck 2 (120 BPM) syncs to it.
    const bool syncCase = qEnvironmentVariableIsSet("KESTRO_DEMO_SYNC");
    const double syncPitch = qEnvironmentVariable("KESTRO_DEMO_SYNC").toDouble() / 100.0;
    PlayerWindow* followerWindow = syncCase ? deckWindowOf(*window->windowManager(), 1) : nullptr;
    auto* follower = followerWindow != nullptr ? qobject_cast<PlayerGear*>(followerWindow->gear()) : nullptr;
    if (syncCase) {
        const std::string leading = home.filePath(QStringLiteral("clicks-126.wav")).toStdString();
        const std::string following = home.filePath(QStringLiteral("clicks-120.wav")).toStdString();
        if (follower == nullptr || !kestro::test::writeClicks(leading, 60.0, 126.0, spec) ||
            !kestro::test::writeClicks(following, 60.0, 120.0, spec)) {
            std::fprintf(stderr, "kestro_deck_demo: no deck 2, or the click tracks cannot be written\n");
            return 1;
        }
        deck->loadUrls({QUrl::fromLocalFile(QString::fromStdString(leading))});
        follower->loadUrls({QUrl::fromLocalFile(QString::fromStdString(following))});
    } else {
        deck->loadUrls({QUrl::fromLocalFile(QString::fromStdString(track))});
    }

    // The sound card: as many 512-frame periods as real time asks for.
    QElapsedTimer clock;
    clock.start();
    int64_t periods = 0;
    bool started = false;
    QTimer card;
    QObject::connect(&card, &QTimer::timeout, &app, [&] {
        const int64_t due = clock.elapsed() * 44100 / 1000 / 512;
        for (; periods < due; ++periods) {
            if (mixer == nullptr) {
                device.period();
                continue;
            }
            cardInput.setPosition((periods + 1) * 512);
            cardInput.read(cardBuffer.data(), static_cast<int>(cardBuffer.size() * sizeof(float)));
        }
        if (syncCase) {
            if (!started && !deck->isEmpty() && !follower->isEmpty() && clipTempo(*deck) > 0.0 &&
                clipTempo(*follower) > 0.0) {
                started = true;
                deck->setPitch(syncPitch);
                deckWindow->handleAction(QStringLiteral("ACTION_PLAY"), true);
                followerWindow->handleAction(QStringLiteral("ACTION_PLAY"), true);
                deckWindow->handleAction(QStringLiteral("ACTION_MASTER"), true);
                QTimer::singleShot(1000, followerWindow, [followerWindow] {
                    followerWindow->handleAction(QStringLiteral("ACTION_SYNC"), true);
                });
            }
            return;
        }
        if (!started && !deck->isEmpty()) {
            started = true;
            deckWindow->handleAction(QStringLiteral("ACTION_PITCHBPMOVERLAY"), true);
            deckWindow->timeline()->zoomResetClicked();
            // What a DJ sets: a two-bar loop from bar 6 with the cue at its start and hot cues 1 to 4 inside it.
            engine::timeline::TimelineContainer& timeline = *deck->timelineContainer();
            const int64_t beat = 44100 * 60 / 128;
            timeline.setCue(1, 24 * beat);
            for (int i = 0; i < 4; ++i)
                timeline.setHotcue(1, i, (25 + 2 * i) * beat);
            timeline.setLoopIn(24 * beat);
            timeline.setLoopOut(32 * beat);
            timeline.setLoopEnabled(true);
            deckWindow->handleAction(QStringLiteral("ACTION_PLAY"), true);
            if (qEnvironmentVariableIntValue("KESTRO_DEMO_OVERVIEW") == 1)
                window->handleAction(QStringLiteral("ACTION_TOGGLE_OVERVIEW"), QVariant());
        }
    });
    card.start(5);
    const int status = QApplication::exec();
    if (mixer != nullptr)
        connections->unregisterItem(&cardInput);
    window.reset();
    return status;
}
