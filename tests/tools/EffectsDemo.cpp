// kestro_effects_demo: the main window on the supplied "Two decks" layout with real decks and mixer and an effects unit
// added from the gear menu's action. Deck 1 plays a generated track (clicks at 128 BPM over tones) and feeds the
// unit, which holds "Delay" (on, its values set from the panel so the engine labels them) and "SweepingFilter" (off,
// low-pass) and feeds the mixer; the unit's window takes deck 1's colour and its add-effects window is open beside it.
// A fake sound card pulls the mixer's "Master" in real time. Runs on the xcb platform when a display is there;
// draws with the software scene graph; a screenshot shows the unit as a DJ sees it.
//
//   kestro_effects_demo [--size WxH]
#include "../engine/timeline/TimelineTestSupport.h"
#include "DemoHome.h"
#include "app/AppQmlTypes.h"
#include "app/MainWindow.h"
#include "deck/DeckQmlTypes.h"
#include "deck/PlayerGear.h"
#include "deck/PlayerWindow.h"
#include "engine/ConnectionManager.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "engine/timeline/TimelineContainer.h"
#include "mixer/EffectsGear.h"
#include "mixer/EffectsModel.h"
#include "mixer/EffectsWindow.h"
#include "mixer/MixerGear.h"
#include "mixer/MixerModel.h"
#include "mixer/MixerQmlTypes.h"
#include "mixer/VstPluginCatalogue.h"
#include "os/file/AppLocations.h"
#include "support/AudioFixtures.h"
#include "support/UiSetup.h"
#include "workspace/GearFactory.h"
#include "workspace/GearModel.h"
#include "workspace/UtilityWindow.h"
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

template <typename GearT> GearT* gearOf(WindowManager& windows, int typeIndex = 0)
{
    for (KavelWindow* window : windows.windows()) {
        if (auto* gearWindow = dynamic_cast<GearWindow*>(window)) {
            auto* gear = qobject_cast<GearT*>(gearWindow->gear());
            if (gear != nullptr && gear->typeIndex() == typeIndex)
                return gear;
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

// A value written as the panel writes it, so that the engine labels it.
void setFromPanel(MixerEffect* effect, const char* parameter, const QVariant& value)
{
    if (MixerEffectParameter* found = effect->getParameterByName(QString::fromLatin1(parameter)))
        found->setGlobalPropertyValue(0, value, true);
}

} // namespace

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QTemporaryDir home;
    if (!kestro::test::prepareDemoHome(home, "kestro_effects_demo"))
        return 1;
    QSize size(1366, 768);
    if (const int status = kestro::test::startUiTool("kestro_effects_demo", &size); status != 0)
        return status;
    app::registerApplicationQmlTypes();

    const QString layouts = os::file::dataLocation() + QStringLiteral("/layouts/");
    QDir().mkpath(layouts);
    if (!QFile::copy(QStringLiteral(KESTRO_SOURCE_DIR "/data/config/layouts/DefaultLayout0001.lof"),
                     layouts + QStringLiteral("DefaultLayout0001.lof"))) {
        std::fprintf(stderr, "kestro_effects_demo: cannot copy the supplied layout\n");
        return 1;
    }
    QSettings settings;
    settings.setValue(QStringLiteral("windowmanager/selectedlayout_type"), 0);
    settings.setValue(QStringLiteral("windowmanager/selectedlayout_id"), kTwoDecksId);

    const std::string track = home.filePath(QStringLiteral("clicks-128.wav")).toStdString();
    kestro::test::AudioSpec spec;
    if (!kestro::test::writeAudio(track, kestro::test::musicSignal(60 * 44100, spec), spec)) {
        std::fprintf(stderr, "kestro_effects_demo: cannot write the track\n");
        return 1;
    }

    auto* view = new WorkspaceView();
    kestro::test::setUpApplicationEngine(*view->engine());
    GearFactory factory(view->engine()->rootContext());
    view->engine()->rootContext()->setContextProperty(QStringLiteral("gearModel"), factory.model());
    auto window = std::make_unique<MainWindow>(view, false);
    WindowManager& windows = *window->windowManager();
    windows.setGearFactory(&factory);
    FxFactoryRegistry::instance()->addStandardFactories();
    // The VST plug-ins of this system (VST_PATH, else the usual folders), scanned by the scanner of the build.
    VstPluginCatalogue::shared()->setScannerPath(QStringLiteral(KESTRO_VST_SCAN));
    VstPluginCatalogue::shared()->load();
    VstPluginCatalogue::shared()->rescan();
    installDeckMakers(factory, *windows.windowCache());
    installMixerMakers(factory, *windows.windowCache());
    installEffectsMakers(factory, *windows.windowCache());
    window->resize(size);
    window->move(0, 0);
    window->restoreLastLayout();
    window->show();
    window->handleAction(QStringLiteral("ACTION_REQUEST_GEAR"), static_cast<int>(GEARTYPE_EFFECTS));

    auto* deck = gearOf<PlayerGear>(windows);
    auto* mixer = gearOf<MixerGear>(windows);
    auto* unit = gearOf<EffectsGear>(windows);
    auto* unitWindow = unit != nullptr ? qobject_cast<EffectsWindow*>(unit->window()) : nullptr;
    if (deck == nullptr || unitWindow == nullptr) {
        std::fprintf(stderr, "kestro_effects_demo: no deck 1 or no effects unit\n");
        return 1;
    }

    // Deck 1 feeds the unit (a source goes to one mixing node: the deck leaves the mixer), the unit feeds the mixer,
    // and the card plays the mixer.
    ConnectionManager* connections = ConnectionManager::instance();
    EffectsModel* chain = unit->effectsModel();
    CardInput cardInput;
    std::vector<float> cardBuffer(2 * 512);
    connections->registerItem(&cardInput, &cardInput, true, false, String("Demo card"), 16, 2, 2);
    if (mixer != nullptr) {
        connections->connect(mixer->model(), &cardInput);
        connections->connect(chain, mixer->model());
    } else {
        connections->connect(chain, &cardInput);
    }

    unitWindow->setSubcomponents({QStringLiteral("Delay"), QStringLiteral("SweepingFilter")});
    if (MixerEffect* delay = chain->getEffect(QStringLiteral("Delay"))) {
        delay->setBypass(false);
        setFromPanel(delay, "Amount", 0.35);
        setFromPanel(delay, "FB", 0.4);
        setFromPanel(delay, "Length", 0.5);
    }
    if (MixerEffect* filter = chain->getEffect(QStringLiteral("SweepingFilter")))
        setFromPanel(filter, "Cutoff", 0.6);
    unitWindow->setContentWidth(560);
    unitWindow->setContentHeight(250);
    unitWindow->moveTo(QPointF(30, 430));
    unitWindow->handleAction(QStringLiteral("ACTION_ADDEFFECTS"), true);
    if (UtilityWindow* picker = windows.utilityWindow(unitWindow, QStringLiteral("ACTION_ADDEFFECTS"))) {
        windows.bringToFront(unitWindow);
        windows.bringToFront(picker);
        picker->moveTo(QPointF(602, 392));
    }
    deck->loadUrls({QUrl::fromLocalFile(QString::fromStdString(track))});

    // The sound card: as many 512-frame periods as real time asks for.
    QElapsedTimer clock;
    clock.start();
    int64_t periods = 0;
    bool started = false;
    QTimer card;
    QObject::connect(&card, &QTimer::timeout, &app, [&] {
        const int64_t due = clock.elapsed() * 44100 / 1000 / 512;
        for (; periods < due; ++periods) {
            cardInput.setPosition((periods + 1) * 512);
            cardInput.read(cardBuffer.data(), static_cast<int>(cardBuffer.size() * sizeof(float)));
        }
        if (!started && !deck->isEmpty()) {
            started = true;
            // Once the layout's routing stands.
            connections->connect(&deck->timelineContainer()->plainFace(), chain);
            if (auto* deckWindow = qobject_cast<PlayerWindow*>(deck->window()))
                deckWindow->handleAction(QStringLiteral("ACTION_PLAY"), true);
        }
    });
    card.start(5);
    const int status = QApplication::exec();
    connections->unregisterItem(&cardInput);
    window.reset();
    return status;
}
