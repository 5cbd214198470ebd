// kestro_controller_demo: the main window with a deck driven by a virtual MIDI controller ("Kestro Test Ctrl", with
// a shift button that switches its layer). The deck's controller window is open with the controller connected and
// chosen; the controller plays its play button and its shift, and the top bar's activity popup opens over them
// ("PLAY", and the layer switch in red). Runs on the xcb platform when a display is there; draws with the software
// scene graph; a screenshot judges the controller window and the popup as a DJ sees them.
//
//   kestro_controller_demo [--size WxH]
#include "../mappingui/FakeDeviceManager.h"
#include "DemoGear.h"
#include "DemoHome.h"
#include "TestGearWindow.h"
#include "app/MainWindow.h"
#include "controllers/devices/ControllerDevice.h"
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/ControllerFileNames.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/Mapping.h"
#include "controllers/mapping/MappingManager.h"
#include "mappingui/DeviceListModel.h"
#include "platform/controllers/VirtualMidiBackend.h"
#include "support/UiSetup.h"
#include "workspace/GearFactory.h"
#include "workspace/GearOptions.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceQmlTypes.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace
{

constexpr const char* kTool = "kestro_controller_demo";
constexpr const char* kController = "Kestro Test Ctrl";
// Note 1 on channel 1 switches every control to layer 1 while held.
constexpr const char* kShiftDefinition =
    R"(<?xml version="1.0"?>
<device><hwmodin name="Shift"><modswitch type="single"><control command="9" channel="1" note="1" layer="0" )"
    R"(buttontype="push" target="ACTION_NOACTION"/></modswitch><modmap><control mask="all"/></modmap></hwmodin>)"
    R"(</device>
)";

// A deck gear whose options list the demo's controller.
class ControlledDeck : public Gear
{
  public:
    ControlledDeck(int typeIndex, GearFactory* factory, os::hid::HidManagerIf* devices,
                   os::mapping::MappingManager* mappings)
        : Gear(typeIndex, factory)
        , devices_(devices)
        , mappings_(mappings)
    {}
    ~ControlledDeck() override
    {
        // Off the gear first: setting the options reads the old ones.
        GearOptions* options = this->options();
        setOptions(nullptr);
        delete options;
    }
    [[nodiscard]] GearType gearType() const override { return GEARTYPE_PLAYER; }
    void initialize() override
    {
        setOptions(new GearOptions(nullptr, nullptr, nullptr, settingsGroupName(), nullptr,
                                   os::mapping::MAPSUBMAP_PLAYER, typeIndex(), uuid(), nullptr, nullptr,
                                   [this](MidilearnStateCallbackIf* learnState, os::mapping::ActionCallbackIf* actions,
                                          os::mapping::LearningStatusCallbackIf* learningStatus, int section,
                                          int index) -> DeviceListModelIf* {
                                       return new DeviceListModel(nullptr, learnState, actions, learningStatus,
                                                                  section, index, devices_, mappings_);
                                   }));
    }
    void onMidiLearnButton(QString) override {}
    void onMidiLearnButtonCancel(QString) override {}
    void onMidiLearnButtonClear(QString) override {}

  private:
    os::hid::HidManagerIf* devices_;
    os::mapping::MappingManager* mappings_;
};

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QTemporaryDir home;
    if (!kestro::test::prepareDemoHome(home, kTool))
        return 1;
    QSize size(1366, 768);
    if (const int status = kestro::test::startUiTool(kTool, &size); status != 0)
        return status;
    workspace::registerQmlTypes();

    // The controller: its shift in the device definition, its play button in the mapping.
    const QString data = home.filePath(QStringLiteral("controllers"));
    QDir().mkpath(data + QStringLiteral("/devices"));
    QDir().mkpath(data + QStringLiteral("/mappings"));
    const String definition = os::mapping::filenames::fileName(String(kController), String("default"),
                                                               os::mapping::filenames::kDeviceSuffix);
    if (!writeFile(data + QStringLiteral("/devices/") + QString::fromUtf8(definition.c_str()), kShiftDefinition)) {
        std::fprintf(stderr, "%s: cannot write the device definition\n", kTool);
        return 1;
    }
    os::mapping::MappingManager mappings(String(data.toUtf8().constData()));
    os::mapping::MidiButton play;
    play.action = os::mapping::ACTION_PLAY;
    play.buttonType = os::mapping::MidiButton::PUSH;
    play.downDown = {9, 1, 36, 127, 0};
    mappings.getMapping(String(kController), String("default"))
        ->setControl(os::mapping::Control(play, true), os::mapping::MAPSUBMAP_PLAYER, 0);

    platform::controllers::VirtualMidiBackend midi;
    const std::string input = midi.addInput(kController);
    midi.addOutput(kController);
    os::hid::ControllerDevice device(false, &midi, nullptr, &mappings);
    device.setPath(String(kController));
    device.setProductName(String(kController));
    device.setPortIdentity(input);
    kestro::test::FakeDeviceManager devices;
    devices.add(&device, false);

    auto* view = new WorkspaceView();
    kestro::test::setUpApplicationEngine(*view->engine());
    GearFactory factory(nullptr);
    factory.setGearMaker(GEARTYPE_PLAYER, [&](int typeIndex, GearFactory* owner, QQmlContext*) {
        return new ControlledDeck(typeIndex, owner, &devices, &mappings);
    });
    auto window = std::make_unique<MainWindow>(view, false);
    window->resize(size);
    window->move(0, 0);
    WindowManager& windowManager = *window->windowManager();
    windowManager.setGearFactory(&factory);
    kestro::test::addTestWindowMakers(*windowManager.windowCache());
    LayoutItem item;
    GearWindow* deck = kestro::test::placeDeck(windowManager, factory, item, QRectF(0.03, 0.08, 0.5, 0.55), kTool);
    if (deck == nullptr)
        return 1;
    deck->gear()->options()->loadControllerSelection();
    window->show();

    // The controller window, then the controller's play button and shift, then the activity popup.
    QTimer::singleShot(200, deck, [deck] { deck->handleAction(QStringLiteral("ACTION_CONTROL"), QVariant()); });
    QTimer::singleShot(400, window.get(), [&midi, input] {
        midi.deliver(input, {0x90, 36, 127});
        midi.deliver(input, {0x90, 36, 0});
        midi.deliver(input, {0x90, 1, 127});
        midi.deliver(input, {0x90, 36, 127});
        midi.deliver(input, {0x90, 36, 0});
        midi.deliver(input, {0x90, 1, 0});
    });
    QTimer::singleShot(900, window.get(), [&window] {
        QQuickItem* topBar = window->topBarItem();
        auto* popup = topBar != nullptr ? topBar->findChild<QQuickItem*>(QStringLiteral("midiActivityPopup")) : nullptr;
        auto* led = topBar != nullptr ? topBar->findChild<QQuickItem*>(QStringLiteral("midiLed")) : nullptr;
        if (popup == nullptr || led == nullptr ||
            !QMetaObject::invokeMethod(topBar, "openMenu", Q_ARG(QVariant, QVariant::fromValue(popup)),
                                       Q_ARG(QVariant, QVariant::fromValue(led))))
            std::fprintf(stderr, "%s: the top bar's activity popup did not open\n", kTool);
    });
    const int status = QApplication::exec();
    window.reset();
    return status;
}
