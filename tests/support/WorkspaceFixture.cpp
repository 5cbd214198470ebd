/*
 * Builds a workspace view, its QML engine and a window manager for each test, and takes them down
 * in an order that leaves no user of a destroyed object. The redirect table is shared: the fixture
 * fills it and the interceptor reads it whenever the engine resolves an address.
 */
#include "support/WorkspaceFixture.h"

#include "os/file/AppLocations.h"
#include "support/UiSetup.h"
#include "workspace/GearIconProvider.h"
#include "workspace/Layout.h"
#include "workspace/LayoutFile.h"
#include "workspace/WorkspaceQmlTypes.h"

#include <QDir>
#include <QFile>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QUuid>

namespace kestro::test
{

namespace
{

// Holds the fixture's table by reference, so redirects added after SetUp count for later lookups.
// An address without an entry comes back unchanged.
class RedirectingInterceptor : public QQmlAbstractUrlInterceptor
{
  public:
    explicit RedirectingInterceptor(const QHash<QUrl, QUrl>& redirects)
        : redirects_(redirects)
    {}
    QUrl intercept(const QUrl& url, DataType /*type*/) override { return redirects_.value(url, url); }

  private:
    const QHash<QUrl, QUrl>& redirects_;
};

} // namespace

RecordingWindow::RecordingWindow(const QUrl& url, WindowManager* windowManager, const QColor& colour,
                                 KavelWindow* owner, QStringList* log, const QString& name)
    : KavelWindow(url, windowManager, colour, owner)
    , log_(log)
    , name_(name)
{}

void RecordingWindow::changeComponentValue(const QString& name, const QVariant& value)
{
    setContentProperty(name, value);
}

void RecordingWindow::handleAction(const QString& id, const QVariant& value)
{
    // Recorded before the base acts, so the action is already in the list while the base handles
    // it.
    handled.append(ActionRecorder::Action{id, value});
    KavelWindow::handleAction(id, value);
}

void RecordingWindow::setVisible(bool visible)
{
    KavelWindow::setVisible(visible);
    // Written after the base call returns, and for every call, even one that leaves the visibility
    // as it was.
    if (log_ != nullptr)
        log_->append(name_ + (visible ? QStringLiteral(" shown") : QStringLiteral(" hidden")));
}

void registerWorkspaceQmlTypesOnce()
{
    // A local static's initialiser runs once, also when threads call at the same time, so the
    // types are not registered again for each test.
    static const bool registered = [] {
        workspace::registerQmlTypes();
        return true;
    }();
    static_cast<void>(registered);
}

void WorkspaceTest::SetUp()
{
#if defined(__SANITIZE_THREAD__)
    // The skip returns from SetUp at once, with the harness, view and manager still null; TearDown
    // runs all the same and has to cope with that.
    GTEST_SKIP() << "the QML loader thread is not instrumented";
#endif
    harness_ = std::make_unique<QmlHarness>();
    registerWorkspaceQmlTypesOnce();
    // Cleared before the manager is made, so that it does not start from what an earlier manager
    // stored.
    QSettings().remove(QStringLiteral("windowmanager"));

    view = std::make_unique<WorkspaceView>();
    setUpApplicationEngine(*view->engine());
    view->engine()->addImageProvider(QStringLiteral("geariconprovider"), new GearIconProvider());
    interceptor_ = std::make_unique<RedirectingInterceptor>(redirects_);
    view->engine()->addUrlInterceptor(interceptor_.get());
    view->resize(kSceneWidth, kSceneHeight);
    // Must follow setUpApplicationEngine, which publishes "windowManager" as null and would
    // overwrite the manager set here.
    createWindowManager();
    view->show();
    settle();
}

void WorkspaceTest::TearDown()
{
    // The manager goes while the view and its engine still live, since its context property has to
    // be cleared on them. The harness goes last and settles first, so that warnings from the
    // teardown still reach it.
    destroyWindowManager();
    view.reset();
    if (harness_ != nullptr) {
        settle();
        harness_.reset();
    }
}

void WorkspaceTest::createWindowManager()
{
    windowManager = std::make_unique<WindowManager>(view->engine(), &recorder);
    view->engine()->rootContext()->setContextProperty(QStringLiteral("windowManager"), windowManager.get());
    view->setWindowManager(windowManager.get());
}

void WorkspaceTest::destroyWindowManager()
{
    if (view != nullptr) {
        // The view and the QML context let go of the manager before it is deleted.
        view->setWindowManager(nullptr);
        view->engine()->rootContext()->setContextProperty(QStringLiteral("windowManager"),
                                                          QVariant::fromValue<QObject*>(nullptr));
    }
    windowManager.reset();
}

void WorkspaceTest::recreateWindowManager()
{
    // Assigning a new manager straight away would build it before the old one is destroyed, and so
    // before the old one's settings are written.
    destroyWindowManager();
    createWindowManager();
}

void WorkspaceTest::redirectUtilityWindows(const QUrl& to)
{
    for (const QString& id : utilityWindowIds())
        redirect(KavelWindow::utilityWindowUrl(id), to);
}

const QStringList& WorkspaceTest::utilityWindowIds()
{
    static const QStringList ids = {
        QStringLiteral("ACTION_OUTPUT"),        QStringLiteral("ACTION_CONTROL"),
        QStringLiteral("ACTION_OPTIONS"),       QStringLiteral("ACTION_DECK_OPTIONS"),
        QStringLiteral("ACTION_MIXER_OPTIONS"), QStringLiteral("ACTION_EFFECTS_OPTIONS"),
        QStringLiteral("ACTION_ADDEFFECTS"),
    };
    return ids;
}

void WorkspaceTest::writeLayoutFile(const QString& fileName, const QString& id, bool locked)
{
    const QString folder = os::file::dataLocation() + QStringLiteral("/layouts/");
    // A failed ASSERT leaves only this helper; the calling test goes on unless it checks for the
    // failure itself.
    ASSERT_TRUE(QDir().mkpath(folder));
    Layout layout;
    // A string that is not a UUID gives a null id, without an error.
    layout.setId(QUuid::fromString(id));
    layout.setLocked(locked);
    QFile file(folder + fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(layoutToBytes(layout));
}

void WorkspaceTest::redirect(const QUrl& from, const QUrl& to)
{
    // A second redirect of the same address replaces the first.
    redirects_.insert(from, to);
}

} // namespace kestro::test
