// The main window's first-run setup: the dialog, and what finishing or skipping it changes.
#include "app/InitialSetup.h"
#include "app/MainWindow.h"
#include "mappingui/DeviceListModel.h"
#include "workspace/OutputExternalListModel.h"
#include "workspace/WindowManager.h"
#include "os/file/Settings.h"

#include <QQuickItem>

namespace
{

// With no size stored, toSize() yields an invalid QSize (-1, -1), which goes to
// restoreLastLayout() as it is.
QSize storedWindowSize()
{
    return os::file::Settings().value(QStringLiteral("mainwindow/size")).toSize();
}

} // namespace

// Opens the setup dialog filled with the proposed devices. The origin travels through the dialog's
// dialogInitiatedFrom property and comes back in the value given to finishInitialSetup() or
// skipInitialSetup(), which decide by it whether to restore the last layout. An empty value counts
// as opened from the menu.
void MainWindow::showInitialSetup(const QVariant& value)
{
    const app::setup::Proposal proposal = app::setup::proposal();
    QString origin = value.toString();
    if (origin.isEmpty())
        origin = QLatin1String(app::setup::kFromMenu);
    WindowManager* windows = windowManager();
    windows->hideContextMenus();
    windows->showModalDialog(QStringLiteral("qrc:/data/components/dialogs/InitialSetupDialog.qml"));
    QQuickItem* dialog = windows->modalDialog();
    if (dialog == nullptr)
        return;
    const app::setup::Buttons buttons = app::setup::buttonsFor(origin);
    // An origin without known buttons leaves the dialog its own button texts and widths.
    if (buttons.known) {
        dialog->setProperty("confirmButtonText", buttons.confirmText);
        dialog->setProperty("confirmButtonWidth", buttons.confirmWidth);
        dialog->setProperty("cancelButtonText", buttons.cancelText);
        dialog->setProperty("cancelButtonWidth", buttons.cancelWidth);
    }
    // The models belong to the dialog: they go when it is replaced.
    auto* audioModel = new OutputExternalListModel(dialog);
    // The controllers without a gear: nothing is attached until a gear chooses one.
    auto* midiModel = new DeviceListModel(dialog, nullptr, nullptr, nullptr, 0, 0);
    // setProperty() matches names by their exact text: one the dialog does not declare becomes a
    // dynamic property without stopping the program, so these names must change together with the
    // QML.
    dialog->setProperty("audioModel", QVariant::fromValue<QObject*>(audioModel));
    dialog->setProperty("midiModel", QVariant::fromValue<QObject*>(midiModel));
    dialog->setProperty("selectedAudioDeviceName", proposal.audioDevice);
    dialog->setProperty("selectedContorlDeviceName", proposal.controlDevice);
    dialog->setProperty("dialogInitiatedFrom", origin);
}

// Stores the chosen devices and closes the dialog. A value that is no map reads as an empty one:
// both device names are empty and the layouts stay untouched.
void MainWindow::finishInitialSetup(const QVariant& value)
{
    const QVariantMap choice = value.toMap();
    const QString audio = choice.value(QStringLiteral("audioDevice")).toString();
    const QString control = choice.value(QStringLiteral("controlDevice")).toString();
    WindowManager* windows = windowManager();
    // Only this choice changes the layouts; the devices are stored below either way.
    if (choice.value(QStringLiteral("overwriteLayoutSettings")).toBool()) {
        const int controller = app::setup::selectStoredController(control);
        app::setup::applyToLayouts(*windows, audio, control, controller);
    }
    app::setup::storeChoice(audio, control);
    windows->closeModalDialog();
    // Runs after storeChoice(), so the layout is restored with the choice already stored.
    if (choice.value(QStringLiteral("dialogInitiatedFrom")).toString() == QLatin1String(app::setup::kFromStartup))
        restoreLastLayout(storedWindowSize());
}

// Closes the dialog without storing a device choice. Skipping at startup still marks the setup
// complete and restores the last layout; from any other origin nothing more happens.
void MainWindow::skipInitialSetup(const QVariant& value)
{
    windowManager()->closeModalDialog();
    if (value.toMap().value(QStringLiteral("dialogInitiatedFrom")).toString() !=
        QLatin1String(app::setup::kFromStartup))
        return;
    os::file::Settings().setValue(QStringLiteral("initial_setup/initial_setup_complete"), true);
    restoreLastLayout(storedWindowSize());
}

void MainWindow::showStartWizard()
{
    // Null receiver and method drop every connection to modalDialogClosed, whoever made it, before
    // the setup dialog is requested.
    disconnect(windowManager(), &WindowManager::modalDialogClosed, nullptr, nullptr);
    handleAction(QStringLiteral("ACTION_INITIAL_SETUP"), QLatin1String(app::setup::kFromStartup));
}
