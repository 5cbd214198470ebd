// The main window: what it publishes, its layers and their sizes, quitting, restoring the last layout, the progress
// slots, full screen, the test timer, the destructor, and the dispatcher's holding of actions.
#include "MainWindowFixture.h"

#include "mappingui/MidiActivityListModel.h"
#include "os/file/AppLocations.h"
#include "skin/ComponentCache.h"
#include "support/DebugCapture.h"
#include "workspace/Layout.h"
#include "workspace/LayoutModel.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceView.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{

using kestro::test::DebugCapture;
using kestro::test::MainWindowTest;

// These two ids are shared by the layout tests. writeLayout() stores the first with true as its
// last argument, which makes a user layout, and the second with false, which makes a supplied one.
// Neither ends in "f}", and the restore test relies on that to tell its missing layout apart.
const QString kUserLayout = QStringLiteral("{6f1c1a52-8a57-4d0e-9d5b-0b1e5c4a7a01}");
const QString kDefaultLayout = QStringLiteral("{0b7f0b6e-3b9e-4c55-a0d1-7c7d2f3b9e02}");
// Serves two purposes: the progress test counts on its track properties, and the scan and refusal
// tests open it as a dialog of another kind that must be left alone.
const QUrl kProgressDialog(QStringLiteral("qrc:/test/ProgressDialog.qml"));

// Gives null both for a name that was never published and for a value that is no QObject, so
// comparing the result with a live object checks both at once.
QObject* contextObject(QQmlEngine* engine, const char* name)
{
    return engine->rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject*>();
}

// Runs the event loop until something ends it; 99 when nothing does within 5 s.
int runEventLoop(const std::function<void()>& first)
{
    // A zero timer queues the first step until exec() is running. A quit or exit() made before the
    // loop starts would have no effect.
    QTimer::singleShot(0, first);
    // A loop that nothing ends would hang the whole test run. 99 differs from the 0 of a confirmed
    // quit, so a comparison with 0 fails instead.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(99); });
    return QApplication::exec();
}

TEST_F(MainWindowTest, PublishesItsContextPropertiesAndImageProviders)
{
    createWindow();
    QQmlEngine* engine = window->engine();
    ASSERT_EQ(engine, window->view()->engine());
    QQmlContext* context = engine->rootContext();
    EXPECT_EQ(contextObject(engine, "mainWindow"), window.get());
    EXPECT_EQ(contextObject(engine, "windowManager"), window->windowManager());
    EXPECT_EQ(contextObject(engine, "layoutModel"), manager().layoutModel(1));
    EXPECT_EQ(contextObject(engine, "ixoLayoutModel"), manager().layoutModel(0));
    // If both models were null, or one and the same, the two comparisons above could still pass;
    // this check rules that out.
    EXPECT_NE(manager().layoutModel(1), manager().layoutModel(0));
    EXPECT_EQ(context->contextProperty(QStringLiteral("playerColors")).toStringList(), WindowManager::playerColors());
    EXPECT_EQ(context->contextProperty(QStringLiteral("applicationVersion")).toString(),
              QCoreApplication::applicationVersion());
    // The controller activity list.
    const QVariant activity = context->contextProperty(QStringLiteral("midiActivityModel"));
    // Three steps tell the possible failures apart: an invalid variant means the name is not
    // published, a null pointer means it is published without an object, and the last comparison
    // catches the wrong object.
    EXPECT_TRUE(activity.isValid());
    EXPECT_NE(activity.value<QObject*>(), nullptr);
    EXPECT_EQ(activity.value<QObject*>(), static_cast<QObject*>(window->activityModel()));

    EXPECT_NE(engine->imageProvider(QStringLiteral("layouticons")), nullptr);
    EXPECT_NE(engine->imageProvider(QStringLiteral("geariconprovider")), nullptr);
    EXPECT_TRUE(window->view()->hasMouseTracking());
    EXPECT_EQ(window->view()->parentWidget(), window.get());
    EXPECT_EQ(window->centralWidget(), window->view());
    // As a QObject child, the window manager is deleted along with the window; the destructor test
    // at the end of the file relies on this.
    EXPECT_EQ(window->windowManager()->parent(), window.get());
}

// "mainWindow" comes last: a binding on it sees every other property of the window already published.
TEST_F(MainWindowTest, PublishesTheMainWindowAfterEverythingElse)
{
    // Set before the window is made, because the watcher below compares the published
    // applicationVersion with exactly this text.
    QCoreApplication::setApplicationVersion(QStringLiteral("VERSION: test"));
    std::unique_ptr<QObject> watcher;
    // The callback gets the view while the window is being made, so the watcher is in place when
    // mainWindow arrives. Each non-null value adds one to arrivals and records whether the other
    // names are already set. One arrival with othersBefore true therefore means a single
    // publication, made after the rest.
    createWindow(false, [&watcher](WorkspaceView& view) {
        QQmlComponent component(view.engine());
        component.setData("import QtQml\n"
                          "QtObject {\n"
                          "  property var window: mainWindow\n"
                          "  property int arrivals: 0\n"
                          "  property bool othersBefore: false\n"
                          "  onWindowChanged: if (window) { arrivals += 1; othersBefore = layoutModel !== null\n"
                          "    && ixoLayoutModel !== null && windowManager !== null && playerColors.length === 16\n"
                          "    && applicationVersion === \"VERSION: test\" && midiActivityModel !== null }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/test/Watcher.qml")));
        // create() hands ownership to the caller, and the object outlives the component, which
        // ends with the callback. The unique_ptr outside the lambda keeps it for the checks.
        watcher.reset(component.create());
        ASSERT_NE(watcher, nullptr) << component.errorString().toStdString();
    });
    EXPECT_EQ(watcher->property("arrivals").toInt(), 1);
    EXPECT_TRUE(watcher->property("othersBefore").toBool());
    // The watcher belongs to the window's engine, so it is deleted while that engine still exists.
    // The application version is process-wide and is cleared so that later tests don't see this
    // one.
    watcher.reset();
    QCoreApplication::setApplicationVersion(QString());
}

// A layer whose component is broken or makes no item is left out: its error is logged and the window works
// without it.
TEST_F(MainWindowTest, MissingLayersAreLoggedAndLeftOut)
{
    // Swaps a single URL for another and passes the others through unchanged. This way one layer
    // can be made to fail while the window itself keeps asking for its usual URLs.
    class Redirect : public QQmlAbstractUrlInterceptor
    {
      public:
        QUrl from;
        QUrl to;
        QUrl intercept(const QUrl& url, DataType) override { return url == from ? to : url; }
    };
    const QUrl broken(QStringLiteral("qrc:/test/Broken.qml"));
    const QUrl notAnItem(QStringLiteral("qrc:/test/NotAnItem.qml"));
    struct Case
    {
        const char* what;
        QUrl layer;
        QUrl replacement;
        // Tells whether a line naming Broken.qml is expected. A component of the wrong kind loads
        // without an error of that name, so its cases expect none, yet the layer must be left out
        // all the same.
        bool logged;
    };
    const Case cases[] = {
        {"broken ground", MainWindow::kMainUrl, broken, true},
        {"broken overview", MainWindow::kOverviewUrl, broken, true},
        {"broken top bar", MainWindow::kTopBarUrl, broken, true},
        {"ground of the wrong kind", MainWindow::kMainUrl, notAnItem, false},
        {"overview of the wrong kind", MainWindow::kOverviewUrl, notAnItem, false},
        {"top bar of the wrong kind", MainWindow::kTopBarUrl, notAnItem, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The engine keeps only a pointer to the interceptor and does not own it. The redirect is
        // therefore declared before the window is made, and the window is reset at the end of the
        // pass, before the redirect goes out of scope.
        Redirect redirect;
        redirect.from = c.layer;
        redirect.to = c.replacement;
        // Capturing has to start before createWindow(), since the errors come up while the layers
        // load.
        DebugCapture debug;
        createWindow(false, [&redirect](WorkspaceView& view) { view.engine()->addUrlInterceptor(&redirect); });
        const QStringList lines = DebugCapture::lines();
        EXPECT_EQ(
            std::any_of(lines.begin(), lines.end(), [](const QString& line) { return line.contains("Broken.qml"); }),
            c.logged)
            << lines.join(QLatin1Char('\n')).toStdString();
        // In each case exactly one of the three flags is true. The comparisons below then check
        // both directions: the replaced layer is null and the other two are present. With a broken
        // top bar, for example, mainItem() and overviewItem() must still exist.
        const bool ground = c.layer == MainWindow::kMainUrl;
        const bool overview = c.layer == MainWindow::kOverviewUrl;
        const bool topBar = c.layer == MainWindow::kTopBarUrl;
        EXPECT_EQ(window->mainItem() == nullptr, ground);
        EXPECT_EQ(window->overviewItem() == nullptr, overview);
        EXPECT_EQ(window->topBarItem() == nullptr, topBar);
        EXPECT_EQ(manager().overview() == nullptr, overview);

        // Everything that reaches the layers still runs.
        window->resize(1000, 600);
        settle();
        EXPECT_EQ(manager().sceneWidth(), 1000);
        // In the two top bar cases there is no item to set this on, and the call must simply
        // return.
        window->setTopBarProperty(QStringLiteral("gearMenuLocked"), true);
        window->restoreLastLayout();
        window->handleAction(QStringLiteral("ACTION_TOGGLE_OVERVIEW"), {});
        // The toggle turns the overview on only when its layer exists; without it the state has to
        // stay off.
        EXPECT_EQ(manager().isOverviewOn(), !overview);
        window->handleAction(QStringLiteral("ACTION_TOGGLE_FULLSCREEN"), {});
        EXPECT_TRUE(window->isFullScreen());
        EXPECT_FALSE(window->close());
        window.reset();
    }
}

TEST_F(MainWindowTest, FramesTheWorkspaceWithThreeLayers)
{
    createWindow();
    QQuickItem* scene = manager().sceneItem();
    struct Layer
    {
        const char* what;
        QQuickItem* item;
        qreal z;
        bool visible;
    };
    // The z values fix the stacking: the ground at the bottom, the overview at 999 over it, and
    // the top bar at 1000 over both, so the bar stays reachable while the overview is shown. The
    // overview starts hidden.
    const Layer layers[] = {
        {"ground", window->mainItem(), 0, true},
        {"overview", window->overviewItem(), 999, false},
        {"top bar", window->topBarItem(), 1000, true},
    };
    for (const Layer& layer : layers) {
        SCOPED_TRACE(layer.what);
        ASSERT_NE(layer.item, nullptr);
        EXPECT_EQ(layer.item->parentItem(), scene);
        EXPECT_EQ(layer.item->z(), layer.z);
        EXPECT_EQ(layer.item->isVisible(), layer.visible);
    }
    // The overview's drawn graph reaches the window manager.
    ASSERT_NE(manager().overview(), nullptr);
    EXPECT_EQ(manager().overview()->objectName(), QStringLiteral("overviewObject"));
    EXPECT_EQ(window->topBarItem()->height(), MainWindow::kTopBarHeight);
    EXPECT_EQ(window->overviewItem()->y(), MainWindow::kTopBarHeight);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Kestro"));
}

TEST_F(MainWindowTest, ResizingSizesTheLayersAndTheScene)
{
    createWindow();
    struct Case
    {
        QSize asked;
        QSize got;
    };
    // The last two rows test the limits separately. 300 x 20 is raised in both directions, while
    // 799 x 61 has only its width raised by one and keeps its height, which is one above the
    // minimum.
    const Case cases[] = {
        {{1000, 600}, {1000, 600}},
        {{1920, 1080}, {1920, 1080}},
        // Never smaller than 800 x 60.
        {{300, 20}, {800, 60}},
        {{799, 61}, {800, 61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked.width() << "x" << c.asked.height());
        window->resize(c.asked);
        settle();
        // Stops here when the window did not take the expected size, since the layer sizes below
        // are all measured against it.
        ASSERT_EQ(window->size(), c.got);
        EXPECT_EQ(window->mainItem()->size(), QSizeF(c.got));
        EXPECT_EQ(manager().sceneWidth(), c.got.width());
        EXPECT_EQ(manager().sceneHeight(), c.got.height());
        EXPECT_EQ(manager().sceneItem()->size(), QSizeF(c.got));
        EXPECT_EQ(window->topBarItem()->width(), c.got.width());
        EXPECT_EQ(window->overviewItem()->width(), c.got.width());
        // The overview fills what the top bar leaves: its y and its height together make up the
        // window's height, while the ground lies under the bar as well and has the full size.
        EXPECT_EQ(window->overviewItem()->height(), c.got.height() - MainWindow::kTopBarHeight);
        EXPECT_EQ(window->overviewItem()->y(), MainWindow::kTopBarHeight);
    }
}

TEST_F(MainWindowTest, EveryCloseBeforeConfirmationIsRefusedAndAsksAgain)
{
    createWindow();
    // Several rounds show that neither a refused close nor a cancelled dialog counts as consent:
    // the third attempt is treated just like the first.
    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible());
        QQuickItem* dialog = manager().modalDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), QStringLiteral("confirmQuit"));
        EXPECT_TRUE(dialog->isVisible());
        // Cancel closes the dialog, and the next close asks anew.
        auto* cancel = dialog->findChild<QQuickItem*>(QStringLiteral("cancelButton"));
        click(cancel);
        // Waits for the dialog to disappear rather than checking at once, so the next round's
        // visible dialog is known to be a newly opened one.
        ASSERT_TRUE(waitUntil([dialog] { return !dialog->isVisible(); }));
    }
    EXPECT_FALSE(window->isQuitConfirmed());
    // A quit request from QML goes through the same confirmation.
    manager().closeModalDialog();
    // This is the signal that Qt.quit() in QML emits. The dialog was closed just before, so a
    // visible one can only come from this request.
    emit window->engine()->quit();
    ASSERT_NE(manager().modalDialog(), nullptr);
    EXPECT_TRUE(manager().modalDialog()->isVisible());
    EXPECT_EQ(manager().modalDialog()->objectName(), QStringLiteral("confirmQuit"));
}

TEST_F(MainWindowTest, ConfirmedQuitEndsTheLoopWithZeroAndLetsTheCloseThrough)
{
    createWindow();
    // The first close is refused and only brings up the dialog whose confirm button is clicked
    // below.
    ASSERT_FALSE(window->close());
    QQuickItem* dialog = manager().modalDialog();
    ASSERT_NE(dialog, nullptr);
    QQuickItem* quit = dialog->findChild<QQuickItem*>(QStringLiteral("confirmButton"));
    ASSERT_NE(quit, nullptr);
    // An open menu closes with the quit.
    window->topBarItem()
        ->findChild<QQuickItem*>(QStringLiteral("appMenu"))
        ->setProperty("anchor", QStringLiteral("10, 0, 90x30"));
    window->handleAction(QStringLiteral("SHOW_POPUP"),
                         QVariant::fromValue<QObject*>(topBarChild(QStringLiteral("appMenu"))));
    // One open menu must be there beforehand; otherwise the empty list after the quit would prove
    // nothing.
    ASSERT_EQ(manager().openMenus().size(), 1);

    // The click happens inside the running loop, because confirming ends that loop. A result of 0
    // shows the quit did so, and 99 would show the timeout did.
    EXPECT_EQ(runEventLoop([this, quit] { click(quit); }), 0);
    EXPECT_TRUE(window->isQuitConfirmed());
    EXPECT_TRUE(manager().openMenus().isEmpty());
    // The loop ended with the window still open; a close now goes through.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, LastLayoutSizeComesFromTheSettingsOnlyWithoutASize)
{
    struct Case
    {
        const char* what;
        QVariant stored;
        QSize hint;
        QSize expected;
    };
    // The stored size is used only when both parts of the hint are -1. With 1200 x 700 stored, a
    // hint of -1 x 500 comes back as it is, with the missing part not filled in. With nothing
    // stored, the result is the invalid QSize().
    const Case cases[] = {
        {"nothing stored", {}, {-1, -1}, QSize()},
        {"stored size", QSize(1200, 700), {-1, -1}, {1200, 700}},
        {"width only", QSize(1200, 700), {-1, 500}, {-1, 500}},
        {"height only", QSize(1200, 700), {640, -1}, {640, -1}},
        {"given size", QSize(1200, 700), {1024, 600}, {1024, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSettings settings;
        settings.remove(QStringLiteral("mainwindow/size"));
        // An invalid variant stands for no stored size. The key, removed just above, then stays
        // absent instead of keeping the previous case's value.
        if (c.stored.isValid())
            settings.setValue(QStringLiteral("mainwindow/size"), c.stored);
        EXPECT_EQ(MainWindow::lastLayoutSize(c.hint), c.expected);
    }
}

TEST_F(MainWindowTest, RestoringTheLastLayoutLocksTheGearMenuByLayoutAndLock)
{
    struct Case
    {
        const char* what;
        int kind; // -1: none stored and no layout files
        QString id;
        bool locked;
        bool gearMenuLocked;
    };
    // For layouts that exist, the gear menu is locked exactly when the layout is, whether it is a
    // user layout or a supplied one. A layout that can't be found locks it even though the stored
    // lock is off.
    const Case cases[] = {
        {"user layout", 1, kUserLayout, false, false},
        {"locked user layout", 1, kUserLayout, true, true},
        {"supplied layout", 0, kDefaultLayout, false, false},
        {"locked supplied layout", 0, kDefaultLayout, true, true},
        // Falls back to the standard default layout, which these files lack: nothing is shown.
        {"no such layout", 1, QStringLiteral("{00000000-0000-0000-0000-00000000000f}"), false, true},
        // A first start without any layout makes an unlocked "Untitled" user layout.
        {"no layouts", -1, QString(), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the group clears every key below it, so the previous case's selected layout and
        // lock don't carry over into this one.
        QSettings().remove(QStringLiteral("windowmanager"));
        if (c.kind >= 0) {
            writeLayout(kUserLayout, QStringLiteral("Mine"), true);
            writeLayout(kDefaultLayout, QStringLiteral("Two decks"), false);
            selectLayout(c.kind, c.id, c.locked);
        }
        createWindow();
        // Starts from the opposite of the expected value, so a restoreLastLayout() that leaves the
        // property untouched fails in every case. The unlocked user layout, for example, starts
        // with true and must end with false.
        topBar().setProperty("gearMenuLocked", !c.gearMenuLocked);
        window->restoreLastLayout();
        const QStringList messages = harness_->takeMessages();
        // Only the id of the missing layout ends in "f}", so that case alone expects one message.
        // The other ids, and the empty one of the first start, expect none.
        EXPECT_EQ(messages.size(), c.id.endsWith(QLatin1String("f}")) ? 1 : 0) << messages.join('\n').toStdString();
        EXPECT_EQ(topBar().property("gearMenuLocked").toBool(), c.gearMenuLocked);
        // The gear button follows.
        EXPECT_EQ(topBarChild(QStringLiteral("gearButton"))->isEnabled(), !c.gearMenuLocked);
        window.reset();
        // The layout files lie outside the window and would survive it. The last case needs a
        // folder without any.
        QDir(os::file::dataLocation() + QStringLiteral("/layouts")).removeRecursively();
    }
}

TEST_F(MainWindowTest, ProgressSlotsCountOnTheOpenDialogOnly)
{
    createWindow();
    // Without a dialog nothing happens, and none is made.
    window->updateAnalyzerProgress(nullptr);
    window->updateScanProgress(QUrl());
    EXPECT_EQ(manager().modalDialog(), nullptr);

    manager().showModalDialog(kProgressDialog.toString());
    QQuickItem* dialog = manager().modalDialog();
    ASSERT_NE(dialog, nullptr);
    // The counter starts at 5 instead of 0 to show that the slot adds to the dialog's own value:
    // two calls make 7. A slot writing a count of its own would give 2. The scan counter goes from
    // 0 to 1 independently.
    dialog->setProperty("analyzedTracks", 5);
    dialog->setProperty("scannedTracks", 0);
    window->updateAnalyzerProgress(nullptr);
    window->updateAnalyzerProgress(nullptr);
    window->updateScanProgress(QUrl::fromLocalFile(QStringLiteral("/music/a.mp3")));
    EXPECT_EQ(dialog->property("analyzedTracks"), QVariant(7));
    EXPECT_EQ(dialog->property("scannedTracks"), QVariant(1));
}

// A scan that could not add every file says so in the scan dialog, opened again when the user had hidden it; a
// dialog of another kind stays as it is.
TEST_F(MainWindowTest, AFailedScanIsToldInTheScanDialog)
{
    createWindow();
    const QString message =
        QStringLiteral("The library database is busy (another program is using it): 3 files not added. Scan again to "
                       "add them.");
    // No dialog is open yet, so the call has to open the scan dialog itself before it can set the
    // failure on it.
    window->showScanFailure(message);
    QQuickItem* dialog = manager().modalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("libraryScanProgress"));
    EXPECT_EQ(dialog->property("failure").toString(), message);
    EXPECT_EQ(dialog->property("message").toString(), message) << "shown in place of the progress text";
    EXPECT_EQ(dialog->property("cancelButtonText").toString(), QStringLiteral("Close"));

    manager().showModalDialog(kProgressDialog.toString());
    QQuickItem* other = manager().modalDialog();
    window->showScanFailure(message);
    EXPECT_EQ(manager().modalDialog(), other);
    // property() gives an invalid variant for a name the object doesn't have. Setting an
    // undeclared name would have added it as a dynamic property, so this also shows that nothing
    // was written to the foreign dialog.
    EXPECT_FALSE(other->property("failure").isValid());
}

// A change the library database refused is told in a dialog with one "OK" button; a dialog the user has open stays,
// and the messages that came meanwhile are told once it closes.
TEST_F(MainWindowTest, ARefusedLibraryWriteIsToldWithoutHidingAnotherDialog)
{
    createWindow();
    const QString first = QStringLiteral("The rating of \u201cSong\u201d was not stored: the disk is full.");
    const QString second = QStringLiteral("The collection \u201cSet\u201d was not added: the disk is full.");
    window->showLibraryWriteRefusal(first);
    QQuickItem* dialog = manager().modalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("cancelActionDialog"));
    EXPECT_EQ(dialog->property("infoText").toString(), first);
    EXPECT_EQ(dialog->property("cancelButtonText").toString(), QStringLiteral("OK"));
    // A second message joins the one shown.
    window->showLibraryWriteRefusal(second);
    // The same dialog object is kept and its text grows, with a blank line between the messages,
    // so the first one isn't lost when the second arrives.
    EXPECT_EQ(manager().modalDialog(), dialog);
    EXPECT_EQ(dialog->property("infoText").toString(), first + QStringLiteral("\n\n") + second);
    manager().closeModalDialog();

    manager().showModalDialog(kProgressDialog.toString());
    QQuickItem* other = manager().modalDialog();
    // Both messages arrive while a foreign dialog is open and have to wait. Once it closes they
    // are told together in one dialog, in the order they came and joined as above, rather than in
    // two dialogs one after the other.
    window->showLibraryWriteRefusal(first);
    window->showLibraryWriteRefusal(second);
    EXPECT_EQ(manager().modalDialog(), other) << "the user's dialog stays";
    manager().closeModalDialog();
    // Waits for the manager's dialog to change, since the refusal dialog need not be there the
    // moment the other one closes. The null check below then makes sure that a dialog has really
    // taken its place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return manager().modalDialog() != other; }));
    QQuickItem* told = manager().modalDialog();
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->objectName(), QStringLiteral("cancelActionDialog"));
    EXPECT_EQ(told->property("infoText").toString(), first + QStringLiteral("\n\n") + second);
}

// A scan that went through but left files out tells so in the scan dialog, which the scan's end then leaves open until
// the user closes it; a scan that left nothing out closes it. A scan dialog the user hid (the scan goes on) opens
// anew to tell what the scan left out or why it failed: a hidden dialog tells nobody.
TEST_F(MainWindowTest, FilesAScanLeftOutAreToldAndTheDialogStays)
{
    createWindow();
    const QString message = QStringLiteral("2 files were not added: not audio this program can play.");
    window->showScanNotice(message);
    QQuickItem* dialog = manager().modalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->objectName(), QStringLiteral("libraryScanProgress"));
    EXPECT_EQ(dialog->property("notice").toString(), message);
    EXPECT_EQ(dialog->property("message").toString(), message) << "shown in place of the progress text";
    EXPECT_EQ(dialog->property("cancelButtonText").toString(), QStringLiteral("Close"));
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Library scan finished"));
    // The notice was set before the scan's end, and that is what keeps the dialog open here; the
    // plain dialog further down closes on the same call.
    window->scanFinished();
    EXPECT_EQ(manager().modalDialog(), dialog);
    EXPECT_TRUE(dialog->isVisible()) << "the notice stays until the user closes it";

    manager().showModalDialog(MainWindow::kScanProgressUrl.toString());
    QQuickItem* plain = manager().modalDialog();
    ASSERT_NE(plain, nullptr);
    // The button's text shows the difference in state: "Hide" while a scan runs without anything
    // to report, "Close" once a notice or failure is set.
    EXPECT_EQ(plain->property("cancelButtonText").toString(), QStringLiteral("Hide"));
    window->scanFinished();
    EXPECT_FALSE(plain->isVisible()) << "nothing left out: the dialog closes";

    struct Told
    {
        const char* what;
        // A pointer to the member function lets the notice and the failure go through identical
        // steps; only the call and the property it fills differ.
        void (MainWindow::*tell)(const QString&);
        const char* property;
    };
    for (const Told& told : {Told{"a notice", &MainWindow::showScanNotice, "notice"},
                             Told{"a failure", &MainWindow::showScanFailure, "failure"}}) {
        SCOPED_TRACE(told.what);
        manager().showModalDialog(MainWindow::kScanProgressUrl.toString());
        manager().closeModalDialog(); // the user's Hide: the scan goes on
        (window.get()->*told.tell)(message);
        QQuickItem* shown = manager().modalDialog();
        ASSERT_NE(shown, nullptr);
        // A hidden dialog may still be the manager's current one, so finding the message on it
        // isn't enough: it must be visible again too.
        EXPECT_TRUE(shown->isVisible());
        EXPECT_EQ(shown->property(told.property).toString(), message);
    }
}

TEST_F(MainWindowTest, FullScreenIsLeftOnlyFromPlainFullScreen)
{
    createWindow();
    struct Case
    {
        const char* what;
        Qt::WindowStates before;
        bool fullScreenAfter;
    };
    // Full screen is left only when the window state is exactly WindowFullScreen. With a further
    // flag, such as maximised or active, the state no longer equals it and the toggle goes to full
    // screen instead. The last row repeats the plain case after those mixed ones.
    const Case cases[] = {
        {"normal", Qt::WindowNoState, true},
        {"maximised", Qt::WindowMaximized, true},
        {"full screen", Qt::WindowFullScreen, false},
        {"full screen and maximised", Qt::WindowFullScreen | Qt::WindowMaximized, true},
        {"full screen and active", Qt::WindowFullScreen | Qt::WindowActive, true},
        {"full screen again", Qt::WindowFullScreen, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->setWindowState(c.before);
        // Switched off first, so that finding it on afterwards shows that toggleFullScreen()
        // itself turns the accepting of drops back on.
        window->setAcceptDrops(false);
        window->toggleFullScreen();
        EXPECT_EQ(window->isFullScreen(), c.fullScreenAfter);
        EXPECT_TRUE(window->acceptDrops());
        // The top bar keeps its own copy of the state, which must match the window in both
        // directions of the toggle.
        EXPECT_EQ(topBar().property("fullScreen").toBool(), c.fullScreenAfter);
    }
}

TEST_F(MainWindowTest, TestTimerSwitchesOnlyAfterAMinuteAndOnlyToALayout)
{
    // One layout of each kind, so the timer has something to switch to and either list can supply
    // it.
    writeLayout(kUserLayout, QStringLiteral("Mine"), true);
    writeLayout(kDefaultLayout, QStringLiteral("Two decks"), false);
    createWindow();
    QSignalSpy switches(&manager(), &WindowManager::layoutAboutToChange);
    const HighResolutionTimestamp made = window->referenceTime();
    // A new window already has a reference time, so the first testTimer() below comes well within
    // the minute and must not switch.
    EXPECT_GT(made.counter, 0);

    window->testTimer();
    EXPECT_EQ(switches.size(), 0);

    // A minute and a second ago: a switch to one of the two layouts, and the minute starts again.
    HighResolutionTimestamp past = HighResolutionTimestamp::now();
    // The counter is in ticks and frequency is the number of ticks per second, so this moves the
    // time back by 61 seconds, just over the minute.
    past.counter -= 61 * past.frequency;
    window->setReferenceTime(past);
    window->testTimer();
    ASSERT_EQ(switches.size(), 1);
    auto* layout = switches.at(0).at(0).value<Layout*>();
    // Which of the two layouts is chosen is left open, so the check accepts either but nothing
    // else, null included.
    EXPECT_TRUE(layout == manager().userLayout(kUserLayout) || layout == manager().defaultLayout(kDefaultLayout));
    // The switch moves the reference time forward again. Without that, the call below would find
    // the minute still over and switch a second time.
    EXPECT_GT(window->referenceTime().counter, past.counter);
    window->testTimer();
    EXPECT_EQ(switches.size(), 1);
}

TEST_F(MainWindowTest, TestTimerWithoutLayoutsSwitchesNothing)
{
    // restoreLastLayout() is deliberately not called here, as it would make an "Untitled" layout
    // when none exists, and the timer would then have something to switch to.
    createWindow();
    QSignalSpy switches(&manager(), &WindowManager::layoutAboutToChange);
    HighResolutionTimestamp past = HighResolutionTimestamp::now();
    past.counter -= 61 * past.frequency;
    // Because the timer may pick differently from call to call, one quiet call would prove little.
    // Each pass sets the old reference time again, so all eight calls are due.
    for (int draw = 0; draw < 8; ++draw) {
        window->setReferenceTime(past);
        window->testTimer();
    }
    EXPECT_EQ(switches.size(), 0);
}

TEST_F(MainWindowTest, DestructorStoresTheSizeAndClearsTheComponentCache)
{
    createWindow();
    window->resize(1111, 666);
    settle();
    // A component of another engine: only clearing the cache deletes it.
    QPointer<QQmlComponent> other = skin::ComponentCache::component(
        &harness_->engine(), QUrl(QStringLiteral("qrc:/data/components/common/MenuRow.qml")));
    ASSERT_NE(other, nullptr);
    // A QPointer turns null when its object is deleted, so these can be compared after the window
    // is gone, where plain pointers would dangle.
    QPointer<WindowManager> windowManager = window->windowManager();
    QPointer<WorkspaceView> view = window->view();

    window.reset();
    // A fresh QSettings reads the stored value back, and it must be the size after the resize, not
    // the one the window was made with.
    EXPECT_EQ(QSettings().value(QStringLiteral("mainwindow/size")).toSize(), QSize(1111, 666));
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(windowManager, nullptr);
    EXPECT_EQ(view, nullptr);
}

// Held actions queue in order with their sender and run in that order on release.
class Sender : public QObject
{
    Q_OBJECT
  signals:
    // Has the same arguments as handleAction(), so it can be connected directly. Emitting it gives
    // the held action an origin, which a plain call lacks. Q_OBJECT in a source file is also why
    // the moc output is included at the end.
    void actionPerformed(const QString& id, const QVariant& value);
};

TEST_F(MainWindowTest, HeldActionsRunInOrderOnRelease)
{
    createWindow();
    Sender sender;
    QObject::connect(&sender, &Sender::actionPerformed, window.get(), &MainWindow::handleAction);

    window->holdActions();
    EXPECT_TRUE(window->areActionsHeld());
    emit sender.actionPerformed(QStringLiteral("ACTION_SET_MIDI_LEARN_STATE"), true);
    window->handleAction(QStringLiteral("ACTION_TOGGLE_OVERVIEW"), QVariant());
    window->handleAction(QStringLiteral("ACTION_SET_MIDI_LEARN_STATE"), false);
    window->handleAction(QStringLiteral("ACTION_SET_LAYOUT_LOCK"), true);
    // Nothing ran yet.
    EXPECT_FALSE(manager().isMidiLearnOn());
    EXPECT_FALSE(window->overviewItem()->isVisible());
    EXPECT_FALSE(manager().isLayoutLocked());
    // All four are kept, including the two for the same id: a later value doesn't replace an
    // earlier one. The first came through the signal and has the sender as its origin; the second
    // was a direct call and has none.
    ASSERT_EQ(window->heldActions().size(), 4);
    EXPECT_EQ(window->heldActions().at(0).id, QStringLiteral("ACTION_SET_MIDI_LEARN_STATE"));
    EXPECT_EQ(window->heldActions().at(0).value, QVariant(true));
    EXPECT_EQ(window->heldActions().at(0).origin, &sender);
    EXPECT_EQ(window->heldActions().at(1).origin, nullptr);

    // The overview's switch holds again: the run stops there, the rest stays ahead of what comes next.
    QMetaObject::Connection rehold = QObject::connect(window->overviewItem(), &QQuickItem::visibleChanged, window.get(),
                                                      [this] { window->holdActions(); });
    // Runs learn on, then the overview toggle, whose visibility change calls holdActions() in the
    // middle of the run. Learn off and lock on are therefore still queued, which makes the two
    // counted below.
    window->releaseHeldActions();
    // Without this, any later change of the overview's visibility would hold the actions again.
    QObject::disconnect(rehold);
    EXPECT_TRUE(manager().isMidiLearnOn());
    EXPECT_TRUE(window->overviewItem()->isVisible());
    EXPECT_TRUE(window->areActionsHeld());
    ASSERT_EQ(window->heldActions().size(), 2);
    // Arrives while two older actions wait, so it must queue behind them. Were it to run ahead of
    // them, the queued lock on would come last and the layout would end up locked.
    window->handleAction(QStringLiteral("ACTION_SET_LAYOUT_LOCK"), false);

    window->releaseHeldActions();
    EXPECT_FALSE(window->areActionsHeld());
    EXPECT_TRUE(window->heldActions().isEmpty());
    // In order: learn off, then the lock on and off again.
    EXPECT_FALSE(manager().isMidiLearnOn());
    EXPECT_FALSE(manager().isLayoutLocked());

    // Released, actions run at once.
    window->handleAction(QStringLiteral("ACTION_SET_LAYOUT_LOCK"), true);
    EXPECT_TRUE(manager().isLayoutLocked());
}

TEST_F(MainWindowTest, NestedHoldsRunTheActionsAtTheLastRelease)
{
    createWindow();
    // Holds are counted: two holds need two releases. After the first release the action is still
    // waiting, and the second one runs it.
    window->holdActions();
    window->holdActions();
    window->handleAction(QStringLiteral("ACTION_SET_LAYOUT_LOCK"), true);
    window->releaseHeldActions();
    EXPECT_TRUE(window->areActionsHeld());
    EXPECT_FALSE(manager().isLayoutLocked());
    window->releaseHeldActions();
    EXPECT_FALSE(window->areActionsHeld());
    EXPECT_TRUE(manager().isLayoutLocked());
    // A release too many holds nothing back afterwards.
    window->releaseHeldActions();
    // The lock is on from the release before, so seeing it go off at once shows that this action
    // was not queued.
    window->handleAction(QStringLiteral("ACTION_SET_LAYOUT_LOCK"), false);
    EXPECT_FALSE(manager().isLayoutLocked());
}

} // namespace

#include "MainWindowTest.moc"
