#pragma once

#include "app/MainWindow.h"
#include "support/QmlHarness.h"
#include "support/TempHome.h"
#include "workspace/GearFactory.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QQuickItem>
#include <QString>
#include <QTest>
#include <QUrl>

#include <functional>
#include <memory>

class WorkspaceView;

namespace kestro::test
{

// Takes the file addresses the desktop would open, so that no browser starts.
class UrlCatcher : public QObject
{
    Q_OBJECT
  public:
    QList<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// The main window as the start routine makes it, offscreen: a temporary home, the settings groups "mainwindow" and
// "windowmanager" and the layouts folder cleared, a workspace view whose engine is set up as the application sets
// it up, then a real main window with its own window manager, 1366 x 768 and shown. Any QML warning while the
// fixture lives fails the test (the QML harness). ThreadSanitizer builds skip these tests: the QML loader thread
// lives in the uninstrumented toolkit.
//
// Layout files and the settings that select a layout are written before createWindow(), since the window manager
// reads both at construction. No system dialog or browser starts: the folder dialog answers "cancelled" (a test may
// give the window a chooser of its own) and the file addresses the window opens are kept in `openedFiles`.
class MainWindowTest : public TempHomeTest
{
  protected:
    static constexpr int kWidth = 1366;
    static constexpr int kHeight = 768;

    void SetUp() override;
    void TearDown() override;

    // Makes and shows the main window; with `withGears` a gear factory of test gears is published as "gearModel".
    // `prepare` runs on the view before the window is made.
    void createWindow(bool withGears = false, const std::function<void(WorkspaceView&)>& prepare = {});
    // Writes a layout file into the per-user layouts folder: a user layout for user = true, else a supplied one.
    void writeLayout(const QString& id, const QString& name, bool user);
    // The layout the next window manager shows, and its lock.
    static void selectLayout(int kind, const QString& id, bool locked);

    void settle(int ms = 30) { harness_->settle(ms); }
    template <typename Condition> static bool waitUntil(Condition condition)
    {
        return QTest::qWaitFor(condition, 5000);
    }
    // Back to a plain view after an action ran: menus and dialog closed, overview, MIDI learn, layout lock and full
    // screen off, the top bar's menus unlocked.
    void resetView();
    // A click at the centre of the item, through the view as a user's click comes.
    void click(QQuickItem* item);
    // The application menu, anchored beside the logo as its button anchors it (null when the top bar has none).
    [[nodiscard]] QQuickItem* anchoredAppMenu() const;
    // Opens that menu, as its button does; exactly that menu is open afterwards.
    void openAppMenu();
    // A named item under the top bar (its menus included while they are closed).
    [[nodiscard]] QQuickItem* topBarChild(const QString& name) const;

    [[nodiscard]] WindowManager& manager() const { return *window->windowManager(); }
    [[nodiscard]] QQuickItem& topBar() const { return *window->topBarItem(); }

    std::unique_ptr<QmlHarness> harness_;
    UrlCatcher openedFiles;
    std::unique_ptr<GearFactory> factory;
    std::unique_ptr<MainWindow> window;
};

} // namespace kestro::test
