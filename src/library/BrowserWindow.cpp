/*
 * Turns the action strings of the browser's QML into calls on the gear, the library, the settings
 * or the content, and passes the gear's changes back to the content. handleAction() is the hub: it
 * tries a chain of ids, then three tables, and leaves the rest to the base window. The library and
 * the main window are looked up in the root context when needed, so a missing one makes the action
 * do nothing. The column popup mirrors the track table: it is filled once at construction, again
 * on the table's signal, and again when the settings are loaded.
 */
#include "library/BrowserWindow.h"

#include "library/BrowserGear.h"
#include "library/Library.h"
#include "library/LibraryTableBrowser.h"
#include "library/TrackColumns.h"
#include "os/file/Settings.h"
#include "skin/ComponentCache.h"
#include "workspace/ContextMenu.h"
#include "workspace/WindowManager.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QModelIndex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace
{

const QUrl kBrowserUrl(QStringLiteral("qrc:/data/components/browser/Browser.qml"));
const QUrl kColumnPopupUrl(QStringLiteral("qrc:/data/components/browser/ColumnSelectionPopup.qml"));
const QUrl kSearchFieldPopupUrl(QStringLiteral("qrc:/data/components/browser/SearchFieldSelectionPopup.qml"));
const QString kCancelActionUrl = QStringLiteral("qrc:/data/components/dialogs/CancelActionDialog.qml");
const QString kSearchFields = QStringLiteral("librarySearchFields");
const QString kHeaderKey = QStringLiteral("trackTableHeader");
const QString kColumnsKey = QStringLiteral("trackTableHeaderColumns");

// The search-field toggles of the search field popup and the field each one switches.
struct SearchToggle
{
    const char* action;
    const char* field;
};
// The field name is what toggleSearchField() writes to the settings, so renaming one here leaves
// entries under the old name that its toggle no longer finds.
const SearchToggle kSearchToggles[] = {
    {"ACTION_TOGGLE_SEARCH_TITLE_COLUMN", "title"},       {"ACTION_TOGGLE_SEARCH_ARTIST_COLUMN", "artist"},
    {"ACTION_TOGGLE_SEARCH_ALBUM_COLUMN", "album"},       {"ACTION_TOGGLE_SEARCH_YEAR_COLUMN", "year"},
    {"ACTION_TOGGLE_SEARCH_COMMENT_COLUMN", "comment"},   {"ACTION_TOGGLE_SEARCH_TRACK_COLUMN", "track"},
    {"ACTION_TOGGLE_SEARCH_GENRE_COLUMN", "genre"},       {"ACTION_TOGGLE_SEARCH_LENGTH_COLUMN", "length"},
    {"ACTION_TOGGLE_SEARCH_TEMPO_COLUMN", "bpm"},         {"ACTION_TOGGLE_SEARCH_KEY_COLUMN", "key"},
    {"ACTION_TOGGLE_SEARCH_RATING_COLUMN", "rating"},     {"ACTION_TOGGLE_SEARCH_PATH_COLUMN", "path"},
    {"ACTION_TOGGLE_SEARCH_GROUPING_COLUMN", "grouping"}, {"ACTION_TOGGLE_SEARCH_COMPOSER_COLUMN", "composer"},
};

// The actions whose value is a wheel mode or a sensitivity for the gear.
const char* const kWheelModeActions[] = {"ACTION_SELECT_COLLECTION_WHEELMODE", "ACTION_SELECT_TRACK_WHEELMODE",
                                         "ACTION_PREVIEW_POSITION_WHEELMODE", "ACTION_PREVIEW_VOLUME_WHEELMODE"};
// The matched id goes to the gear together with the value, so it is the gear that tells the four
// apart. The same holds for the wheel modes above.
const char* const kSensitivityActions[] = {"ACTION_SELECT_COLLECTION_SENSITIVITY", "ACTION_SELECT_TRACK_SENSITIVITY",
                                           "ACTION_PREVIEW_POSITION_SENSITIVITY", "ACTION_PREVIEW_VOLUME_SENSITIVITY"};

// Asks the meta-object whether the method exists, after normalising the signature so that spacing
// does not matter. Tested before invokeMethod(), which would otherwise print a warning when the
// QML has no such method. A null object gives false, so callers need no null check of their own.
bool hasMethod(const QObject* object, const char* signature)
{
    return object != nullptr &&
           object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

// A number sent from QML (an int, or a JavaScript number as a double); 0 for anything else.
double realValue(const QVariant& value)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    // A conversion can succeed and still give NaN or infinity, since a JavaScript number can be
    // either. Both become 0 here, before they reach the gear as a seek position, a volume or a
    // sensitivity.
    return ok && std::isfinite(number) ? number : 0.0;
}

int intValue(const QVariant& value)
{
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok ? number : 0;
}

} // namespace

// The dialogs start as the real file dialogs and can be replaced through the setters. The popups
// are made before the first showColumnStates(), which needs both the column popup and the table
// and returns quietly when one is absent.
BrowserWindow::BrowserWindow(WindowManager* windowManager, const QColor& colour)
    : GearWindow(windowManager, kBrowserUrl, colour)
    , exportDialog_(askExportPathWithDialog)
    , importDialog_(askImportPathWithDialog)
{
    columnPopup_ = makePopup(kColumnPopupUrl);
    searchFieldPopup_ = makePopup(kSearchFieldPopupUrl);
    if (sw::application::LibraryTableBrowser* table = trackTable()) {
        tableConnection_ = connect(table, &sw::application::LibraryTableBrowser::hiddenColumnsChanged, this,
                                   &BrowserWindow::showColumnStates);
    }
    showColumnStates();
}

BrowserWindow::~BrowserWindow()
{
    // QObject would drop this connection only in its own destructor, after the members of this
    // class are gone. A signal from the table in between would run showColumnStates() on a
    // half-destroyed window.
    disconnect(tableConnection_);
    // A popup that a menu still holds goes with the menu; the others are this window's.
    for (QQuickItem* popup : {columnPopup_.data(), searchFieldPopup_.data()})
        if (popup != nullptr && popup->parentItem() == nullptr)
            delete popup;
}

// Builds one hidden popup from its QML file. Null comes back when there is no engine, the
// component is not ready or its root is not an item; the window then works on without that popup,
// because hasMethod() and openPopup() accept null.
QQuickItem* BrowserWindow::makePopup(const QUrl& url)
{
    QQmlEngine* engine = windowManager() != nullptr ? windowManager()->engine() : nullptr;
    skin::ComponentCache::instance();
    QQmlComponent* component = engine != nullptr ? skin::ComponentCache::component(engine, url) : nullptr;
    if (component == nullptr || !component->isReady()) {
        if (component != nullptr)
            qWarning().noquote() << "The browser popup could not be built:" << component->errorString();
        return nullptr;
    }
    QObject* object = component->create();
    auto* popup = qobject_cast<QQuickItem*>(object);
    if (popup == nullptr) {
        // The object exists but is not a QQuickItem, and nothing else holds it yet. Deleting null,
        // when create() itself failed, does nothing.
        delete object;
        return nullptr;
    }
    // The popup has no parent while it is not in a menu. With C++ ownership the JavaScript garbage
    // collector leaves it alone even then, and the destructor is what deletes it.
    QQmlEngine::setObjectOwnership(popup, QQmlEngine::CppOwnership);
    popup->setVisible(false);
    // Queued, through the receiver that holds actions back during a layout switch; the menu that shows the popup
    // makes the same connection, which stays single.
    connect(popup, SIGNAL(actionPerformed(QString, QVariant)), this, SLOT(receiveAction(QString, QVariant)),
            static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::UniqueConnection));
    return popup;
}

// Looks the name up afresh at each call, so a context property set or replaced after the window
// was built is found. The body can stay in this source file because the template is private and
// used only here.
template <typename T> T* BrowserWindow::contextObject(const char* name) const
{
    QQmlEngine* engine = windowManager() != nullptr ? windowManager()->engine() : nullptr;
    return engine != nullptr
               ? qobject_cast<T*>(engine->rootContext()->contextProperty(QString::fromLatin1(name)).value<QObject*>())
               : nullptr;
}

// Sends the action without a value. When the main window is missing or has no such handler,
// nothing is called and the caller is not told.
void BrowserWindow::tellMainWindow(const QString& action)
{
    if (QObject* main = contextObject<QObject>("mainWindow"); hasMethod(main, "handleAction(QString,QVariant)"))
        QMetaObject::invokeMethod(main, "handleAction", Q_ARG(QString, action), Q_ARG(QVariant, QVariant()));
}

void BrowserWindow::scanLibrary()
{
    Library* library = contextObject<Library>("library");
    if (library == nullptr)
        return;
    // No library folder yet: the main window offers one (the user's music folder, or the folder dialog) and scans it.
    if (library->location().isEmpty()) {
        tellMainWindow(QStringLiteral("ACTION_SCAN_LIBRARY"));
        return;
    }
    // The progress dialog is asked for before the scan starts, so that it can follow the scan from
    // its beginning.
    tellMainWindow(QStringLiteral("ACTION_SHOW_LIBRARY_SCAN_PROGRESS"));
    library->scan();
}

void BrowserWindow::analyzeLibrary()
{
    Library* library = contextObject<Library>("library");
    if (library == nullptr)
        return;
    // The progress dialog counts the queue when it opens: once the library has read it (off this thread).
    connect(
        library, &Library::analysisQueueFilled, this,
        [this] { tellMainWindow(QStringLiteral("ACTION_SHOW_LIBRARY_ANALYSIS_PROGRESS")); }, Qt::SingleShotConnection);
    // The connection above has to exist before this call, or a queue that is filled at once would
    // go unnoticed and no dialog would open. It removes itself after the first signal, so repeated
    // analyses do not pile up connections that have already fired.
    library->populateAnalysisQueue();
    library->analyze();
}

// Null when there is no gear or it is of another kind. The callers in this class test for that
// before they use it.
BrowserGear* BrowserWindow::browserGear() const
{
    return qobject_cast<BrowserGear*>(gear());
}

// Searches the whole object tree of the content by object name at each call and keeps no pointer.
// The objectName in the QML must therefore stay "trackItemsView"; without it the column popup and
// the stored header are left alone.
sw::application::LibraryTableBrowser* BrowserWindow::trackTable() const
{
    return content() != nullptr
               ? content()->findChild<sw::application::LibraryTableBrowser*>(QStringLiteral("trackItemsView"))
               : nullptr;
}

// ---- what the gear changes ----------------------------------------------------------------------------------------

void BrowserWindow::invokeContentMethod(const QString& method, const QVariant& value)
{
    // The interface declares this as pure virtual, and a function inherited from the other base
    // does not implement it. Without this forwarding override the class would be abstract.
    GearWindow::invokeContentMethod(method, value);
}

void BrowserWindow::setContentValue(const QString& name, const QVariant& value)
{
    setContentProperty(name, value);
}

// Has the same effect as setContentValue(): that one serves the interface the gear uses, this one
// overrides the base window's function.
void BrowserWindow::changeComponentValue(const QString& name, const QVariant& value)
{
    setContentProperty(name, value);
}

void BrowserWindow::bringToFrontAndToggleMaximized()
{
    if (windowManager() != nullptr)
        windowManager()->bringToFront(this);
    toggleMaximized();
}

void BrowserWindow::setMidiLearnButtonState(const QString& action, const QVariant& state)
{
    // A QML function with untyped parameters is seen from C++ as taking QVariants. That is why the
    // signature names QVariant twice and the action string is wrapped in one.
    if (hasMethod(content(), "setMidiLearnButtonState(QVariant,QVariant)"))
        QMetaObject::invokeMethod(content(), "setMidiLearnButtonState", Q_ARG(QVariant, action),
                                  Q_ARG(QVariant, state));
}

void BrowserWindow::setFooterVisible(bool visible)
{
    setContentProperty(QStringLiteral("footerVisible"), visible);
}

void BrowserWindow::setPreviewPosition(double relativePosition)
{
    // NaN is replaced before the clamp, since std::clamp compares and would let it through. A
    // position of 1.2 becomes 1.0 and one of -0.1 becomes 0.0.
    const double position = std::clamp(std::isnan(relativePosition) ? 0.0 : relativePosition, 0.0, 1.0);
    // The comparison is with the last position shown, not the last one received, so small steps
    // add up. With 0.500 shown, 0.501 is dropped, and 0.503 after it goes through because it is
    // 0.003 away.
    if (std::abs(position - shownPreviewPosition_) <= kPositionThreshold)
        return;
    shownPreviewPosition_ = position;
    setContentProperty(QStringLiteral("previewPosition"), position);
}

// ---- actions ------------------------------------------------------------------------------------------------------

void BrowserWindow::handleAction(const QString& id, const QVariant& value)
{
    // A text value that begins with "midi" belongs to the base window whatever the id is. Tested
    // first, so that such a message for "ACTION_PLAY" does not also start the player.
    if (value.typeId() == QMetaType::QString && value.toString().startsWith(QLatin1String("midi"))) {
        GearWindow::handleAction(id, value);
        return;
    }
    // May be null. The branches that need the gear test it, while those that only touch the
    // content, the popups or the library go on without it.
    BrowserGear* gear = browserGear();
    // The entries of the tree's menu close it first.
    static const QStringList kMenuEntries = {
        QStringLiteral("ACTION_NEW_COLLECTION"),    QStringLiteral("ACTION_RENAME_COLLECTION"),
        QStringLiteral("ACTION_EXPORT_COLLECTION"), QStringLiteral("ACTION_IMPORT_COLLECTION"),
        QStringLiteral("DELETE_COLLECTION"),        QStringLiteral("ACTION_SCAN_LIBRARY"),
        QStringLiteral("ACTION_ANALYZE_LIBRARY")};
    // Done before the branches because import and export wait in a file dialog, and the menu would
    // otherwise stay open behind it.
    if (kMenuEntries.contains(id) && windowManager() != nullptr)
        windowManager()->hideContextMenus();
    if (id == QLatin1String("ACTION_CREATE_COLLECTION_FROM_TRACKS")) {
        if (gear != nullptr)
            gear->createCollectionFromTracks(value.toList(), QStringLiteral("<Untitled>"));
    } else if (id == QLatin1String("ACTION_EXPORT_COLLECTION")) {
        exportCollection(intValue(value));
    } else if (id == QLatin1String("ACTION_NEW_COLLECTION")) {
        if (gear != nullptr)
            gear->addCollection(QStringLiteral("Untitled"));
    } else if (id == QLatin1String("ACTION_IMPORT_COLLECTION")) {
        importCollection();
    } else if (id == QLatin1String("ACTION_RENAME_COLLECTION")) {
        invokeContentMethod(QStringLiteral("renameSelectedCollection"), QVariant());
    } else if (id == QLatin1String("ACTION_SCAN_LIBRARY")) {
        scanLibrary();
    } else if (id == QLatin1String("ACTION_ANALYZE_LIBRARY")) {
        analyzeLibrary();
    } else if (id == QLatin1String("DELETE_COLLECTION")) {
        // A value that holds no model index turns into an invalid one here and reaches the gear as
        // such.
        if (gear != nullptr)
            gear->removeCollection(value.value<QModelIndex>());
    } else if (id == QLatin1String("ACTION_PLAY")) {
        if (gear != nullptr)
            gear->play();
    } else if (id == QLatin1String("ACTION_STOP")) {
        // Stop goes back to the track's start, as the position shown does.
        if (gear != nullptr) {
            gear->stop();
            gear->seek(0.0);
        }
        // The content is set directly, so the position shown returns to the start even when there
        // is no gear to report it.
        setPreviewPosition(0.0);
    } else if (id == QLatin1String("ACTION_LOAD_TRACK")) {
        // A missing file goes to the gear too, which says so in the preview instead of playing it.
        const QString path = value.toString();
        if (gear != nullptr && !path.isEmpty())
            gear->loadClip(path);
    } else if (id == QLatin1String("ACTION_SELECT_TRACKTABLE_COLUMNS")) {
        openPopup(columnPopup_, 3);
    } else if (id == QLatin1String("ACTION_SELECT_LIBRARY_SEARCH_FIELDS")) {
        openPopup(searchFieldPopup_, 1);
    } else if (id == QLatin1String("ACTION_TOGGLE_PREVIEW_PLAYER")) {
        if (windowManager() != nullptr)
            windowManager()->hideContextMenus();
        setFooterVisible(!isFooterVisible());
    } else if (id == QLatin1String("PREVIEW_SEEK")) {
        if (windowManager() != nullptr)
            windowManager()->hideContextMenus();
        if (gear != nullptr)
            gear->seek(realValue(value));
    } else if (id == QLatin1String("TOGGLE_TRACK_TABLE_COLUMN")) {
        invokeContentMethod(QStringLiteral("toggleTrackTableColumn"), intValue(value));
    } else if (id == QLatin1String("ACTION_SET_PREVIEW_VOLUME")) {
        if (gear != nullptr)
            gear->setPreviewVolume(realValue(value));
    } else if (id == QLatin1String("ACTION_COLLECTION_EXPAND_COLLAPSE")) {
        // QString() makes a valid variant, so by the interface's rule the method is called with
        // one argument. The calls that pass QVariant() call theirs with none.
        invokeContentMethod(QStringLiteral("toggleSelectedCollectionExpansion"), QString());
    } else {
        // Each match in the three tables returns at once, so the base window at the end gets only
        // the ids that nothing here has handled.
        for (const SearchToggle& toggle : kSearchToggles) {
            if (id == QLatin1String(toggle.action)) {
                toggleSearchField(QString::fromLatin1(toggle.field));
                return;
            }
        }
        for (const char* action : kWheelModeActions) {
            if (id == QLatin1String(action)) {
                if (gear != nullptr)
                    gear->setWheelModeFromQml(id, value.toString());
                return;
            }
        }
        for (const char* action : kSensitivityActions) {
            if (id == QLatin1String(action)) {
                if (gear != nullptr)
                    gear->setWheelSensitivity(id, realValue(value));
                return;
            }
        }
        GearWindow::handleAction(id, value);
    }
}

void BrowserWindow::toggleSearchField(const QString& name)
{
    // The tempo is one field under two names: "bpm" (which the default list and the track table's search use) and
    // "tempo". Either one switches it off; switching it on adds "bpm".
    QStringList names{name};
    if (name == QLatin1String("bpm"))
        names.append(QStringLiteral("tempo"));
    os::file::Settings settings;
    QStringList fields = settings.value(kSearchFields).toStringList();
    // With "title" and "tempo" stored, toggling "bpm" finds "tempo", removes it and leaves
    // "title". Toggling again finds neither name and appends "bpm". removeAll() also clears a name
    // stored twice.
    const bool present =
        std::any_of(names.cbegin(), names.cend(), [&](const QString& n) { return fields.contains(n); });
    if (present) {
        for (const QString& n : names)
            fields.removeAll(n);
    } else {
        fields.append(name);
    }
    settings.setValue(kSearchFields, fields);
    // The new list is stored first. The call carries no fields itself, it only tells the content
    // to search again.
    invokeContentMethod(QStringLiteral("refreshSearchResults"), QVariant());
}

void BrowserWindow::openPopup(QQuickItem* popup, int placementMode)
{
    // Callers pass QPointers, so a popup that was destroyed along with its menu arrives as null
    // and the action does nothing.
    if (popup == nullptr || windowManager() == nullptr)
        return;
    const QPointF press = windowManager()->lastPressPosition();
    // The place of the last press as text, with fractions cut off: a press at (120.7, 45.2) gives
    // "120,45,1x1".
    popup->setProperty("anchor",
                       QStringLiteral("%1,%2,1x1").arg(static_cast<int>(press.x())).arg(static_cast<int>(press.y())));
    auto* menu = new ContextMenu();
    menu->setAnchorItem(this);
    menu->setContent(popup);
    menu->setPlacementMode(placementMode);
    // The window manager keeps the menu when it returns true. When it refuses, the menu is still
    // owned here and has to be deleted.
    if (!windowManager()->showContextMenu(menu))
        delete menu;
}

QString BrowserWindow::askExportPathWithDialog(const QString& proposedPath)
{
    return QFileDialog::getSaveFileName(nullptr, QStringLiteral("Export collection"), proposedPath);
}

QString BrowserWindow::askImportPathWithDialog(const QString& folder)
{
    return QFileDialog::getOpenFileName(nullptr, QStringLiteral("Import collection"), folder,
                                        QStringLiteral("Collections (*.txt);;All files (*)"));
}

void BrowserWindow::importCollection()
{
    BrowserGear* gear = browserGear();
    // Calling an empty std::function would throw, and without a gear there is nobody to read the
    // file, so no dialog is opened in either case.
    if (gear == nullptr || !importDialog_)
        return;
    const QString path = importDialog_(QDir::homePath());
    if (path.isEmpty())
        return;
    // The gear answers with the text of the error; an empty text means the import worked.
    const QString error = gear->importCollection(path);
    if (error.isEmpty() || windowManager() == nullptr)
        return;
    windowManager()->showModalDialog(kCancelActionUrl);
    // The dialog has to be open before it can be given its text. When none was opened,
    // modalDialog() is null and the error is not shown.
    if (QQuickItem* dialog = windowManager()->modalDialog()) {
        dialog->setProperty("infoText", error);
        dialog->setProperty("cancelButtonText", QStringLiteral("OK"));
    }
}

void BrowserWindow::exportCollection(int collectionId)
{
    BrowserGear* gear = browserGear();
    if (gear == nullptr)
        return;
    Library* library = contextObject<Library>("library");
    // The name only serves the proposed file name. An unknown id, or no library, gives
    // "Collection", while the export itself still goes by the id.
    TrackCollection* collection = library != nullptr ? library->collection(collectionId) : nullptr;
    const QString name = collection != nullptr ? collection->name() : QStringLiteral("Collection");
    // A collection named "Jazz" is proposed as "Jazz.txt" in the user's home folder. An empty
    // export function counts as a cancelled dialog.
    const QString path =
        exportDialog_ ? exportDialog_(QDir::home().filePath(name + QStringLiteral(".txt"))) : QString();
    if (path.isEmpty())
        return;
    // The export comes first in the condition, so it runs even without a window manager; only the
    // message about a failure needs one.
    if (gear->exportCollection(collectionId, path) || windowManager() == nullptr)
        return;
    windowManager()->showModalDialog(kCancelActionUrl);
    if (QQuickItem* dialog = windowManager()->modalDialog()) {
        dialog->setProperty(
            "infoText",
            QStringLiteral("The collection could not be exported to %1.").arg(QDir::toNativeSeparators(path)));
        dialog->setProperty("cancelButtonText", QStringLiteral("OK"));
    }
}

// ---- settings -----------------------------------------------------------------------------------------------------

void BrowserWindow::showColumnStates()
{
    sw::application::LibraryTableBrowser* table = trackTable();
    if (table == nullptr || !hasMethod(columnPopup_, "restoreMenuItemState(QVariant,QVariant)"))
        return;
    // Every column is sent, because the table's signal is handled without asking which one
    // changed. The popup wants to know what is shown, so the hidden state is negated.
    for (int column = 0; column < kTrackColumnCount; ++column)
        QMetaObject::invokeMethod(columnPopup_, "restoreMenuItemState", Q_ARG(QVariant, column),
                                  Q_ARG(QVariant, !table->isColumnHidden(column)));
}

void BrowserWindow::saveSettings()
{
    // The settings group is named by the gear, so without one there is no place to store anything.
    if (browserGear() == nullptr)
        return;
    sw::application::LibraryTableBrowser* table = trackTable();
    os::file::Settings settings;
    settings.beginGroup(gear()->settingsGroupName());
    if (table != nullptr) {
        settings.setValue(kHeaderKey, table->headerState());
        // Holds the numbers of the shown columns: of columns 0 to 4 with 1 and 3 hidden, it has 0,
        // 2 and 4. loadSettings() reads an empty list as all columns shown.
        QVariantList visible;
        for (int column = 0; column < kTrackColumnCount; ++column)
            if (!table->isColumnHidden(column))
                visible.append(column);
        settings.setValue(kColumnsKey, visible);
    }
    settings.endGroup();
}

void BrowserWindow::loadSettings()
{
    if (browserGear() == nullptr)
        return;
    sw::application::LibraryTableBrowser* table = trackTable();
    os::file::Settings settings;
    settings.beginGroup(gear()->settingsGroupName());
    if (table != nullptr) {
        // An absent or unreadable state gives the table's default layout.
        table->restoreHeaderState(settings.value(kHeaderKey).toByteArray());
        QList<int> visible;
        for (const QVariant& entry : settings.value(kColumnsKey).toList())
            visible.append(entry.toInt());
        const bool haveColumns = hasMethod(columnPopup_, "restoreMenuItemState(QVariant,QVariant)");
        // Runs after the header state has been restored, so that the stored list decides over what
        // that state says about hidden columns.
        for (int column = 0; column < kTrackColumnCount; ++column) {
            // Without a stored list every column counts as shown. With 0 and 2 stored, column 1
            // gives false, and a table that does not hide it answers false too. Equal answers mean
            // that table and choice disagree, and one toggle brings them together.
            const bool shown = visible.isEmpty() || visible.contains(column);
            if (haveColumns)
                QMetaObject::invokeMethod(columnPopup_, "restoreMenuItemState", Q_ARG(QVariant, column),
                                          Q_ARG(QVariant, shown));
            // The table shows the stored choice.
            if (table->isColumnHidden(column) == shown)
                table->toggleColumn(column);
        }
        table->hideDefaultColumns();
    }
    settings.endGroup();
}
