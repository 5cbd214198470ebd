#pragma once

#include "library/BrowserWindowIf.h"
#include "workspace/GearWindow.h"

#include <QPointer>
#include <QQuickItem>

#include <functional>

class BrowserGear;

// The window of the library browser: shows browser/Browser.qml (the tree, the search, the track table and the
// preview footer), turns the actions of the content and of its two popups (the track table's columns and the
// library's search fields) into calls on its gear, and keeps the track table's header and visible columns in the
// gear's settings group ("trackTableHeader", "trackTableHeaderColumns"). The search fields are the top-level
// setting "librarySearchFields".
//
// QML contract of the content: child "trackItemsView" (the LibraryTableBrowser); properties "previewVolume",
// "previewPosition", "previewPlaybackOn", "footerVisible"; methods "selectNextCollection", "selectPreviousCollection",
// "toggleSelectedCollectionExpansion", "selectNextTrack", "selectPreviousTrack", "toggleTrackTableColumn",
// "refreshSearchResults", "setMidiLearnButtonState". Of each popup: "anchor" and the method
// "restoreMenuItemState(column, on)".
//
// The tree's context menu (browser/SourceTreeMenu.qml) sends, beside "ACTION_EXPORT_COLLECTION" and
// "DELETE_COLLECTION": "ACTION_NEW_COLLECTION" (a top-level collection "Untitled"), "ACTION_RENAME_COLLECTION" (the
// content's "renameSelectedCollection"), "ACTION_IMPORT_COLLECTION" (asks for a collection file and reads it),
// "ACTION_SCAN_LIBRARY" and "ACTION_ANALYZE_LIBRARY" (the library's scan and analysis, with the main window's
// progress dialogs; a scan asked for while no library folder is set goes to the main window, which offers one).
//
// GUI thread only.
class BrowserWindow : public GearWindow, public BrowserWindowIf
{
    Q_OBJECT

  public:
    // Asks where a collection goes: the proposed path in, the chosen path out (empty: cancelled).
    using ExportDialog = std::function<QString(const QString& proposedPath)>;
    // Asks which collection file to read: the folder to start in, the chosen file out (empty: cancelled).
    using ImportDialog = std::function<QString(const QString& folder)>;

    static constexpr double kPositionThreshold = 0.002;

    BrowserWindow(WindowManager* windowManager, const QColor& colour);
    ~BrowserWindow() override;

    [[nodiscard]] GearType gearType() const override { return GEARTYPE_BROWSER; }
    void setFooterVisible(bool visible) override;
    void saveSettings() override;
    void loadSettings() override;
    void changeComponentValue(const QString& name, const QVariant& value) override;

    // BrowserWindowIf
    void invokeContentMethod(const QString& method, const QVariant& value) override;
    void setContentValue(const QString& name, const QVariant& value) override;
    [[nodiscard]] sw::application::LibraryTableBrowser* trackTable() const override;
    void bringToFrontAndToggleMaximized() override;
    void setMidiLearnButtonState(const QString& action, const QVariant& state) override;

    [[nodiscard]] BrowserGear* browserGear() const;
    [[nodiscard]] QQuickItem* columnPopup() const { return columnPopup_; }
    [[nodiscard]] QQuickItem* searchFieldPopup() const { return searchFieldPopup_; }
    [[nodiscard]] double shownPreviewPosition() const { return shownPreviewPosition_; }
    // Seam for tests.
    void setExportDialog(ExportDialog dialog) { exportDialog_ = std::move(dialog); }
    void setImportDialog(ImportDialog dialog) { importDialog_ = std::move(dialog); }
    // The program's dialogs: a save dialog titled "Export collection", an open dialog titled "Import collection".
    static QString askExportPathWithDialog(const QString& proposedPath);
    static QString askImportPathWithDialog(const QString& folder);

  public slots:
    void handleAction(const QString& id, const QVariant& value) override;
    void setPreviewPosition(double relativePosition) override;

  private:
    QQuickItem* makePopup(const QUrl& url);
    void openPopup(QQuickItem* popup, int placementMode);
    void toggleSearchField(const QString& name);
    void exportCollection(int collectionId);
    void importCollection();
    void scanLibrary();
    void analyzeLibrary();
    // The action to the main window (the context object "mainWindow"), whose progress dialogs follow the library.
    void tellMainWindow(const QString& action);
    // The root context's object of that name; null when absent or of another kind.
    template <typename T> [[nodiscard]] T* contextObject(const char* name) const;
    // The column popup follows the table's hidden columns.
    void showColumnStates();

    double shownPreviewPosition_ = 0.0;
    QPointer<QQuickItem> columnPopup_;
    QPointer<QQuickItem> searchFieldPopup_;
    QMetaObject::Connection tableConnection_;
    ExportDialog exportDialog_;
    ImportDialog importDialog_;
};
