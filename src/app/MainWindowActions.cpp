// The main window's dispatcher: the actions of the top bar and of the modal dialogs, compared in a fixed order with
// the ids of one table; the first row that matches runs. Ids compare exactly (letter case too); an id no row matches
// is ignored. The application menu's rows live in MainWindowApplicationActions.cpp.
#include "app/MainWindow.h"

#include "workspace/ContextMenu.h"
#include "workspace/QmlValue.h"
#include "workspace/WindowManager.h"

#include <QDebug>
#include <QQuickItem>

struct MainWindow::ActionRow
{
    enum class Match
    {
        Exact,
        Prefix,
    };
    QString id;
    Match match = Match::Exact;
    void (MainWindow::*run)(const QVariant& value) = nullptr;
    // For rows that read the action id too (a prefix row).
    void (MainWindow::*runWithId)(const QString& id, const QVariant& value) = nullptr;

    [[nodiscard]] bool matches(const QString& action) const
    {
        return match == Match::Exact ? action == id : action.startsWith(id);
    }
};

const QList<MainWindow::ActionRow>& MainWindow::actionTable()
{
    using Match = ActionRow::Match;
    static const QList<ActionRow> rows = {
        {QStringLiteral("SHOW_POPUP"), Match::Exact, &MainWindow::showPopup},
        {QStringLiteral("ACTION_CLOSE_CONTEXT_MENUS"), Match::Exact, &MainWindow::closeContextMenus},
        {QStringLiteral("ACTION_HIDE_CONTEXT_MENU"), Match::Exact, &MainWindow::hideContextMenu},
        // Gears and layouts.
        {QStringLiteral("ACTION_REQUEST_GEAR"), Match::Exact, &MainWindow::requestGear},
        {QStringLiteral("ACTION_REMOVE_GEAR"), Match::Exact, &MainWindow::removeGearAction},
        {QStringLiteral("ACTION_TOGGLE_TITLEBAR"), Match::Exact, &MainWindow::toggleTitlebar},
        {QStringLiteral("ACTION_TOGGLE_GEAR_VISIBILITY"), Match::Exact, &MainWindow::toggleGearVisibility},
        {QStringLiteral("ACTION_SELECT_DEFAULT_LAYOUT"), Match::Exact, &MainWindow::selectDefaultLayout},
        {QStringLiteral("ACTION_SELECT_USER_LAYOUT"), Match::Exact, &MainWindow::selectUserLayout},
        {QStringLiteral("ACTION_CONFIRM_SELECT_LAYOUT"), Match::Exact, &MainWindow::confirmSelectLayout},
        {QStringLiteral("ACTION_REMOVE_LAYOUT"), Match::Exact, &MainWindow::removeLayoutAction},
        {QStringLiteral("ACTION_RENAME_LAYOUT_"), Match::Prefix, nullptr, &MainWindow::renameLayoutAction},
        {QStringLiteral("ACTION_CREATE_LAYOUT"), Match::Exact, &MainWindow::createLayoutAction},
        {QStringLiteral("ACTION_COPY_LAYOUT"), Match::Exact, &MainWindow::copyLayoutAction},
        // The view.
        {QStringLiteral("ACTION_TOGGLE_FULLSCREEN"), Match::Exact, &MainWindow::toggleFullScreenAction},
        {QStringLiteral("ACTION_TOGGLE_OVERVIEW"), Match::Exact, &MainWindow::toggleOverview},
        {QStringLiteral("ACTION_SET_MIDI_LEARN_STATE"), Match::Exact, &MainWindow::setMidiLearnState},
        {QStringLiteral("ACTION_REFRESH_LAYOUT_ICONS"), Match::Exact, &MainWindow::refreshLayoutIcons},
        {QStringLiteral("ACTION_SET_LAYOUT_LOCK"), Match::Exact, &MainWindow::setLayoutLock},
        // The application: library progress, options.
        {QStringLiteral("ACTION_SHOW_LIBRARY_ANALYSIS_PROGRESS"), Match::Exact, &MainWindow::showAnalysisProgress},
        {QStringLiteral("ACTION_SHOW_LIBRARY_SCAN_PROGRESS"), Match::Exact, &MainWindow::showScanProgress},
        {QStringLiteral("ACTION_APPLICATION_OPTIONS"), Match::Exact, &MainWindow::showApplicationOptions},
        // The first-run setup.
        {QStringLiteral("ACTION_INITIAL_SETUP"), Match::Exact, &MainWindow::showInitialSetup},
        {QStringLiteral("ACTION_INITIAL_SETUP_FINISHED"), Match::Exact, &MainWindow::finishInitialSetup},
        {QStringLiteral("ACTION_INITIAL_SETUP_SKIPPED"), Match::Exact, &MainWindow::skipInitialSetup},
        // The application: library location, documents.
        {QStringLiteral("ACTION_SELECT_LIBRARY_LOCATION"), Match::Exact, &MainWindow::selectLibraryLocation},
        {QStringLiteral("ACTION_SCAN_LIBRARY"), Match::Exact, &MainWindow::scanLibrary},
        {QStringLiteral("ACTION_USERMANUAL"), Match::Exact, &MainWindow::openUserManual},
        {QStringLiteral("ACTION_ABOUT"), Match::Exact, &MainWindow::showAbout},
        {QStringLiteral("ACTION_LICENCE_INFORMATION"), Match::Exact, &MainWindow::openLicenceInformation},
        {QStringLiteral("ACTION_EULA"), Match::Exact, &MainWindow::openEula},
    };
    return rows;
}

void MainWindow::handleAction(const QString& id, const QVariant& value)
{
    // A JavaScript value from QML becomes a plain variant before it is kept or read.
    const QVariant plain = workspace::plainQmlValue(value);
    // An action that arrives while a layout is being switched runs once the switch is done.
    if (windowManager_->deferIfSwitching([this, id, plain] { handleAction(id, plain); }))
        return;
    if (holds_ > 0) {
        heldActions_.append(HeldAction{id, plain, QPointer<QObject>(sender())});
        return;
    }
    dispatch(id, plain);
}

void MainWindow::dispatch(const QString& id, const QVariant& value)
{
    for (const ActionRow& row : actionTable()) {
        if (!row.matches(id))
            continue;
        if (row.run != nullptr)
            (this->*row.run)(value);
        else if (row.runWithId != nullptr)
            (this->*row.runWithId)(id, value);
        return;
    }
}

void MainWindow::showPopup(const QVariant& value)
{
    if (windowManager_->isOverviewOn())
        return;
    bool empty = true;
    auto* content = qobject_cast<QQuickItem*>(workspace::firstQmlObject(value, &empty));
    if (empty) {
        qDebug("handleAction: SHOW_POPUP with ref count <=0");
        return;
    }
    if (content == nullptr)
        return;
    auto* menu = new ContextMenu();
    menu->setContent(content);
    // A refused menu (no anchor) gives its content back and goes.
    if (!windowManager_->showContextMenu(menu))
        delete menu;
}

void MainWindow::closeContextMenus(const QVariant& /*value*/)
{
    windowManager_->hideContextMenus();
}

void MainWindow::hideContextMenu(const QVariant& /*value*/) {}

void MainWindow::toggleFullScreenAction(const QVariant& /*value*/)
{
    windowManager_->hideContextMenus();
    toggleFullScreen();
}

void MainWindow::toggleOverview(const QVariant& /*value*/)
{
    windowManager_->hideContextMenus();
    if (overviewItem_ == nullptr)
        return;
    const bool on = !overviewItem_->isVisible();
    overviewItem_->setVisible(on);
    windowManager_->setOverviewOn(on);
    setTopBarProperty(QStringLiteral("overviewOn"), on);
}

void MainWindow::setMidiLearnState(const QVariant& value)
{
    windowManager_->hideContextMenus();
    windowManager_->setMidiLearnOn(value.toBool());
    setTopBarProperty(QStringLiteral("midiLearnOn"), windowManager_->isMidiLearnOn());
}

void MainWindow::refreshLayoutIcons(const QVariant& /*value*/)
{
    windowManager_->refreshLayoutIcons();
}

void MainWindow::setLayoutLock(const QVariant& value)
{
    windowManager_->setLayoutLocked(value.toBool());
    // The menus follow the lock at once, as a layout selection sets them: a user layout by its lock, a supplied
    // one always locked.
    updateLayoutInfo();
    const bool menusLocked = !windowManager_->isUserLayoutShown() || windowManager_->isLayoutLocked();
    setTopBarProperty(QStringLiteral("gearMenuLocked"), menusLocked);
    setTopBarProperty(QStringLiteral("layoutMenuLocked"), menusLocked);
}
