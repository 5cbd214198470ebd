/*
 * Builds a real main window for each test and gives the tests ways to prepare and drive it.
 * SetUp() clears stored settings and layouts, the test then writes its layout files and selects
 * one, and createWindow() makes the window that reads them. The helpers for menus, clicks and
 * resetting go through `window`, so they need createWindow() first. TearDown() takes everything
 * apart in reverse, with the harness last because it runs the event loop.
 */
#include "MainWindowFixture.h"

#include "TestGear.h"
#include "os/file/AppLocations.h"
#include "support/UiSetup.h"
#include "support/WorkspaceFixture.h"
#include "workspace/GearModel.h"
#include "workspace/Layout.h"
#include "workspace/LayoutFile.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceView.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QUuid>

namespace kestro::test
{

void MainWindowTest::SetUp()
{
#if defined(__SANITIZE_THREAD__)
    // The skip returns at once, so `harness_` stays null; TearDown() still runs and has to allow
    // for that.
    GTEST_SKIP() << "the QML loader thread is not instrumented";
#endif
    harness_ = std::make_unique<QmlHarness>();
    registerWorkspaceQmlTypesOnce();
    QSettings settings;
    settings.remove(QStringLiteral("mainwindow"));
    settings.remove(QStringLiteral("windowmanager"));
    // The data folder is found once per process: layouts of an earlier test are still there.
    QDir(os::file::dataLocation() + QStringLiteral("/layouts")).removeRecursively();
    // The slot is found by its name, so "open" must stay a slot of the catcher. The handler is
    // process-wide and points at a member, hence its removal in TearDown().
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &openedFiles, "open");
}

void MainWindowTest::TearDown()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    // The window goes before the factory because the view's QML context refers to the factory's
    // gear model without owning it.
    window.reset();
    factory.reset();
    if (harness_ != nullptr) {
        settle();
        harness_.reset();
    }
}

void MainWindowTest::createWindow(bool withGears, const std::function<void(WorkspaceView&)>& prepare)
{
    auto* view = new WorkspaceView();
    setUpApplicationEngine(*view->engine());
    if (withGears) {
        factory = std::make_unique<GearFactory>(nullptr);
        addTestGearMakers(*factory);
        view->engine()->rootContext()->setContextProperty(QStringLiteral("gearModel"), factory->model());
    }
    if (prepare)
        prepare(*view);
    window = std::make_unique<MainWindow>(view, false);
    window->setFolderChooser([](QWidget*, const QString&, const QString&, QFileDialog::Options) { return QString(); });
    window->resize(kWidth, kHeight);
    window->show();
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    settle();
}

void MainWindowTest::writeLayout(const QString& id, const QString& name, bool user)
{
    const QString folder = os::file::dataLocation() + QStringLiteral("/layouts/");
    ASSERT_TRUE(QDir().mkpath(folder));
    Layout layout;
    layout.setId(QUuid::fromString(id));
    layout.setName(name);
    // Files are read in name order: the name keeps the order of writing.
    const int number = static_cast<int>(QDir(folder).entryList(QDir::Files).size()) + 1;
    // Four padded digits keep name order equal to number order. Both kinds share one count: with
    // two files present the next is 0003, whichever kind it is.
    QFile file(folder + (user ? QStringLiteral("UserLayout%1.lof") : QStringLiteral("DefaultLayout%1.lof"))
                            .arg(number, 4, 10, QLatin1Char('0')));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(layoutToBytes(layout));
}

// The kind is 0 for a supplied layout and 1 for a user layout.
void MainWindowTest::selectLayout(int kind, const QString& id, bool locked)
{
    QSettings settings;
    settings.setValue(QStringLiteral("windowmanager/selectedlayout_type"), kind);
    settings.setValue(QStringLiteral("windowmanager/selectedlayout_id"), id);
    settings.setValue(QStringLiteral("windowmanager/layoutlock"), locked);
}

void MainWindowTest::resetView()
{
    settle();
    manager().hideContextMenus();
    manager().closeModalDialog();
    if (window->overviewItem() != nullptr)
        window->overviewItem()->setVisible(false);
    manager().setOverviewOn(false);
    manager().setMidiLearnOn(false);
    manager().setLayoutLocked(false);
    window->showNormal();
    window->setTopBarProperty(QStringLiteral("gearMenuLocked"), false);
    window->setTopBarProperty(QStringLiteral("layoutLocked"), false);
    settle();
}

void MainWindowTest::click(QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    // An item of 30 x 20 at scene position (100, 50) is clicked at (115, 60).
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseClick(window->view(), Qt::LeftButton, Qt::NoModifier, centre);
}

QQuickItem* MainWindowTest::anchoredAppMenu() const
{
    QQuickItem* appMenu = topBarChild(QStringLiteral("appMenu"));
    if (appMenu != nullptr)
        appMenu->setProperty("anchor", QStringLiteral("10, 0, 90x30"));
    return appMenu;
}

void MainWindowTest::openAppMenu()
{
    QQuickItem* appMenu = anchoredAppMenu();
    ASSERT_NE(appMenu, nullptr);
    // The menu travels as a plain QObject pointer inside the variant.
    window->handleAction(QStringLiteral("SHOW_POPUP"), QVariant::fromValue<QObject*>(appMenu));
    ASSERT_EQ(manager().openMenus().size(), 1);
}

QQuickItem* MainWindowTest::topBarChild(const QString& name) const
{
    return window->topBarItem()->findChild<QQuickItem*>(name);
}

} // namespace kestro::test
