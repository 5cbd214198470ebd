#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "controllers/mapping/MidiMessage.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <QFileDialog>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

class MidiActivityListModel;

class Library;
class LibraryTrack;
class QQmlEngine;
class QQuickItem;
class LayoutItem;
class WindowManager;
class WorkspaceView;

// The program's one top-level window. Its central widget is the workspace view the start routine made; the window
// creates and owns the window manager on the view's engine, frames the workspace with three QML layers (the ground
// from workspace/Main.qml at z 0, the routing overview from workspace/Overview.qml at z 999, hidden, and the top bar
// from workspace/TopBar.qml at z 1000), publishes the context properties and image providers the workspace QML
// needs, keeps the layers sized to the window, asks before the program quits, and dispatches the actions of the top
// bar and the modal dialogs (handleAction).
//
// Published on the view's engine, in this order: "midiActivityModel" (the recent controller activity), the
// image provider "layouticons", "layoutModel" (user layouts), "ixoLayoutModel" (supplied layouts),
// "windowManager", "playerColors", "applicationVersion", the image provider "geariconprovider", and last
// "mainWindow".
//
// The top bar is driven through its properties: "gearMenuLocked", "layoutMenuLocked", "activityIndicatorOn",
// "midiActivity" (setTopBarProperty), and, kept up to date here, "layoutName", "userLayoutShown", "layoutLocked",
// "midiLearnOn", "overviewOn" and "fullScreen".
//
// Settings: "mainwindow/size", written by the destructor and read by restoreLastLayout() without a size.
//
// Ownership: the view becomes the central widget (Qt deletes it with the window, after the window manager). The
// window manager is the window's QObject child and is deleted first by the destructor, which then clears the
// component cache. The engine owns the image providers.
//
// GUI thread only.
class MainWindow : public QMainWindow
{
    Q_OBJECT

  public:
    // The top bar's height; windows stay below it.
    static constexpr int kTopBarHeight = 30;
    static constexpr int kMinimumWidth = 800;
    static constexpr int kMinimumHeight = 60;

    static const QUrl kMainUrl;
    static const QUrl kOverviewUrl;
    static const QUrl kTopBarUrl;
    static const QUrl kConfirmQuitUrl;
    // The application menu's windows and dialogs.
    static const QUrl kGeneralOptionsUrl;
    static const QUrl kAboutUrl;
    static const QUrl kAnalysisProgressUrl;
    static const QUrl kScanProgressUrl;
    static const QUrl kScanOfferUrl;
    static const QUrl kLayoutRepairUrl; // tells the layout files found damaged
    // The local documents, in the resource folder beside the program (os::file::resourceFolder()).
    static constexpr const char* kManualFile = "manual.html";
    static constexpr const char* kLicenceFile = "licenseinformation.html";
    static constexpr const char* kEulaFile = "eula.html";

    // Takes `view` (its engine already set up with the application's context properties) as the central widget:
    // the window deletes it, the caller must not. `openGlViewport` is accepted and ignored (the view draws through
    // the scene graph on every backend).
    MainWindow(WorkspaceView* view, bool openGlViewport, QWidget* parent = nullptr);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    [[nodiscard]] QQmlEngine* engine() const;
    [[nodiscard]] WorkspaceView* view() const { return view_; }
    [[nodiscard]] WindowManager* windowManager() const { return windowManager_; }
    // The three layers; null when their component failed.
    [[nodiscard]] QQuickItem* mainItem() const { return mainItem_; }
    [[nodiscard]] QQuickItem* overviewItem() const { return overviewItem_; }
    [[nodiscard]] QQuickItem* topBarItem() const { return topBarItem_; }
    [[nodiscard]] bool isQuitConfirmed() const { return quitConfirmed_; }

    // Actions that arrive while held are queued in order with the object that sent them, and run on release. The
    // start routine holds them until the workspace is built. A held action never runs on a half-built workspace
    // and is never dropped. Holds nest: the actions run when the last hold is released (a release without a hold
    // changes nothing but runs what is queued).
    struct HeldAction
    {
        QString id;
        QVariant value;
        QPointer<QObject> origin;
    };
    void holdActions();
    // Runs the queued actions in order. An action that holds again stops the run; the rest stay queued ahead of
    // anything that arrives later.
    void releaseHeldActions();
    [[nodiscard]] bool areActionsHeld() const { return holds_ > 0; }
    [[nodiscard]] const QList<HeldAction>& heldActions() const { return heldActions_; }

    // The window size the last layout is restored for: the hint, or "mainwindow/size" (invalid when not stored)
    // when both its width and height are -1.
    [[nodiscard]] static QSize lastLayoutSize(const QSize& hint);

    // The address a local document opens at: the file of that name in the resource folder.
    [[nodiscard]] static QUrl documentUrl(const QString& fileName);

    // Asks the user for a folder: (parent, caption, start folder, options) to the chosen folder, empty when the
    // dialog was cancelled. The system's folder dialog unless replaced (tests); an empty chooser restores it.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& startFolder,
                                                QFileDialog::Options options)>;
    void setFolderChooser(FolderChooser chooser);
    // The library the library rows read and change: the one given here, else the running application's; null
    // when there is none (the rows then start their dialogs at 0 and keep a chosen folder nowhere).
    void setLibrary(Library* library);
    [[nodiscard]] Library* library() const;

    // What testTimer() measures its minute from.
    [[nodiscard]] HighResolutionTimestamp referenceTime() const { return referenceTime_; }
    void setReferenceTime(const HighResolutionTimestamp& time) { referenceTime_ = time; }

  public slots:
    // Restores the last layout for a main window of that size; (-1, -1) reads "mainwindow/size". Layout files found
    // damaged on the way (set aside, and restored where they are supplied ones) are told to the user once, in a
    // dialog.
    void restoreLastLayout(const QSize& mainWindowSizeHint);
    void restoreLastLayout();
    void toggleFullScreen();
    // The top-level action dispatcher (MainWindowActions.cpp). A script value from QML is made a plain variant
    // first; while actions are held the action is queued instead.
    void handleAction(const QString& id, const QVariant& value);
    void setTopBarProperty(const QString& name, const QVariant& value);
    // The progress dialogs count: +1 on the open modal dialog's "analyzedTracks" / "scannedTracks".
    void updateAnalyzerProgress(LibraryTrack* track);
    void updateScanProgress(const QUrl& path);
    // A scan that could not add every file: the scan dialog (opened again when no dialog shows, or the user hid it)
    // tells `message`.
    void showScanFailure(const QString& message);
    // A change the library database refused to store: a dialog with one "OK" button tells `message`. A dialog the
    // user has open stays; the message is shown when it closes (with any others that came meanwhile).
    void showLibraryWriteRefusal(const QString& message);
    // A scan that went through but left files out: the scan dialog (opened again when no dialog shows) tells
    // `message` and stays until the user closes it.
    void showScanNotice(const QString& message);
    // The scan ended: its dialog closes, unless it tells what the scan left out.
    void scanFinished();
    // Nothing: the gear menu reads the gear model whenever it opens.
    void reloadGearMenu();
    // Adds the message to the controller activity list.
    void insertMidiActivity(const os::mapping::MidiLayeredActionMessage& msgP);
    [[nodiscard]] MidiActivityListModel* activityModel() const { return activityModel_; }
    // Closes every menu, lets the next close through and ends the event loop with 0.
    void confirmQuit();
    // Runs the first-run setup as at start-up.
    void showStartWizard();
    // After a minute since construction or the last switch, switches to a randomly drawn layout.
    void testTimer();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    MidiActivityListModel* activityModel_ = nullptr; // a child

    // Creates the component at `url` in the engine's root context as an item of the scene; null, with the
    // component's errors in the debug log, when it fails or makes no item.
    QQuickItem* createLayer(const QUrl& url);
    // The layers and the scene follow the view's size.
    void sizeLayers();
    // With a shown layout of type 1 the layout lock decides; without one the gear menu is locked.
    [[nodiscard]] bool isGearMenuLocked() const;
    // The top bar's "gearMenuLocked".
    void updateGearMenuLock();
    // The top bar's "layoutName", "userLayoutShown" and "layoutLocked" from the shown layout and the lock.
    void updateLayoutInfo();
    // The dialog that tells which layout files were damaged; nothing when restoreLastLayout met none.
    void tellLayoutRepairs();
    void dispatch(const QString& id, const QVariant& value);
    // Sets the scan dialog's `property` ("failure" or "notice") to the message (see showScanFailure).
    void showScanOutcome(const char* property, const QString& message);

    // The dispatcher's rows (MainWindowActions.cpp).
    void showPopup(const QVariant& value);
    void closeContextMenus(const QVariant& value);
    void hideContextMenu(const QVariant& value);
    void toggleFullScreenAction(const QVariant& value);
    void toggleOverview(const QVariant& value);
    void setMidiLearnState(const QVariant& value);
    void refreshLayoutIcons(const QVariant& value);
    void setLayoutLock(const QVariant& value);
    // Gears and layouts (MainWindowGearActions.cpp). The gear rows need an unlocked layout; all but the title bar
    // toggle also a shown layout of type 1.
    [[nodiscard]] bool hasTypedLayout() const;
    [[nodiscard]] bool gearRowsEnabled() const;
    // The top bar's "gearMenuLocked" and "layoutMenuLocked" after a selection: locked in a supplied layout, by the
    // lock in a user layout.
    void updateMenuLocks();
    void requestGear(const QVariant& value);
    void removeGearAction(const QVariant& value);
    void toggleTitlebar(const QVariant& value);
    void toggleGearVisibility(const QVariant& value);
    // Switches at once, or, when the target has fewer decks than the shown layout, keeps the switch pending and asks.
    void selectLayout(int kind, const QString& id);
    void selectDefaultLayout(const QVariant& value);
    void selectUserLayout(const QVariant& value);
    void confirmSelectLayout(const QVariant& value);
    void removeLayoutAction(const QVariant& value);
    void renameLayoutAction(const QString& id, const QVariant& value);
    void createLayoutAction(const QVariant& value);
    void copyLayoutAction(const QVariant& value);
    // The application menu (MainWindowApplicationActions.cpp): library progress, options, library location, the
    // about dialog and the local documents.
    void showAnalysisProgress(const QVariant& value);
    void showScanProgress(const QVariant& value);
    void showApplicationOptions(const QVariant& value);
    // The folder dialog; the chosen folder becomes the library folder, and its scan is offered (or, for the value
    // "scan", run at once).
    void selectLibraryLocation(const QVariant& value);
    // The library folder's scan with its progress dialog (the scan offer's answer). A folder given as the value
    // becomes the library folder first. Without a library folder the user's music folder is offered for the scan,
    // or, without one, the folder dialog opens and the chosen folder is scanned.
    void scanLibrary(const QVariant& value);
    void openUserManual(const QVariant& value);
    void showAbout(const QVariant& value);
    void openLicenceInformation(const QVariant& value);
    void openEula(const QVariant& value);
    // Logs "opening " and the document's address, then hands the address to the desktop.
    static void openDocument(const QString& fileName);
    // The first-run setup (MainWindowSetup.cpp).
    void showInitialSetup(const QVariant& value);
    void finishInitialSetup(const QVariant& value);
    void skipInitialSetup(const QVariant& value);

    struct ActionRow;
    static const QList<ActionRow>& actionTable();

    WorkspaceView* view_;
    WindowManager* windowManager_ = nullptr;
    QStringList waitingWriteRefusals_; // told once the open dialog closes
    QQuickItem* mainItem_ = nullptr;
    QQuickItem* overviewItem_ = nullptr;
    QQuickItem* topBarItem_ = nullptr;
    bool quitConfirmed_ = false;
    // Set at construction and after each switch of testTimer().
    HighResolutionTimestamp referenceTime_;
    int holds_ = 0;
    QList<HeldAction> heldActions_;
    // Items of gears added to a layout that does not take them (a supplied one); their windows still read them.
    std::vector<std::unique_ptr<LayoutItem>> unownedItems_;
    FolderChooser folderChooser_;
    QPointer<Library> library_;
};
