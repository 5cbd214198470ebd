// The start routine of KestroApplication: from the configuration package to the shown workspace.
#include "app/AppQmlTypes.h"
#include "app/ConfigDeployer.h"
#include "app/InitialSetup.h"
#include "app/KestroApplication.h"
#include "app/MainWindow.h"
#include "app/RegistryGearLookup.h"
#include "app/SplashScreen.h"
#include "controllers/devices/ControllerManager.h"
#include "controllers/mapping/LightAnimationPlayer.h"
#include "controls/AccelerationHelper.h"
#include "controls/KestroOverview.h"
#include "deck/DeckQmlTypes.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "library/BrowserQmlTypes.h"
#include "library/Library.h"
#include "mixer/MixerQmlTypes.h"
#include "mixer/MixerSignalModel.h"
#include "mixer/VstPluginCatalogue.h"
#include "os/file/AppLocations.h"
#include "os/file/ApplicationPaths.h"
#include "os/file/LogFile.h"
#include "os/file/Settings.h"
#include "skin/IconImageProvider.h"
#include "skin/Theme.h"
#include "skin/ThemeImageProvider.h"
#include "workspace/GearFactory.h"
#include "workspace/GearModel.h"
#include "workspace/SourceGearRegistry.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceView.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPixmap>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QResource>
#include <QScreen>
#include <QThread>

#include <cstdio>

namespace
{

constexpr int kSplashMinimumMs = 2000;
constexpr int kSplashPollMs = 100;

// True when an OpenGL context can be made and draws in hardware. A software rasteriser (llvmpipe, softpipe) counts as
// none: the widget's framebuffer then stays blank under a virtual display, while the software scene graph draws.
bool hardwareOpenGl(QString* renderer)
{
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return false;
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    *renderer = QString::fromLatin1(text != nullptr ? text : "");
    context.doneCurrent();
    return !renderer->contains(QLatin1String("llvmpipe"), Qt::CaseInsensitive) &&
           !renderer->contains(QLatin1String("softpipe"), Qt::CaseInsensitive);
}

// "-noacc", or no OpenGL drawn in hardware, gives the software scene graph. Must run before the view exists.
void chooseSceneGraph(bool softwareRendering)
{
    QString renderer;
    if (softwareRendering) {
        log_message("", "Graphics: software scene graph (-noacc)");
    } else if (!hardwareOpenGl(&renderer)) {
        log_message("", "Graphics: no hardware OpenGL (%s): software scene graph",
                    renderer.isEmpty() ? "no context" : renderer.toUtf8().constData());
    } else {
        log_message("", "Graphics: OpenGL on %s", renderer.toUtf8().constData());
        return;
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace

void KestroApplication::applyInitialSetupChoices()
{
    const QString group = QStringLiteral("appconfiguration");
    app::setup::removeNumberedKeys(group, QStringLiteral("default_audio_"));
    app::setup::removeNumberedKeys(group, QStringLiteral("default_control_"));
    os::file::Settings settings;
    settings.setValue(QStringLiteral("appconfiguration/default_audio_0"),
                      settings.value(QStringLiteral("initial_setup/selected_audio_device")).toString());
    settings.setValue(QStringLiteral("appconfiguration/default_control_0"),
                      settings.value(QStringLiteral("initial_setup/selected_control_device")).toString());
}

void KestroApplication::showStage(const QString& stage, bool processPending)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    log_message("", "Start: %s (%lld ms)", stage.toUtf8().constData(), static_cast<long long>(now - startedAt_));
    if (splash_ != nullptr)
        splash_->showMessage(stage, Qt::AlignHCenter | Qt::AlignBottom, Qt::white);
    if (processPending)
        processEvents();
}

bool KestroApplication::start(bool softwareRendering)
{
    startedAt_ = QDateTime::currentMSecsSinceEpoch();
    ConfigDeployer* deployer = ConfigDeployer::instance();
    deployer->checkForUpdate();

    // The UI resource file: without it nothing can be shown.
    const QString resources = os::file::resourceFolder() + QStringLiteral("KestroResources.rcc");
    if (!QFileInfo::exists(resources) || !QResource::registerResource(resources)) {
        const QByteArray text = resources.toUtf8();
        log_message("", "The user-interface resource file %s is missing or unreadable", text.constData());
        std::fprintf(stderr, "Kestro cannot start: the user-interface resource file %s is missing or unreadable\n",
                     text.constData());
        return false;
    }
    // The per-user copy of the configuration package; a missing one is reported by the deployment.
    QResource::registerResource(os::file::dataLocation() + QStringLiteral("/KestroConfigResources.rcc"));
    const bool deployed = deployer->deploy();

    os::file::Settings settings;
    const QString splashPath = settings
                                   .value(QStringLiteral("appconfiguration/splash_screen"),
                                          QStringLiteral(":/data/materials/textures/skin/splashscreen.png"))
                                   .toString();
    SplashScreen splash{QPixmap(splashPath)};
    splash.setWindowFlags(splash.windowFlags() | Qt::WindowStaysOnTopHint);
    splash.show();
    splash_ = &splash;

    showStage(QStringLiteral("Loading effects"), true);
    FxFactoryRegistry::instance()->addStandardFactories();

    showStage(QStringLiteral("Initializing database"), false);
    openDatabase();

    showStage(QStringLiteral("Loading UI"), true);
    startLibrary();
    chooseSceneGraph(softwareRendering);
    // The view comes before the gear factory here: the factory makes the gears in the view's root context.
    view_ = new WorkspaceView();
    QQmlEngine* qml = view_->engine();
    gearFactory_ = new GearFactory(qml->rootContext());
    qml->addImageProvider(QStringLiteral("theme"), new sw::application::ThemeImageProvider());
    qml->addImageProvider(QStringLiteral("icons"), new sw::application::IconImageProvider());
    addBrowserImageProviders(*qml, *gearFactory_);
    // The maker's folder is the parent of the per-user data folder.
    const QString data = QDir::toNativeSeparators(os::file::dataLocation());
    ApplicationPaths::instance()->setVendorDataFolder(
        String(data.left(data.lastIndexOf(QDir::separator())).toUtf8().constData()));
    app::registerApplicationQmlTypes();
    Theme* theme = Theme::instance();
    theme->setName(QStringLiteral("default"));
    theme->setBaseUrl(QStringLiteral("qrc:/data/themes/") + theme->name() + QLatin1Char('/'));
    QQmlContext* context = qml->rootContext();
    context->setContextProperty(QStringLiteral("theme"), theme);
    context->setContextProperty(QStringLiteral("library"), library_);
    context->setContextProperty(QStringLiteral("gearModel"), gearFactory_->model());
    context->setContextProperty(QStringLiteral("kestroApplication"), this);
    overviewGears_ = new RegistryGearLookup(*SourceGearRegistry::instance());
    sw::application::KestroOverview::setDefaultGearLookup(overviewGears_);

    mainWindow_ = new MainWindow(view_, false);
    mainWindow_->windowManager()->setGearFactory(gearFactory_);
    installDeckMakers(*gearFactory_, *mainWindow_->windowManager()->windowCache());
    installMixerMakers(*gearFactory_, *mainWindow_->windowManager()->windowCache());
    installEffectsMakers(*gearFactory_, *mainWindow_->windowManager()->windowCache());
    installBrowserMakers(*gearFactory_, *mainWindow_->windowManager()->windowCache());
    // Mixer channel lists made from QML find the window manager here.
    MixerSignalModel::setDefaultWindowManager(mainWindow_->windowManager());
    // Events processed from here on may carry actions of the top bar: they wait until the workspace stands.
    mainWindow_->holdActions();
    sw::application::AccelerationHelper::instance()->setWidget(mainWindow_);
    // The controllers present now, and those plugged in from here on.
    os::hid::ControllerManager::instance()->start();
    os::mapping::LightAnimationPlayer::instance();
    connectServices();
    const bool maximised = settings.value(QStringLiteral("mainwindow/ismaximized"), true).toBool();
    if (settings.contains(QStringLiteral("mainwindow/geometry")))
        mainWindow_->restoreGeometry(settings.value(QStringLiteral("mainwindow/geometry")).toByteArray());
    const QSize storedSize = settings.value(QStringLiteral("mainwindow/size")).toSize();

    showStage(QStringLiteral("Preparing gear"), true);
    WindowManager* windows = mainWindow_->windowManager();
    windows->refillWindowCache();
    if (maximised) {
        // Without a window manager (a bare X server) full screen does not resize the window: it covers the screen.
        if (QScreen* screen = mainWindow_->screen())
            mainWindow_->setGeometry(screen->geometry());
        mainWindow_->showFullScreen();
    } else {
        windows->setSceneSize(storedSize);
        if (storedSize.isValid())
            mainWindow_->resize(storedSize);
        mainWindow_->show();
    }

    showStage(QStringLiteral("Loading layout"), true);
    // Waits until no change of the controller list is in progress.
    os::hid::ControllerManager::instance()->lockDevices();
    os::hid::ControllerManager::instance()->unlockDevices();
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < kSplashMinimumMs) {
        processEvents();
        QThread::msleep(kSplashPollMs);
    }

    // The VST plug-in list, with what a load marker left by an ended run says, before any unit may load a plug-in.
    VstPluginCatalogue::shared()->load();
    // A full-screen window's layout is placed on the screen it covers, not on the stored size of the normal window.
    finishStart(deployed, maximised ? view_->size() : storedSize);
    splash_ = nullptr;
    mainWindow_->releaseHeldActions();
    showStage(QStringLiteral("started"), false);
    VstPluginCatalogue::shared()->rescan(); // the plug-in scan runs once the window shows
    return true;
}

void KestroApplication::connectServices()
{
    WindowManager* windows = mainWindow_->windowManager();
    connect(this, &QCoreApplication::aboutToQuit, this, &KestroApplication::prepareForShutdown);
    connect(windows, &WindowManager::refreshGearMenu, gearFactory_, &GearFactory::refreshGearData);
    connect(windows, &WindowManager::refreshGearMenu, mainWindow_, &MainWindow::reloadGearMenu);
    connect(library_, &Library::analyzerFinished, windows,
            [windows] { windows->closeModalDialogShowing(MainWindow::kAnalysisProgressUrl); });
    connect(library_, &Library::analysisReady, mainWindow_, &MainWindow::updateAnalyzerProgress);
    connect(library_, &Library::fileScanned, mainWindow_, &MainWindow::updateScanProgress);
    connect(library_, &Library::scanFinished, mainWindow_, &MainWindow::scanFinished);
    connect(library_, &Library::scanFailed, mainWindow_, &MainWindow::showScanFailure);
    connect(library_, &Library::writeRefused, mainWindow_, &MainWindow::showLibraryWriteRefusal);
    connect(library_, &Library::scanNotice, mainWindow_, &MainWindow::showScanNotice);
}

void KestroApplication::finishStart(bool deployed, const QSize& storedSize)
{
    os::file::Settings settings;
    if (deployed && settings.value(QStringLiteral("initial_setup/initial_setup_complete"), false).toBool()) {
        applyInitialSetupChoices();
        showStage(QStringLiteral("last layout"), false);
        mainWindow_->restoreLastLayout(storedSize);
        splash_->finish(mainWindow_);
        if (!databaseFailure_.isEmpty())
            mainWindow_->windowManager()->showModalDialog(
                QStringLiteral("qrc:/data/components/dialogs/CancelActionDialog.qml"), databaseFailure_);
        return;
    }
    splash_->finish(mainWindow_);
    if (!deployed) {
        WindowManager* windows = mainWindow_->windowManager();
        windows->showModalDialog(QStringLiteral("qrc:/data/components/dialogs/BrokenInstallation.qml"));
        if (QQuickItem* dialog = windows->modalDialog()) {
            dialog->setProperty("confirmQuestion", QStringLiteral("Broken Kestro installation!"));
            dialog->setProperty("logPath",
                                QDir::toNativeSeparators(os::file::dataLocation() + QStringLiteral("/LogFile.txt")));
        }
        return;
    }
    showStage(QStringLiteral("first-run setup"), false);
    mainWindow_->handleAction(QStringLiteral("ACTION_INITIAL_SETUP"), QStringLiteral("INITIATED_FROM_STARTUP"));
}
