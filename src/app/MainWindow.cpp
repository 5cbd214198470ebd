/*
 * Stacks three QML layers (main, overview, top bar) in the window manager's scene and keeps them
 * sized to the window. State flows to the top bar as properties, and its actions come back through
 * a queued signal. Progress and failures of the library are written into whichever modal dialog
 * the window manager shows, or open one. The constructor makes the window manager before the
 * layers, and the destructor clears the layer pointers before it deletes the manager, so the
 * methods between may use the manager unchecked. Closing is refused until confirmQuit() has run.
 */
#include "app/MainWindow.h"

#include "app/ConfigDeployer.h"
#include "controllers/mapping/MappingManager.h"
#include "library/CoverArtImageProvider.h"
#include "mappingui/MidiActivityListModel.h"
#include "os/file/AppLocations.h"
#include "os/file/LogFile.h"
#include "os/file/Settings.h"
#include "skin/ComponentCache.h"
#include "workspace/GearIconProvider.h"
#include "workspace/GearOptions.h"
#include "workspace/Layout.h"
#include "workspace/LayoutIconProvider.h"
#include "workspace/LayoutModel.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceView.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTimer>

#include <algorithm>
#include <random>
#include <utility>

namespace
{

// KestroApplication reads and writes the same key in start() and prepareForShutdown(), so a change
// here must be made there too.
const QString kSizeKey = QStringLiteral("mainwindow/size");
// One minute, the time that must have passed before testTimer() switches the layout.
constexpr double kTestTimerPeriodMs = 60000.0;
constexpr int kMappingSaveIntervalMs = 2000;

// The engine takes ownership of `provider`, and removing a name deletes the provider held under
// it. Pass a newly made object and keep no pointer to it.
void addImageProvider(QQmlEngine* engine, const QString& name, QQmlImageProviderBase* provider)
{
    // The engine keeps the first provider of a name: a stale one from an earlier window goes.
    if (engine->imageProvider(name) != nullptr)
        engine->removeImageProvider(name);
    engine->addImageProvider(name, provider);
}

// `signature` must be in Qt's normalized form, without spaces, as in
// "actionPerformed(QString,QVariant)"; otherwise the lookup fails. A null object counts as having
// no signal, so a layer that failed to load needs no check of its own.
bool hasSignal(const QObject* object, const char* signature)
{
    return object != nullptr && object->metaObject()->indexOfSignal(signature) >= 0;
}

} // namespace

const QUrl MainWindow::kMainUrl(QStringLiteral("qrc:/data/components/workspace/Main.qml"));
const QUrl MainWindow::kOverviewUrl(QStringLiteral("qrc:/data/components/workspace/Overview.qml"));
const QUrl MainWindow::kTopBarUrl(QStringLiteral("qrc:/data/components/workspace/TopBar.qml"));
const QUrl MainWindow::kConfirmQuitUrl(QStringLiteral("qrc:/data/components/dialogs/ConfirmQuit.qml"));

// The order counts: context properties and image providers are in place before the layers whose
// QML may use them, and `view` must not be null, since its engine is used at once.
MainWindow::MainWindow(WorkspaceView* view, bool openGlViewport, QWidget* parent)
    : QMainWindow(parent)
    , view_(view)
    , referenceTime_(HighResolutionTimestamp::now())
{
    // The scene graph picks its own backend; an OpenGL viewport has no meaning for a Quick view.
    Q_UNUSED(openGlViewport);
    QQmlEngine* engine = view_->engine();
    QQmlContext* context = engine->rootContext();
    activityModel_ = new MidiActivityListModel(this);
    context->setContextProperty(QStringLiteral("midiActivityModel"), activityModel_);
    // Every gear's controller activity lights the top bar's flag and enters the list.
    GearOptions::setActivitySink([this](const os::mapping::MidiLayeredActionMessage& message) {
        setTopBarProperty(QStringLiteral("midiActivity"), true);
        insertMidiActivity(message);
    });
    // Mappings changed by learning or editing reach their files within 2 s.
    auto* saveTimer = new QTimer(this);
    connect(saveTimer, &QTimer::timeout, this, [] {
        // Asks for an existing manager, so the timer does not make one just to find nothing to
        // save. Changes after the last tick are left to the manager's shutdown in the main
        // routine.
        if (os::mapping::MappingManager* mappings = os::mapping::MappingManager::existingInstance())
            mappings->saveChanged();
    });
    saveTimer->start(kMappingSaveIntervalMs);

    // Made before the layers, because createLayer() hangs each one on this manager's scene item.
    windowManager_ = new WindowManager(engine, this, this);
    // A damaged supplied layout file is written again from the configuration package.
    windowManager_->setSuppliedLayoutsFolder(ConfigDeployer::deliveredFolder("layouts"));

    addImageProvider(engine, QStringLiteral("layouticons"), new LayoutIconProvider(windowManager_));
    context->setContextProperty(QStringLiteral("layoutModel"), windowManager_->layoutModel(1));
    context->setContextProperty(QStringLiteral("ixoLayoutModel"), windowManager_->layoutModel(0));
    context->setContextProperty(QStringLiteral("windowManager"), windowManager_);
    context->setContextProperty(QStringLiteral("playerColors"), WindowManager::playerColors());
    // Read once, so the version must be set on the application before the window is made; the main
    // routine does so ahead of start().
    context->setContextProperty(QStringLiteral("applicationVersion"), QCoreApplication::applicationVersion());
    addImageProvider(engine, QStringLiteral("geariconprovider"), new GearIconProvider());
    addImageProvider(engine, QStringLiteral("coverimages"), new sw::application::CoverArtImageProvider());

    view_->setAttribute(Qt::WA_MouseTracking);
    view_->setResizeMode(QQuickWidget::SizeRootObjectToView);
    view_->setWindowManager(windowManager_);
    setWindowTitle(QStringLiteral("Kestro"));

    mainItem_ = createLayer(kMainUrl);

    overviewItem_ = createLayer(kOverviewUrl);
    // The overview is optional: when its QML fails, the window works on without it. Its z of 999
    // lies just below the top bar's 1000, which keeps the bar on top while the overview is shown.
    if (overviewItem_ != nullptr) {
        overviewItem_->setZ(999);
        overviewItem_->setVisible(false);
        windowManager_->setOverview(overviewItem_->findChild<QObject*>(QStringLiteral("overviewObject")));
    }

    topBarItem_ = createLayer(kTopBarUrl);
    if (topBarItem_ != nullptr) {
        topBarItem_->setZ(1000);
        // The signal is declared in QML and has no C++ member pointer, hence the string-based
        // connect. It is queued so that the handler runs after the emitting QML code has returned,
        // as an action may change the scene that code belongs to.
        if (hasSignal(topBarItem_, "actionPerformed(QString,QVariant)"))
            connect(topBarItem_, SIGNAL(actionPerformed(QString, QVariant)), this,
                    SLOT(handleAction(QString, QVariant)), Qt::QueuedConnection);
    }

    if (hasSignal(mainItem_, "backgroundClicked()")) {
        connect(mainItem_, SIGNAL(backgroundClicked()), windowManager_, SLOT(resetMenuRules()));
        connect(mainItem_, SIGNAL(backgroundClicked()), windowManager_, SLOT(hideContextMenus()));
    }

    // The top bar shows the shown layout's name, its kind and the lock.
    connect(windowManager_, &WindowManager::layoutSwitched, this, [this] { updateLayoutInfo(); });
    // The switch's own signal comes before the new layout is the current one.
    connect(windowManager_, &WindowManager::layoutShown, this, [this] { updateLayoutInfo(); });
    connect(windowManager_, &WindowManager::layoutChanged, this, [this] { updateLayoutInfo(); });

    // Needs the layers made above: the overview's height depends on the top bar's. sizeLayers()
    // sets widths and heights only, so the overview's top edge is placed separately right after
    // it.
    sizeLayers();
    if (overviewItem_ != nullptr)
        overviewItem_->setY(topBarItem_ != nullptr ? topBarItem_->height() : 0);
    // Gives the top bar its first values, as no layout signal has arrived yet.
    updateLayoutInfo();

    // The window owns the view from here on and deletes it with itself; KestroApplication
    // therefore only clears its own pointer.
    setCentralWidget(view_);
    // A quit asked for from QML becomes a close of the window and so passes through the question
    // in closeEvent().
    connect(engine, &QQmlEngine::quit, this, &QWidget::close);
    // Set after the layers are created, so code that runs during their creation must not rely on
    // `mainWindow`.
    context->setContextProperty(QStringLiteral("mainWindow"), this);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
}

MainWindow::~MainWindow()
{
    // The sink captured this window; left in place, the next controller activity would call into a
    // deleted object.
    GearOptions::setActivitySink({});
    os::file::Settings().setValue(kSizeKey, size());
    // The scene leaves the view before the window manager takes it down with the layers on it.
    view_->setWindowManager(nullptr);
    // The layers die with the manager's scene. Cleared first, these pointers make
    // setTopBarProperty() and sizeLayers() do nothing if something calls back during the deletion.
    mainItem_ = nullptr;
    overviewItem_ = nullptr;
    topBarItem_ = nullptr;
    delete std::exchange(windowManager_, nullptr);
    // The cached components were made with this view's engine, so they go while the view still
    // exists; as a child widget it is deleted after this body.
    skin::ComponentCache::clear();
}

QQmlEngine* MainWindow::engine() const
{
    return view_->engine();
}

// Returns null when the component is missing, has errors, or has a root that is not a QQuickItem.
// Callers must cope with a missing layer.
QQuickItem* MainWindow::createLayer(const QUrl& url)
{
    QQmlEngine* engine = view_->engine();
    QQmlComponent* component = skin::ComponentCache::component(engine, url);
    if (component == nullptr)
        return nullptr;
    QObject* object = component->isError() ? nullptr : component->create(engine->rootContext());
    // Checked again after create(), which can add errors of its own to those of loading.
    if (component->isError())
        qDebug().noquote() << component->errorString();
    auto* item = qobject_cast<QQuickItem*>(object);
    if (item == nullptr) {
        // Reached with a null object when creation failed, which delete accepts, or with a root of
        // the wrong type, which would otherwise leak.
        delete object;
        return nullptr;
    }
    // This class keeps raw pointers to the layers, so the JavaScript garbage collector must not
    // take them.
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    // The scene owns its layers: they go with the window manager.
    item->setParent(windowManager_->sceneItem());
    // The QObject parent above settles the lifetime, this one the drawing: without a visual parent
    // the item would exist but not appear.
    item->setParentItem(windowManager_->sceneItem());
    return item;
}

// The overview fills what the top bar leaves. With a view 800 high and a bar of 40, it gets a
// height of 760 and, placed at y 40, ends at the lower edge. A missing bar counts as height 0.
void MainWindow::sizeLayers()
{
    const int topBarHeight = topBarItem_ != nullptr ? static_cast<int>(topBarItem_->height()) : 0;
    if (overviewItem_ != nullptr) {
        overviewItem_->setWidth(view_->width());
        overviewItem_->setHeight(view_->height() - topBarHeight);
    }
    if (topBarItem_ != nullptr)
        topBarItem_->setWidth(view_->width());
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event)
{
    QMainWindow::mouseReleaseEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The scene size is set before the windows are fitted to it; in the other order they would be
    // fitted to the old size.
    if (mainItem_ != nullptr) {
        mainItem_->setWidth(width());
        mainItem_->setHeight(height());
        windowManager_->setSceneSize(size());
        windowManager_->fitWindowsToScene();
    }
    sizeLayers();
    // Full screen can also change without toggleFullScreen(), as when start() shows the window, so
    // the flag is refreshed with each resize.
    setTopBarProperty(QStringLiteral("fullScreen"), isFullScreen());
}

// An unconfirmed close is ignored at once and the dialog asks instead. The answer comes later,
// through confirmQuit(), not as a result of this event.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (quitConfirmed_) {
        event->accept();
        return;
    }
    event->ignore();
    windowManager_->showModalDialog(kConfirmQuitUrl.toString(), QString());
}

void MainWindow::confirmQuit()
{
    windowManager_->hideContextMenus();
    // Set before the exit so that a close event still arriving is accepted instead of asking
    // again.
    quitConfirmed_ = true;
    // Ends the event loop with code 0; aboutToQuit then runs prepareForShutdown(), which deletes
    // this window. It has no effect before the loop runs, which is why the main routine keeps back
    // a signal that arrives during the start.
    QCoreApplication::exit(0);
}

QSize MainWindow::lastLayoutSize(const QSize& hint)
{
    // Both sides at -1, the default QSize, mean "no hint". A hint of 1280 by -1 is passed on
    // unchanged. If no size is stored either, the result is again -1 by -1.
    if (hint.width() == -1 && hint.height() == -1)
        return os::file::Settings().value(kSizeKey).toSize();
    return hint;
}

// The repairs are told last: their message names the layout now shown, and their dialog opens over
// the restored workspace.
void MainWindow::restoreLastLayout(const QSize& mainWindowSizeHint)
{
    windowManager_->restoreLastLayout(lastLayoutSize(mainWindowSizeHint));
    updateLayoutInfo();
    updateGearMenuLock();
    tellLayoutRepairs();
}

void MainWindow::tellLayoutRepairs()
{
    const QList<WindowManager::LayoutRepair> repairs = windowManager_->takeLayoutRepairs();
    if (repairs.isEmpty())
        return;
    QStringList lines;
    for (const WindowManager::LayoutRepair& repair : repairs) {
        // Both names go into one arg() call, which fills the places in a single pass. With two
        // chained calls, a file name containing "%2" would itself be replaced.
        lines << (repair.restored
                      ? tr("The layout file \"%1\" could not be read. It is kept as \"%2\", and the supplied layout "
                           "was restored in its place.")
                      : tr("The layout file \"%1\" could not be read. It is kept as \"%2\"."))
                     .arg(repair.fileName, repair.keptAs);
    }
    const Layout* shown = windowManager_->currentLayout();
    if (shown != nullptr)
        lines << tr("Showing \"%1\".").arg(shown->name());
    lines << tr("Layouts folder: %1")
                 .arg(QDir::toNativeSeparators(os::file::dataLocation() + QStringLiteral("/layouts")));
    // The same lines serve twice: joined by spaces as a single log entry, joined by line breaks in
    // the dialog.
    log_message("", "%s", qUtf8Printable(lines.join(QLatin1Char(' '))));
    windowManager_->showModalDialog(kLayoutRepairUrl.toString(), lines.join(QLatin1Char('\n')));
    if (QQuickItem* dialog = windowManager_->modalDialog())
        dialog->setProperty("title", tr("A layout file was damaged"));
}

void MainWindow::restoreLastLayout()
{
    restoreLastLayout(QSize(-1, -1));
}

// The menu is open only for a shown layout of type 1 that is not locked. A layout of another type
// counts as locked even when its own lock is off, and so does having no layout.
bool MainWindow::isGearMenuLocked() const
{
    const Layout* layout = windowManager_->currentLayout();
    return layout == nullptr || layout->type() != 1 || windowManager_->isLayoutLocked();
}

void MainWindow::updateGearMenuLock()
{
    setTopBarProperty(QStringLiteral("gearMenuLocked"), isGearMenuLocked());
}

// Does not touch "gearMenuLocked"; code that changes what isGearMenuLocked() depends on must call
// updateGearMenuLock() as well.
void MainWindow::updateLayoutInfo()
{
    const Layout* layout = windowManager_->currentLayout();
    setTopBarProperty(QStringLiteral("layoutName"), layout != nullptr ? layout->name() : QString());
    setTopBarProperty(QStringLiteral("userLayoutShown"), windowManager_->isUserLayoutShown());
    setTopBarProperty(QStringLiteral("layoutLocked"), windowManager_->isLayoutLocked());
}

void MainWindow::toggleFullScreen()
{
    if (windowState() == Qt::WindowFullScreen)
        showNormal();
    else
        showFullScreen();
    setAcceptDrops(true);
    setTopBarProperty(QStringLiteral("fullScreen"), isFullScreen());
}

// The name must match a property declared in the top bar's QML. For an unknown name setProperty()
// just adds a dynamic property, so a misspelling shows no error. Without a top bar the value is
// dropped.
void MainWindow::setTopBarProperty(const QString& name, const QVariant& value)
{
    if (topBarItem_ != nullptr)
        topBarItem_->setProperty(name.toUtf8().constData(), value);
}

// The count lives in the dialog, and each signal adds one whichever track it carries: 2 becomes 3.
// A property not yet there reads as 0, and signals that arrive with no dialog are not counted.
void MainWindow::updateAnalyzerProgress(LibraryTrack* /*track*/)
{
    if (QQuickItem* dialog = windowManager_->modalDialog())
        dialog->setProperty("analyzedTracks", dialog->property("analyzedTracks").toInt() + 1);
}

void MainWindow::updateScanProgress(const QUrl& /*path*/)
{
    if (QQuickItem* dialog = windowManager_->modalDialog())
        dialog->setProperty("scannedTracks", dialog->property("scannedTracks").toInt() + 1);
}

void MainWindow::showScanFailure(const QString& message)
{
    showScanOutcome("failure", message);
}

void MainWindow::showScanNotice(const QString& message)
{
    showScanOutcome("notice", message);
}

// `property` picks the dialog field, "failure" or "notice". A notice also has a later effect:
// scanFinished() leaves the dialog open while one is visible.
void MainWindow::showScanOutcome(const char* property, const QString& message)
{
    QQuickItem* dialog = windowManager_->modalDialog();
    // A dialog the user closed (hid) is no place to tell it: the scan dialog opens anew.
    if (dialog == nullptr || !dialog->isVisible()) {
        windowManager_->showModalDialog(kScanProgressUrl.toString());
        // Fetched again, since the earlier pointer was null or belonged to the hidden dialog.
        dialog = windowManager_->modalDialog();
    }
    // Another dialog the user opened meanwhile stays; the message is in the log.
    if (dialog != nullptr && dialog->objectName() == QLatin1String("libraryScanProgress"))
        dialog->setProperty(property, message);
}

void MainWindow::scanFinished()
{
    // A visible scan dialog with a notice stays until the user closes it; otherwise the end of the
    // scan would remove the text before it could be read.
    const QQuickItem* dialog = windowManager_->modalDialog();
    if (dialog != nullptr && dialog->isVisible() && dialog->objectName() == QLatin1String("libraryScanProgress") &&
        !dialog->property("notice").toString().isEmpty())
        return;
    windowManager_->closeModalDialogShowing(kScanProgressUrl);
}

// There are three cases: with no visible dialog the message opens one, a refusal dialog already
// showing takes it in, and behind any other dialog it waits until that one closes.
void MainWindow::showLibraryWriteRefusal(const QString& message)
{
    static const QString kCancelActionUrl = QStringLiteral("qrc:/data/components/dialogs/CancelActionDialog.qml");
    // Marks the dialog as a refusal. The URL would not do, because finishStart() shows a database
    // failure with the same QML file.
    static const char* const kRefusalProperty = "libraryWriteRefusal";
    QQuickItem* open = windowManager_->modalDialog();
    if (open != nullptr && open->isVisible()) {
        // One of ours already shows: the new message joins it.
        if (open->property(kRefusalProperty).toBool()) {
            open->setProperty("infoText", open->property("infoText").toString() + QStringLiteral("\n\n") + message);
            return;
        }
        // Read before the append, so only the first waiting message makes the connection below. If
        // A, B and A arrive behind another dialog, the list holds A and B, there is one
        // connection, and one dialog later shows both.
        const bool first = waitingWriteRefusals_.isEmpty();
        if (!waitingWriteRefusals_.contains(message))
            waitingWriteRefusals_.append(message);
        if (!first)
            return;
        // Queued: the dialog that closes is still inside its own handler.
        connect(
            windowManager_, &WindowManager::modalDialogClosed, this,
            [this] {
                // The list is emptied before the call below. If yet another dialog is open by
                // then, the joined text becomes the first waiting message again and sets up a new
                // connection.
                const QStringList waiting = std::exchange(waitingWriteRefusals_, {});
                // Drops every connection from this signal to this window, so another slot of the
                // window connected to modalDialogClosed would be lost too.
                disconnect(windowManager_, &WindowManager::modalDialogClosed, this, nullptr);
                // A second close queued before the disconnect can still arrive here; it finds the
                // list empty and shows nothing.
                if (!waiting.isEmpty())
                    showLibraryWriteRefusal(waiting.join(QStringLiteral("\n\n")));
            },
            Qt::QueuedConnection);
        return;
    }
    windowManager_->showModalDialog(kCancelActionUrl);
    if (QQuickItem* dialog = windowManager_->modalDialog()) {
        dialog->setProperty("infoText", message);
        dialog->setProperty("cancelButtonText", QStringLiteral("OK"));
        dialog->setProperty(kRefusalProperty, true);
    }
}

void MainWindow::reloadGearMenu() {}

void MainWindow::insertMidiActivity(const os::mapping::MidiLayeredActionMessage& msgP)
{
    activityModel_->insert(msgP);
}

void MainWindow::testTimer()
{
    // Measured from the window's creation or the last switch made here. With an empty layout list
    // the reference time stays, so the next call tries again at once.
    if (HighResolutionTimestamp::elapsedMilliseconds(referenceTime_, HighResolutionTimestamp::now()) <=
        kTestTimerPeriodMs)
        return;
    // The fixed seed gives the same sequence of draws in each run, so a run can be repeated.
    static std::minstd_rand generator(0);
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    const int kind = draw(generator) > 0.5 ? 0 : 1;
    const QList<Layout*> layouts = windowManager_->layouts(kind);
    if (layouts.isEmpty())
        return;
    // Scales the draw to an index: with 4 layouts, 0.8 gives 3.2 and so index 3. The cap covers a
    // draw that rounds up to 1.0, which would give 4.
    const auto index =
        std::min(static_cast<qsizetype>(static_cast<double>(layouts.size()) * draw(generator)), layouts.size() - 1);
    windowManager_->switchToLayout(layouts.at(index), kind == 1);
    referenceTime_ = HighResolutionTimestamp::now();
}

// Holds are counted, so each needs its own release: after two holds, one release leaves the count
// at 1 and the actions waiting.
void MainWindow::holdActions()
{
    ++holds_;
}

void MainWindow::releaseHeldActions()
{
    // Stops at 0, since a negative count after a surplus release would cancel out the next hold.
    holds_ = std::max(0, holds_ - 1);
    // The count is tested in each round because a dispatched action may itself hold again; the
    // rest then stays queued. Each action leaves the list before it runs, so a nested release
    // cannot run it twice, and they run in list order.
    while (holds_ == 0 && !heldActions_.isEmpty()) {
        const HeldAction action = heldActions_.takeFirst();
        dispatch(action.id, action.value);
    }
}
