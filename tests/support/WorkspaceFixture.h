#pragma once

#include "support/QmlHarness.h"
#include "support/TempHome.h"
#include "workspace/KavelWindow.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceView.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QQmlAbstractUrlInterceptor>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace kestro::test
{

// Registers the workspace's QML types the first time it is called in the process.
void registerWorkspaceQmlTypesOnce();

// Stands in for the main window as the receiver of the modal dialogs' actions.
class ActionRecorder : public QObject
{
    Q_OBJECT
  public:
    struct Action
    {
        QString id;
        QVariant value;
    };
    QList<Action> actions;

  public slots:
    void handleAction(const QString& id, const QVariant& value) { actions.append(Action{id, value}); }
};

// A concrete window for tests: records the actions it handles (then handles them as the base does) and, in a shared
// log, each window's name once it has been shown or hidden.
class RecordingWindow : public KavelWindow
{
  public:
    RecordingWindow(const QUrl& url, WindowManager* windowManager, const QColor& colour = QColor("#0d9aac"),
                    KavelWindow* owner = nullptr, QStringList* log = nullptr, const QString& name = QString());

    void changeComponentValue(const QString& name, const QVariant& value) override;
    void handleAction(const QString& id, const QVariant& value) override;
    void setVisible(bool visible) override;

    QList<ActionRecorder::Action> handled;

  private:
    QStringList* log_;
    QString name_;
};

// The workspace as the main window sets it up, offscreen: a temporary home (layouts and data folder), the settings
// group "windowmanager" cleared, a shown workspace view of 1366 x 768 set up as the application sets up its engine
// (the workspace's QML types and the gear icon provider registered, "windowManager" published), and a window manager on
// the view's engine whose dialogs report to `recorder`. Any QML warning while the fixture lives fails the test (the QML
// harness), unless the test takes it with harness().takeMessages(). ThreadSanitizer builds skip these tests: the QML
// loader thread lives in the uninstrumented toolkit, whose locks the sanitizer does not see.
//
// redirect() serves a component address from another one (the test's own content in place of a component that other
// code authors), through the engine's URL interceptor.
class WorkspaceTest : public TempHomeTest
{
  protected:
    static constexpr int kSceneWidth = 1366;
    static constexpr int kSceneHeight = 768;

    void SetUp() override;
    void TearDown() override;

    // Destroys the window manager (its settings are written) and makes a new one on the same view.
    void recreateWindowManager();
    void destroyWindowManager();
    void redirect(const QUrl& from, const QUrl& to);
    // Serves the components of every utility window's action id from `to`.
    void redirectUtilityWindows(const QUrl& to);
    // Writes a layout file into the per-user layouts folder (read by the next window manager's models): a user
    // layout for a "UserLayout....lof" name, a supplied one for "DefaultLayout....lof".
    void writeLayoutFile(const QString& fileName, const QString& id, bool locked = false);
    // The action ids that open utility windows.
    static const QStringList& utilityWindowIds();
    // Lets queued actions and deferred deletions run.
    void settle(int ms = 30) { harness().settle(ms); }
    [[nodiscard]] WindowManager& manager() { return *windowManager; }
    [[nodiscard]] QmlHarness& harness() { return *harness_; }

    // Made in SetUp: a test skipped there starts no QML engine.
    std::unique_ptr<QmlHarness> harness_;
    ActionRecorder recorder;
    // Before the view: the view's engine asks it until the view goes.
    std::unique_ptr<QQmlAbstractUrlInterceptor> interceptor_;
    std::unique_ptr<WorkspaceView> view;
    std::unique_ptr<WindowManager> windowManager;

  private:
    void createWindowManager();

    QHash<QUrl, QUrl> redirects_;
};

} // namespace kestro::test
