// The main window's application-menu rows: the library's progress dialogs, the options window, the library folder,
// the about dialog and the local documents (manual, licences, end-user licence).
#include "app/KestroApplication.h"
#include "app/MainWindow.h"
#include "library/Library.h"
#include "library/LibraryFolderOffer.h"
#include "os/file/AppLocations.h"
#include "workspace/UtilityWindow.h"
#include "workspace/WindowManager.h"

#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QQuickItem>
#include <QStandardPaths>

#include <utility>

namespace
{

const QString kOptionsId = QStringLiteral("ACTION_APPLICATION_OPTIONS");
// The value of "ACTION_SELECT_LIBRARY_LOCATION" that scans the chosen folder at once.
constexpr const char* kScanNow = "scan";
// The options window is made at (100, 100) and centred on the main window once its content has its size.
constexpr int kOptionsStart = 100;

QString systemFolderDialog(QWidget* parent, const QString& caption, const QString& startFolder,
                           QFileDialog::Options options)
{
    return QFileDialog::getExistingDirectory(parent, caption, startFolder, options);
}

} // namespace

const QUrl MainWindow::kGeneralOptionsUrl(QStringLiteral("qrc:/data/components/workspace/GeneralOptionsWindow.qml"));
const QUrl MainWindow::kAboutUrl(QStringLiteral("qrc:/data/components/dialogs/AboutDialog.qml"));
const QUrl MainWindow::kAnalysisProgressUrl(QStringLiteral("qrc:/data/components/dialogs/LibraryAnalysisProgress.qml"));
const QUrl MainWindow::kScanProgressUrl(QStringLiteral("qrc:/data/components/dialogs/LibraryScanProgress.qml"));
const QUrl MainWindow::kLayoutRepairUrl(QStringLiteral("qrc:/data/components/dialogs/CancelActionDialog.qml"));
const QUrl MainWindow::kScanOfferUrl(QStringLiteral("qrc:/data/components/dialogs/ScanLibraryOffer.qml"));

QUrl MainWindow::documentUrl(const QString& fileName)
{
    return QUrl::fromLocalFile(os::file::resourceFolder() + fileName);
}

void MainWindow::setFolderChooser(FolderChooser chooser)
{
    folderChooser_ = std::move(chooser);
}

void MainWindow::setLibrary(Library* library)
{
    library_ = library;
}

Library* MainWindow::library() const
{
    return library_ != nullptr ? library_.data() : KestroApplication::library();
}

void MainWindow::showAnalysisProgress(const QVariant& /*value*/)
{
    windowManager_->hideContextMenus();
    windowManager_->showModalDialog(kAnalysisProgressUrl.toString());
    QQuickItem* dialog = windowManager_->modalDialog();
    if (dialog == nullptr)
        return;
    const Library* tracks = library();
    dialog->setProperty("totalTracks", tracks != nullptr ? static_cast<int>(tracks->analysisQueue().size()) : 0);
}

void MainWindow::showScanProgress(const QVariant& /*value*/)
{
    windowManager_->hideContextMenus();
    windowManager_->showModalDialog(kScanProgressUrl.toString());
    if (QQuickItem* dialog = windowManager_->modalDialog())
        dialog->setProperty("scannedTracks", 0);
}

void MainWindow::showApplicationOptions(const QVariant& /*value*/)
{
    windowManager_->hideContextMenus();
    // An open options window comes forward instead (no window is made).
    UtilityWindow* window =
        windowManager_->createUtilityWindow(kGeneralOptionsUrl, kOptionsStart, kOptionsStart, kOptionsId);
    if (window == nullptr)
        return;
    windowManager_->addUtilityWindow(window);
    window->moveTo(QPointF(width() / 2 - window->contentWidth() / 2, height() / 2 - window->contentHeight() / 2));
}

void MainWindow::selectLibraryLocation(const QVariant& value)
{
    windowManager_->hideContextMenus();
    const FolderChooser& choose = folderChooser_ ? folderChooser_ : FolderChooser(&systemFolderDialog);
    const QString folder = choose(this, QStringLiteral("Select library location"),
                                  QStandardPaths::writableLocation(QStandardPaths::HomeLocation),
                                  QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (folder.isEmpty())
        return;
    Library* tracks = library();
    if (tracks == nullptr)
        return;
    tracks->setLocation(folder);
    // Chosen for a scan the user asked for: it runs at once.
    if (value.toString() == QLatin1String(kScanNow)) {
        scanLibrary(QVariant());
        return;
    }
    // The folder's tracks reach the library only by a scan: offer it at once.
    windowManager_->showModalDialog(kScanOfferUrl.toString());
    if (QQuickItem* dialog = windowManager_->modalDialog())
        dialog->setProperty("location", QDir::toNativeSeparators(folder));
}

void MainWindow::scanLibrary(const QVariant& value)
{
    Library* tracks = library();
    if (tracks == nullptr)
        return;
    // The offered folder, taken: it becomes the library folder.
    const QString taken = value.typeId() == QMetaType::QString ? value.toString() : QString();
    if (!taken.isEmpty())
        tracks->setLocation(taken);
    if (tracks->location().isEmpty()) {
        // No library folder yet: the user's music folder is offered, or, without one, the folder dialog opens.
        const QString proposed = proposedLibraryFolder();
        if (proposed.isEmpty()) {
            selectLibraryLocation(QString::fromLatin1(kScanNow));
            return;
        }
        windowManager_->showModalDialog(kScanOfferUrl.toString());
        if (QQuickItem* dialog = windowManager_->modalDialog()) {
            dialog->setProperty("location", QDir::toNativeSeparators(proposed));
            dialog->setProperty("proposed", true);
            dialog->setProperty("confirmValue", proposed);
        }
        return;
    }
    showScanProgress(QVariant());
    tracks->scan();
}

void MainWindow::openDocument(const QString& fileName)
{
    const QUrl url = documentUrl(fileName);
    qDebug().noquote() << QStringLiteral("opening ") + url.toString();
    QDesktopServices::openUrl(url);
}

void MainWindow::openUserManual(const QVariant& /*value*/)
{
    openDocument(QLatin1String(kManualFile));
}

void MainWindow::showAbout(const QVariant& /*value*/)
{
    windowManager_->showModalDialog(kAboutUrl.toString());
}

void MainWindow::openLicenceInformation(const QVariant& /*value*/)
{
    openDocument(QLatin1String(kLicenceFile));
}

void MainWindow::openEula(const QVariant& /*value*/)
{
    openDocument(QLatin1String(kEulaFile));
}
