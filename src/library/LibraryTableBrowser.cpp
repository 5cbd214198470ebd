/*
 * Every way of filling the track table ends in the same table model: the code picks its source
 * (library or folder), resets or sets its filter, clears the search, then updates the folder text.
 * A tree item takes a detour through its data source, which gets this object and calls back into
 * it. The current rule, the shown folder and the selection are shared state, and are dropped or
 * replaced when the library, the model or the tree rows under them go away. Replacing the model
 * also replaces the selection model and applies the stored sort and the default hidden columns
 * again.
 */
#include "library/LibraryTableBrowser.h"

#include "common/TrackTableColumnOrder.h"
#include "library/BrowserDataSource.h"
#include "library/BrowserTreeItemModel.h"
#include "library/FileIconProvider.h"
#include "library/ITunesTracksModel.h"
#include "library/Library.h"
#include "library/LibraryFileSystemModel.h"
#include "library/LibraryTrackModel.h"
#include "library/TrackColumns.h"
#include "library/TrackTableModel.h"
#include "os/file/Settings.h"

#include <QDir>
#include <QKeyEvent>
#include <QQmlContext>

#include <algorithm>

namespace sw::application
{

namespace
{

// Doubles as a key: it is the initial folder text, the text for an empty search, and what
// selectDynamicCollection compares an index's display text with.
const QString kAllTracks = QStringLiteral("All tracks");

// The track information keys and the columns they come from ("art" is made from "path").
const struct
{
    const char* key;
    int column;
} kInfoKeys[] = {
    {"track", TRACKCOLUMN_TITLE},
    {"artist", TRACKCOLUMN_ARTIST},
    {"album", TRACKCOLUMN_ALBUM},
    {"year", TRACKCOLUMN_YEAR},
    {"comment", TRACKCOLUMN_COMMENT},
    {"track#", TRACKCOLUMN_TRACK},
    {"genre", TRACKCOLUMN_GENRE},
    {"length", TRACKCOLUMN_LENGTH},
    {"bpm", TRACKCOLUMN_BPM},
    {"played", TRACKCOLUMN_PLAYCOUNT},
    {"rating", TRACKCOLUMN_RATING},
    {"path", TRACKCOLUMN_PATH},
    {"added to library", TRACKCOLUMN_ADDED},
    {"id", TRACKCOLUMN_ID},
};

// Read again for each search, so a changed setting takes effect with the next one.
QStringList searchFields()
{
    return os::file::Settings().value(QStringLiteral("librarySearchFields")).toStringList();
}

} // namespace

LibraryTableBrowser::LibraryTableBrowser(QQuickItem* parent)
    : QQuickItem(parent)
    , currentFolder_(kAllTracks)
{
    // The item draws nothing itself and takes no mouse buttons, so presses reach the view inside
    // it; as a focus scope it still receives the keys the view leaves.
    setFlag(ItemIsFocusScope, true);
    setFlag(ItemHasContents, false);
    setAcceptedMouseButtons(Qt::NoButton);
    columns_ = new TrackTableColumnOrder(this);
    columns_->setFilePathColumn(TRACKCOLUMN_PATH);
    fileSystemModel_ = new LibraryFileSystemModel(this);
    fileSystemModel_->setRootPath(QDir::rootPath());
    fileSystemModel_->setFilter(QDir::Files);
    iconProvider_ = std::make_unique<FileIconProvider>();
    fileSystemModel_->setIconProvider(iconProvider_.get());
    // Queued: the table model first takes the change itself.
    connect(fileSystemModel_, &QAbstractItemModel::rowsInserted, this, &LibraryTableBrowser::reattachDirectory,
            Qt::QueuedConnection);
    // A folder without files inserts no rows, so the end of its reading is listened to as well.
    connect(fileSystemModel_, &QFileSystemModel::directoryLoaded, this, &LibraryTableBrowser::reattachDirectory,
            Qt::QueuedConnection);
    // With no library yet, the table model has just the file-system model to show; setLibrary
    // replaces it.
    setModel(ownModel_ = new TrackTableModel(nullptr, nullptr, fileSystemModel_, nullptr, this));
    // After the model: the column order needs its columns.
    resetHeader();
}

LibraryTableBrowser::~LibraryTableBrowser()
{
    // The view and the column order read the table model: they go first. The file-system model (a child) uses the
    // icon provider (a member) until it goes: it goes next, after the table model over it.
    delete view_;
    view_ = nullptr;
    // Detached before the delete below, so that the column order does not hold on to a model that
    // is going away.
    columns_->setSourceModel(nullptr);
    delete ownModel_;
    delete fileSystemModel_;
}

Library* LibraryTableBrowser::library() const
{
    return library_;
}

// A library given earlier through setLibrary wins over the context property. The view is made
// last, when the final model is already in place.
void LibraryTableBrowser::componentComplete()
{
    QQuickItem::componentComplete();
    if (library_ == nullptr) {
        if (const QQmlContext* context = qmlContext(this)) {
            if (auto* library =
                    qobject_cast<Library*>(context->contextProperty(QStringLiteral("library")).value<QObject*>()))
                setLibrary(library);
        }
    }
    createView();
}

void LibraryTableBrowser::setLibrary(Library* library)
{
    if (library == library_)
        return;
    library_ = library;
    fileSystemModel_->setLibrary(library);
    TrackTableModel* old = ownModel_;
    // The new model is made and installed before the old one is deleted, so the selection and the
    // column order have moved over by then.
    ownModel_ = new TrackTableModel(library != nullptr ? library->trackModel() : nullptr, nullptr, fileSystemModel_,
                                    library != nullptr ? library->iTunesTracksModel() : nullptr, this);
    // A model set from outside through setModel stays in use; the new one then just waits in
    // ownModel_.
    if (model_ == old || model_ == nullptr)
        setModel(ownModel_);
    delete old;
    // The old rule belongs to the previous library's tree.
    rule_ = nullptr;
    disconnect(treeConnection_);
    BrowserTreeItemModel* tree = library != nullptr ? library->browserTreeItemModel() : nullptr;
    if (tree == nullptr)
        return;
    // Removed tree rows are destroyed: the rule must not outlive its item.
    treeConnection_ = connect(tree, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                              [this, tree](const QModelIndex& parent, int first, int last) {
                                  // Walks from the rule up to the root, because removing an
                                  // ancestor destroys the rule too. Example: the rule sits under
                                  // top-level row 4 and top-level rows 3 to 5 go. The rule's own
                                  // parent does not match, but one step up row 4 does, so the rule
                                  // is dropped.
                                  for (QModelIndex at = tree->indexOf(rule_); at.isValid(); at = at.parent()) {
                                      if (at.parent() == parent && at.row() >= first && at.row() <= last) {
                                          rule_ = nullptr;
                                          // Once the removal is over, the table shows the library again.
                                          QMetaObject::invokeMethod(
                                              this,
                                              [this, tree = QPointer<BrowserTreeItemModel>(tree)] {
                                                  // If another item was populated before this queued
                                                  // call runs, that choice stands. The tree is held
                                                  // weakly because it may be gone by then.
                                                  if (rule_ == nullptr && tree != nullptr)
                                                      populate(tree->defaultItem());
                                              },
                                              Qt::QueuedConnection);
                                          break;
                                      }
                                  }
                              });
    populate(tree->defaultItem());
}

void LibraryTableBrowser::setModel(TrackTableModel* model)
{
    if (model == model_)
        return;
    model_ = model;
    // A selection model is bound to one model, so it cannot be carried over; the anchor row would
    // also point into the old rows.
    delete selection_;
    selection_ = new QItemSelectionModel(model, this);
    anchorRow_ = -1;
    columns_->setSourceModel(model);
    // isRowSelected is a plain call without a change signal; the growing number gives QML bindings
    // something to depend on.
    const auto bump = [this] {
        ++selectionRevision_;
        emit selectionRevisionChanged();
    };
    connect(selection_, &QItemSelectionModel::selectionChanged, this, bump);
    if (model != nullptr) {
        // Sorting, filtering and resets move the selected rows: the view draws them again.
        connect(model, &QAbstractItemModel::layoutChanged, selection_, bump);
        // The selection model is the context of these connections, so deleting it on the next
        // model change also cuts them from the old model.
        connect(model, &QAbstractItemModel::modelReset, selection_, bump);
        connect(model, &QAbstractItemModel::rowsRemoved, selection_, bump);
        connect(model, &QAbstractItemModel::rowsInserted, selection_, bump);
        // The new model knows nothing of the sort chosen earlier; -1 means that none was chosen.
        if (sortColumn_ >= 0)
            model->sort(sortColumn_, static_cast<Qt::SortOrder>(sortOrder_));
    }
    bump();
    hideDefaultColumns();
    emit modelChanged();
}

QList<int> LibraryTableBrowser::hiddenColumns() const
{
    // The set has no fixed order; sorting gives QML the same list for the same columns.
    QList<int> columns(hidden_.cbegin(), hidden_.cend());
    std::sort(columns.begin(), columns.end());
    return columns;
}

void LibraryTableBrowser::toggleColumn(int column)
{
    if (column < 0 || column >= kTrackColumnCount)
        return;
    // remove() returns false when the column was not in the set, that is, when it was shown; then
    // it is hidden instead.
    if (!hidden_.remove(column))
        hidden_.insert(column);
    emit hiddenColumnsChanged();
    columnsEdited();
}

// Adds to the hidden set and takes nothing out, so columns the user hid stay hidden, while any of
// these five that the user had shown is hidden again. Signals go out just when the set grew.
void LibraryTableBrowser::hideDefaultColumns()
{
    const QSet<int> before = hidden_;
    for (int column :
         {TRACKCOLUMN_ART, TRACKCOLUMN_ADDED, TRACKCOLUMN_ID, TRACKCOLUMN_PLAYCOUNT, TRACKCOLUMN_PERSISTENTID})
        hidden_.insert(column);
    if (hidden_ != before) {
        emit hiddenColumnsChanged();
        columnsEdited();
    }
}

void LibraryTableBrowser::resetFilter()
{
    if (model_ != nullptr)
        model_->resetFilter();
}

void LibraryTableBrowser::announceCurrentFolder()
{
    emit currentFolderChanged(currentFolder_);
}

void LibraryTableBrowser::setIndex(const QModelIndex& index)
{
    const QString text = index.data().toString();
    if (text == currentFolder_)
        return;
    currentFolder_ = text;
    emit currentFolderChanged(currentFolder_);
}

// Unlike setIndex, this announces the text even when it is the same as before.
void LibraryTableBrowser::setCurrentFolder(const QString& text)
{
    currentFolder_ = text;
    emit currentFolderChanged(text);
}

// Leaves the folder text alone, unlike search() with an empty text, which would turn it into "All
// tracks".
void LibraryTableBrowser::clearSearch()
{
    if (model_ != nullptr)
        model_->setSearch(QString(), searchFields());
}

void LibraryTableBrowser::populate(BrowserTreeItem* rule)
{
    if (rule == nullptr)
        return;
    qDebug("populate rule %s", qUtf8Printable(rule->data().toString()));
    // Set before the data source runs, so that populationRule() already gives the new item while
    // the source fills the table. An item without a data source becomes the rule too, but the
    // table keeps its source and filter.
    rule_ = rule;
    directory_.clear();
    clearSearch();
    if (BrowserDataSource* source = rule->dataSource()) {
        source->populateTrackTable(this, rule);
        if (selection_ != nullptr)
            selection_->clear();
    }
}

void LibraryTableBrowser::populate(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    qDebug("LibraryTableBrowser::populate index %s", qUtf8Printable(index.data().toString()));
    // The cast is unchecked: the index must come from the browser tree model and not from a proxy
    // over it.
    populate(static_cast<BrowserTreeItem*>(index.internalPointer()));
}

// Callers check model_ first. Forgetting the folder keeps a late reattachDirectory from acting on
// it.
void LibraryTableBrowser::showLibrary()
{
    directory_.clear();
    model_->setSourceModel(model_->libraryTrackModel());
    clearSearch();
}

void LibraryTableBrowser::selectCollection(const QModelIndex& index)
{
    if (model_ == nullptr)
        return;
    showLibrary();
    model_->resetFilter();
    const QString folder = index.data().toString();
    const int id = index.siblingAtColumn(1).data().toInt();
    // An id of -1 stands for no collection: the flag stays off after the reset, so the whole
    // library shows.
    if (id != -1)
        model_->setFilterFlags(TRACKFILTER_COLLECTION);
    model_->setCollectionId(id);
    currentFolder_ = folder;
    hideDefaultColumns();
    emit currentFolderChanged(currentFolder_);
}

void LibraryTableBrowser::selectDynamicCollection(const QModelIndex& index)
{
    if (model_ == nullptr)
        return;
    showLibrary();
    currentFolder_ = index.data().toString();
    // The comparison is exact, case included, so the tree's display texts and these literals must
    // change together.
    if (currentFolder_ == QLatin1String("Hot")) {
        model_->resetFilter();
        model_->setFilterFlags(TRACKFILTER_RATING);
        model_->setMinimumRating(1);
    } else if (currentFolder_ == QLatin1String("Most played")) {
        model_->resetFilter();
        model_->setFilterFlags(TRACKFILTER_PLAYCOUNT);
        model_->setMinimumPlayCount(1);
    } else if (currentFolder_ == kAllTracks) {
        model_->resetFilter();
    } else {
        return;
    }
    hideDefaultColumns();
    emit currentFolderChanged(currentFolder_);
}

// For example, on Windows "C:/Music//Sets/../Live" becomes "C:\Music\Live".
QString LibraryTableBrowser::folderCaption(const QString& path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

void LibraryTableBrowser::selectDirectory(const QModelIndex& index)
{
    if (model_ == nullptr || !index.isValid())
        return;
    model_->resetFilter();
    // Just the path is taken from the index, so it may belong to another file-system model than
    // the one shown here.
    const QString path = index.data(QFileSystemModel::FilePathRole).toString();
    directory_ = path;
    // The folder is read in the background, so its rows may arrive after this method returns;
    // directory_ is already set for reattachDirectory by then.
    fileSystemModel_->setRootPath(path);
    model_->setSourceModel(fileSystemModel_);
    model_->setSourceRoot(fileSystemModel_->index(path));
    clearSearch();
    currentFolder_ = folderCaption(path);
    hideDefaultColumns();
    emit currentFolderChanged(currentFolder_);
}

void LibraryTableBrowser::reattachDirectory()
{
    // Acts just when a folder should be showing but its root index has become invalid. A valid
    // root is left alone, as this runs after every insertion and every loaded folder.
    if (directory_.isEmpty() || model_ == nullptr || model_->sourceModel() != fileSystemModel_ ||
        model_->sourceRoot().isValid())
        return;
    const QModelIndex root = fileSystemModel_->index(directory_);
    // If the path has no node yet, nothing changes and the next signal tries again.
    if (root.isValid())
        model_->setSourceRoot(root);
}

void LibraryTableBrowser::search(const QString& text)
{
    // Searching for abba gives the text: Results for "abba".
    currentFolder_ = text.isEmpty() ? kAllTracks : QStringLiteral("Results for \"%1\"").arg(text);
    if (model_ != nullptr)
        model_->setSearch(text, searchFields());
    emit currentFolderChanged(currentFolder_);
}

QVariantMap LibraryTableBrowser::trackInfo(const QModelIndex& index) const
{
    QVariantMap info;
    for (const auto& entry : kInfoKeys)
        info.insert(QLatin1String(entry.key), index.siblingAtColumn(entry.column).data());
    info.insert(QStringLiteral("art"), QStringLiteral("image://coverimages%1").arg(info.value("path").toString()));
    return info;
}

void LibraryTableBrowser::clicked(const QModelIndex& index)
{
    emit fileSelected(trackInfo(index));
    emit selectedIndexChanged(index);
}

// The row must exist and the model must be set; the callers check both. The anchor is where a
// later Shift selection starts.
void LibraryTableBrowser::selectAlone(int row)
{
    const QModelIndex index = model_->index(row, 0);
    selection_->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    anchorRow_ = row;
}

void LibraryTableBrowser::selectRow(int row)
{
    if (model_ == nullptr || row < 0 || row >= model_->rowCount())
        return;
    // Selected first, so that receivers of the signals from clicked() find the row already
    // selected.
    selectAlone(row);
    clicked(model_->index(row, 0));
}

void LibraryTableBrowser::revealSelection()
{
    if (selection_ == nullptr || !selection_->hasSelection())
        return;
    // Starts one past the last row, so any selected row is smaller. The indexes come in no
    // promised order and several per row: rows 7, 3 and 5 give 3.
    int first = model_->rowCount();
    for (const QModelIndex& index : selection_->selectedIndexes())
        first = std::min(first, index.row());
    emit scrollToRowRequested(first);
}

void LibraryTableBrowser::selectNextTrack()
{
    if (model_ == nullptr || model_->rowCount() == 0)
        return;
    const QModelIndex current = selection_->currentIndex();
    // Stops at the end instead of wrapping: of 10 rows, row 4 leads to 5 and row 9 stays at 9.
    // With no current row it starts at 0. The move does not go through clicked(), so fileSelected
    // is not emitted here.
    selectAlone(current.isValid() ? std::min(current.row() + 1, model_->rowCount() - 1) : 0);
    revealSelection();
}

void LibraryTableBrowser::selectPreviousTrack()
{
    if (model_ == nullptr || model_->rowCount() == 0)
        return;
    const QModelIndex current = selection_->currentIndex();
    // Row 0 stays at 0, and with no current row the first one is taken, as in selectNextTrack.
    selectAlone(current.isValid() ? std::max(current.row() - 1, 0) : 0);
    revealSelection();
}

void LibraryTableBrowser::keyPressEvent(QKeyEvent* event)
{
    // The view leaves the keys to this item: it moves the current row (Shift extends the selection), then shows it.
    const bool extend = (event->modifiers() & Qt::ShiftModifier) != 0;
    switch (event->key()) {
    case Qt::Key_Up:
        moveCurrent(-1, extend);
        break;
    case Qt::Key_Down:
        moveCurrent(1, extend);
        break;
    case Qt::Key_PageUp:
        moveCurrent(-pageRows_, extend);
        break;
    case Qt::Key_PageDown:
        moveCurrent(pageRows_, extend);
        break;
    case Qt::Key_Delete:
        deleteSelectedTracks();
        break;
    default:
        // Returns before the accept() below, so that keys not handled here go on to the parent
        // item.
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace sw::application
