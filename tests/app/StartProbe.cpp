// Runs the program's main routine and, once the start routine has returned, prints what it built as tab-separated
// lines on standard output, then quits as a user who confirmed the question would. For the start tests.
//
//   context <name> set|null        the root context's properties
//   provider <name>                each image provider of the view's engine
//   type <name> created|missing|uncreatable: <reason>
//   theme <name> <base URL>
//   window <full screen 0|1> <visible 0|1> <width> <height>
//   screen <width> <height>
//   scene <width> <height>         the window manager's scene
//   dialog <title> / dialog-origin <text>   the modal dialog, when one is open
//   setting <key> <value>          the settings the tests look at
//
// KESTRO_PROBE_STAY=1 keeps the program running (for screenshots). KESTRO_PROBE_CHOOSE_OUTPUT=<text> finishes an open
// setup dialog with the first listed output whose name contains the text, as the Finish button does, and then prints
// "chosen <name>" and the report again (after "after-setup"). KESTRO_PROBE_ACTION=<id> then sends that action, without a
// value, to the main window's dispatcher (with KESTRO_PROBE_STAY, to photograph the window or dialog it opens).
// KESTRO_PROBE_CONTROLLERS=1 prints "controllers running|stopped" (the device manager's thread) and binds a button in
// the mapping "default" of the device "Probe Ctrl", which the shut-down has to save.
#include "app/KestroApplication.h"
#include "app/MainRoutine.h"
#include "app/MainWindow.h"
#include "controllers/devices/ControllerManager.h"
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/MappingManager.h"
#include "skin/Theme.h"
#include "workspace/KavelWindow.h"
#include "workspace/Layout.h"
#include "workspace/WindowManager.h"

#include <QAbstractItemModel>
#include <QMetaObject>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

// The toolkit's software scene graph and font database keep their textures, images and configuration until the
// process ends; the leak checker of the sanitizer build is told so for the program run here.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libQt6Gui.so\nleak:libQt6Quick.so\nleak:libfontconfig.so\n";
}

namespace
{

// The names the start routine registers, in its order.
const char* const kTypes[] = {
    "BindingTable", "KestroTriangle", "KestroKnob", "KestroMidiPoly", "KestroVolume", "KestroInputArea",
    "KestroSlider", "KestroVUMeter", "KestroCrossoverCurveWidget", "Timeline", "TimelineOverview",
    "PreviewPlayerBackend", "CursorArea", "EffectsModel", "UiEffectModel", "MixerModel", "MixerEffect",
    "MixerEffectParameter", "MixerEffectParameterProperty", "MixerEqEffect", "MixerSignalModel",
    "MixerCrossfaderEffect", "MixerVolumeGainEffect", "MixerHeadphonesEffect", "MixerFrequencyMixEffect",
    "MixerCrossfaderSignalSelectionModel", "TrackDropArea", "EqEffect", "PhaserEffect", "CompressorEffect",
    "KestroOverview", "TreeBrowser", "KestroMouseEventAbsorber", "ActionsEnums", "OutputExternalListModel",
    "OutputInternalListModel", "DeviceListModel", "MappingListModel", "ControlLayerModel", "ControlRangeListModel",
    "ControlModifierListModel", "BindInTableModel", "MidiLearnState", "OutputDeviceSettingsTableModel",
    "LibraryTableBrowser", "TrackTableModel", "LibraryFileSystemModel", "QFileSystemModel", "BrowserTreeItemModel",
    "BrowserGear", "CurrentAssignmentCommandItem", "CurrentAssignmentModel", "Collection", "CollectionModel",
    "QStandardItemModel", "LibraryTrackModel", "LibraryTrack", "Gear"};

const char* const kContextProperties[] = {"theme",           "library",         "gearModel",    "kestroApplication",
                                          "midiActivityModel", "layoutModel",    "ixoLayoutModel", "windowManager",
                                          "playerColors",    "applicationVersion", "mainWindow"};

const char* const kProviders[] = {"theme", "icons", "layouticons", "geariconprovider", "coverimages",
                                  "previewwaveform"};

void line(const QString& text)
{
    std::printf("%s\n", text.toUtf8().constData());
}

QString typeState(QQmlEngine& engine, const QString& name)
{
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import IXO 1.0\n%1 {}\n").arg(name).toUtf8(), QUrl());
    std::unique_ptr<QObject> object(component.isReady() ? component.create() : nullptr);
    if (object != nullptr)
        return QStringLiteral("created");
    const QString errors = component.errorString();
    if (errors.contains(QLatin1String("is not a type")))
        return QStringLiteral("missing");
    // "<url>:2 <reason>": the reason follows the line number.
    QString reason = component.errors().isEmpty() ? errors : component.errors().first().description();
    return QStringLiteral("uncreatable: ") + reason.trimmed();
}

void report(KestroApplication& application)
{
    MainWindow* window = KestroApplication::mainWindow();
    QQmlEngine* engine = KestroApplication::engine();
    QQmlContext* context = engine->rootContext();
    for (const char* name : kContextProperties) {
        const QVariant value = context->contextProperty(QString::fromLatin1(name));
        const bool set = value.isValid() && !(value.canConvert<QObject*>() && value.value<QObject*>() == nullptr &&
                                              value.metaType().flags().testFlag(QMetaType::PointerToQObject));
        line(QStringLiteral("context\t%1\t%2").arg(QLatin1String(name), set ? "set" : "null"));
    }
    for (const char* name : kProviders)
        if (engine->imageProvider(QString::fromLatin1(name)) != nullptr)
            line(QStringLiteral("provider\t%1").arg(QLatin1String(name)));
    for (const char* name : kTypes)
        line(QStringLiteral("type\t%1\t%2").arg(QLatin1String(name), typeState(*engine, QString::fromLatin1(name))));
    if (context->contextProperty(QStringLiteral("theme")).value<QObject*>() == Theme::instance())
        line(QStringLiteral("theme\t%1\t%2").arg(Theme::instance()->name(), Theme::instance()->baseUrl()));
    line(QStringLiteral("window\t%1\t%2\t%3\t%4")
             .arg(window->isFullScreen() ? 1 : 0)
             .arg(window->isVisible() ? 1 : 0)
             .arg(window->width())
             .arg(window->height()));
    if (QScreen* screen = window->screen())
        line(QStringLiteral("screen\t%1\t%2").arg(screen->geometry().width()).arg(screen->geometry().height()));
    WindowManager* windows = KestroApplication::windowManager();
    line(QStringLiteral("scene\t%1\t%2").arg(windows->sceneItem()->width()).arg(windows->sceneItem()->height()));
    qreal rightmost = 0; // the left edge of the window furthest to the right
    for (const KavelWindow* gear : windows->windows())
        rightmost = std::max(rightmost, gear->x());
    line(QStringLiteral("rightmost-window\t%1").arg(qRound(rightmost)));
    if (QQuickItem* dialog = windows->modalDialog(); dialog != nullptr && dialog->isVisible()) {
        const QString question = dialog->property("confirmQuestion").toString();
        line(QStringLiteral("dialog\t%1").arg(question.isEmpty() ? dialog->property("title").toString() : question));
        line(QStringLiteral("dialog-origin\t%1").arg(dialog->property("dialogInitiatedFrom").toString()));
    }
    QSettings settings;
    QStringList keys = settings.allKeys();
    keys.sort();
    for (const QString& key : keys)
        if (key.startsWith(QLatin1String("appconfiguration/default_")) || key.startsWith(QLatin1String("initial_setup/")))
            line(QStringLiteral("setting\t%1\t%2").arg(key, settings.value(key).toString()));
    line(QStringLiteral("setting\tlibrarySearchFields\t%1")
             .arg(settings.value(QStringLiteral("librarySearchFields")).toStringList().join(QLatin1Char(','))));
    Layout* layout = windows->currentLayout();
    line(QStringLiteral("layout\t%1").arg(layout != nullptr ? layout->name() : QString()));
    std::fflush(stdout);
    Q_UNUSED(application);
}

void touchControllers()
{
    os::hid::ControllerManager* manager = os::hid::ControllerManager::existingInstance();
    const bool running = manager != nullptr && manager->waitForPasses(1, 5000);
    line(QStringLiteral("controllers\t%1").arg(running ? "running" : "stopped"));
    os::mapping::MidiButton part;
    part.action = os::mapping::actionFromName(String("ACTION_PLAY"));
    part.buttonType = os::mapping::MidiButton::PUSH;
    part.downDown = {9, 1, 36, 127, 0};
    os::mapping::MappingManager::instance()
        ->getMapping(String("Probe Ctrl"), String("default"))
        ->setControl(os::mapping::Control(part, true), 1, 0);
}

// Finishes the open setup dialog with the first output whose name contains `part`; false when there is none.
bool finishSetup(const QString& part)
{
    QQuickItem* dialog = KestroApplication::windowManager()->modalDialog();
    auto* outputs = dialog != nullptr ? dialog->property("audioModel").value<QAbstractItemModel*>() : nullptr;
    if (outputs == nullptr)
        return false;
    const int nameRole = outputs->roleNames().key("name");
    for (int row = 0; row < outputs->rowCount(); ++row) {
        const QString name = outputs->index(row, 0).data(nameRole).toString();
        if (!name.contains(part))
            continue;
        line(QStringLiteral("chosen\t%1").arg(name));
        QVariantMap choice;
        choice.insert(QStringLiteral("audioDevice"), name);
        choice.insert(QStringLiteral("controlDevice"), QString());
        choice.insert(QStringLiteral("overwriteLayoutSettings"), true);
        choice.insert(QStringLiteral("dialogInitiatedFrom"), dialog->property("dialogInitiatedFrom"));
        KestroApplication::mainWindow()->handleAction(QStringLiteral("ACTION_INITIAL_SETUP_FINISHED"), choice);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    return app::runMainRoutine(argc, argv, [](KestroApplication& application) {
        report(application);
        if (qEnvironmentVariableIntValue("KESTRO_PROBE_CONTROLLERS") == 1)
            touchControllers();
        const QString choose = qEnvironmentVariable("KESTRO_PROBE_CHOOSE_OUTPUT");
        if (!choose.isEmpty() && finishSetup(choose)) {
            line(QStringLiteral("after-setup"));
            report(application);
        }
        // Once the window has taken its final size on the screen, as a user's click would come.
        const QString action = qEnvironmentVariable("KESTRO_PROBE_ACTION");
        if (!action.isEmpty())
            QTimer::singleShot(1500, KestroApplication::mainWindow(),
                               [action] { KestroApplication::mainWindow()->handleAction(action, QVariant()); });
        if (qEnvironmentVariableIntValue("KESTRO_PROBE_STAY") == 1)
            return;
        // Quit as a user who confirmed the question would, once the loop runs.
        QTimer::singleShot(0, KestroApplication::mainWindow(), [] { KestroApplication::mainWindow()->confirmQuit(); });
    });
}
