/*
 * Keeps the tree of collections in step with the collection model and turns what the user does in
 * the tree into calls on the model or the library. The first tree is read from the database; once
 * setCollectionModel() supplies a model, the tree is rebuilt from it and then follows its signals.
 * Items are matched to model rows by their row numbers alone, so each change has to be mirrored in
 * the order in which it happens. Renaming, dropping and removing do not touch the tree themselves;
 * it changes when the model reports the change.
 */
#include "library/CollectionDataSource.h"

#include "library/AudioFileUrls.h"
#include "library/BrowserTreeItemModel.h"
#include "library/CollectionModel.h"
#include "library/Library.h"
#include "library/LibraryTableBrowser.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrack.h"
#include "library/TrackCollection.h"
#include "library/TrackTableModel.h"

#include <QDebug>
#include <QDir>
#include <QMimeData>
#include <QSet>
#include <QSqlQuery>

// The root carries the id -1, which is also the parent value of top-level rows in the database.
// That lets fillFromDatabase() treat the root like any other item.
CollectionDataSource::CollectionDataSource(BrowserTreeItemModel* model)
    : BrowserDataSource(model)
    , root_(new BrowserTreeItem(this, nullptr, QStringLiteral("Collections"), -1))
{
    QSet<int> visited;
    fillFromDatabase(root_, visited);
}

CollectionDataSource::~CollectionDataSource()
{
    delete root_;
}

// Reached through the tree model, so it is null while there is none. The functions here that use
// it test for that.
Library* CollectionDataSource::library() const
{
    return treeModel() != nullptr ? treeModel()->library() : nullptr;
}

// Reads one level of children and then descends into each of them, with one visited set for the
// whole descent. Uses the default database connection; a query that fails leaves the item without
// children.
void CollectionDataSource::fillFromDatabase(BrowserTreeItem* item, QSet<int>& visited)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT id, name, parent FROM collections WHERE parent = :parent ORDER BY id ASC"));
    query.bindValue(QStringLiteral(":parent"), item->data().toInt());
    if (!query.exec())
        return;
    QList<BrowserTreeItem*> added;
    while (query.next()) {
        const int id = query.value(0).toInt();
        // A row that is its own ancestor would nest without end.
        if (visited.contains(id))
            continue;
        visited.insert(id);
        auto* child = new BrowserTreeItem(this, item, query.value(1).toString(), id);
        item->appendChild(child);
        added.append(child);
    }
    // The rows were gathered first so that this query can be closed before the nested ones start.
    // Otherwise one statement would stay open for each level of the tree.
    query.finish();
    for (BrowserTreeItem* child : added)
        fillFromDatabase(child, visited);
}

void CollectionDataSource::setCollectionModel(CollectionModel* model)
{
    // The old model is disconnected first, or its signals would go on changing a tree that now
    // mirrors another one. Passing null stops here: the tree keeps its items and no longer follows
    // anything.
    for (const QMetaObject::Connection& connection : std::as_const(connections_))
        disconnect(connection);
    connections_.clear();
    collections_ = model;
    if (model == nullptr)
        return;
    // A move needs two of these signals. The items are picked out while the old rows still stand
    // and moved in the tree once the model has finished.
    connections_ = {
        connect(model, &QAbstractItemModel::rowsInserted, this, &CollectionDataSource::syncAddedItems),
        connect(model, &QAbstractItemModel::rowsRemoved, this, &CollectionDataSource::syncRemovedItems),
        connect(model, &QAbstractItemModel::dataChanged, this, &CollectionDataSource::syncData),
        connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, &CollectionDataSource::recordMove),
        connect(model, &QAbstractItemModel::rowsMoved, this, &CollectionDataSource::syncMovedItems),
        connect(model, &QAbstractItemModel::modelReset, this, &CollectionDataSource::rebuildFromModel),
        connect(model, &QAbstractItemModel::layoutChanged, this, &CollectionDataSource::rebuildFromModel),
    };
    rebuildFromModel();
}

void CollectionDataSource::rebuildFromModel()
{
    BrowserTreeItemModel* tree = treeModel();
    if (collections_ == nullptr || tree == nullptr)
        return;
    const QModelIndex rootIndex = tree->indexOf(root_);
    if (root_->childCount() > 0)
        tree->removeRows(0, root_->childCount(), rootIndex);
    // A lambda cannot call itself by name, so it receives itself as an argument. Children are
    // looked up under the index of the name column, which is the parent passed to the next level.
    const auto fill = [this](auto& self, BrowserTreeItem* item, const QModelIndex& parent) -> void {
        const int rows = collections_->rowCount(parent);
        for (int row = 0; row < rows; ++row) {
            const QModelIndex name = collections_->index(row, CollectionModel::NameColumn, parent);
            const int id = collections_->index(row, CollectionModel::IdColumn, parent).data().toInt();
            auto* child = new BrowserTreeItem(this, item, name.data().toString(), id);
            item->appendChild(child);
            self(self, child, name);
        }
    };
    // The new items are put together under an item that is not in the tree model. Each top-level
    // collection then enters the tree by one insertion, with its whole subtree already in place.
    BrowserTreeItem staging;
    fill(fill, &staging, QModelIndex());
    const QList<BrowserTreeItem*> children = staging.children();
    // The list was copied before, so the items remain reachable. Emptying the staging item takes
    // them from it before they are given to the root.
    staging.removeChildren(0, staging.childCount());
    for (BrowserTreeItem* child : children) {
        child->setParent(root_);
        tree->insertItem(child, root_->childCount(), rootIndex);
    }
}

// Collects the row numbers from the index up to the top and follows them down from the root. The
// third child of the second top-level collection gives the path 1, 2. An invalid index means the
// root; an index of another model, or a row the tree does not have, gives null.
BrowserTreeItem* CollectionDataSource::itemFor(const QModelIndex& source) const
{
    if (!source.isValid())
        return root_;
    if (source.model() != collections_)
        return nullptr;
    QList<int> path;
    for (QModelIndex at = source.siblingAtColumn(0); at.isValid(); at = at.parent())
        path.prepend(at.row());
    BrowserTreeItem* item = root_;
    for (int row : path) {
        item = item->child(row);
        if (item == nullptr)
            return nullptr;
    }
    return item;
}

// Unlike itemFor(), an invalid index stays invalid here and does not become the root.
QModelIndex CollectionDataSource::mapFromCollectionModel(const QModelIndex& source) const
{
    if (!source.isValid() || treeModel() == nullptr)
        return {};
    BrowserTreeItem* item = itemFor(source);
    return item != nullptr ? treeModel()->indexOf(item) : QModelIndex();
}

// Searches depth first by putting the children of an item at the front of the list. If collection
// 1 has the children 3 and 4 and is followed by 2, the order is 1, 3, 4, 2. The root itself is not
// searched.
BrowserTreeItem* CollectionDataSource::itemById(int id) const
{
    QList<BrowserTreeItem*> pending = root_->children();
    while (!pending.isEmpty()) {
        BrowserTreeItem* item = pending.takeFirst();
        if (item->data().toInt() == id)
            return item;
        pending = item->children() + pending;
    }
    return nullptr;
}

void CollectionDataSource::syncAddedItems(const QModelIndex& parent, int start, int end)
{
    BrowserTreeItemModel* tree = treeModel();
    if (collections_ == nullptr || tree == nullptr)
        return;
    BrowserTreeItem* parentItem = itemFor(parent);
    if (parentItem == nullptr)
        parentItem = root_;
    // The model already has the new rows when this runs. Going upwards, each row lands in its
    // final place: for 2 to 3, row 2 is inserted first and row 3 after it.
    for (int row = start; row <= end; ++row) {
        const QModelIndex name = collections_->index(row, CollectionModel::NameColumn, parent);
        const int id = collections_->index(row, CollectionModel::IdColumn, parent).data().toInt();
        auto* item = new BrowserTreeItem(this, parentItem, name.data().toString(), id);
        tree->insertItem(item, row, {});
        // Rows may come with children (a subtree put back).
        if (collections_->rowCount(name) > 0)
            syncAddedItems(name, 0, collections_->rowCount(name) - 1);
    }
}

void CollectionDataSource::syncRemovedItems(const QModelIndex& parent, int start, int end)
{
    BrowserTreeItemModel* tree = treeModel();
    if (tree == nullptr)
        return;
    BrowserTreeItem* parentItem = itemFor(parent);
    if (parentItem == nullptr)
        parentItem = root_;
    // The model's rows are gone by now, so only the numbers are used. The end is inclusive: 2 to 4
    // removes three rows.
    tree->removeRows(start, end - start + 1, tree->indexOf(parentItem));
}

void CollectionDataSource::recordMove(const QModelIndex& sourceParent, int sourceStart, int /*sourceEnd*/,
                                      const QModelIndex& destinationParent, int /*destinationRow*/)
{
    // The tree still has the collection model's rows as they were before the move.
    BrowserTreeItem* from = itemFor(sourceParent);
    // Items are kept instead of row numbers, because the move can shift the rows of both parents.
    // An invalid destination index stands for the top level and gives the root.
    pendingMove_.item = from != nullptr ? from->child(sourceStart) : nullptr;
    pendingMove_.destination = itemFor(destinationParent);
}

void CollectionDataSource::syncMovedItems(const QModelIndex& /*sourceParent*/, int /*sourceStart*/,
                                          int /*sourceEnd*/, const QModelIndex& /*destinationParent*/,
                                          int /*destinationRow*/)
{
    // Taken out and cleared in one step, so a move that was not recorded beforehand finds no item
    // and changes nothing.
    const PendingMove move = std::exchange(pendingMove_, {});
    BrowserTreeItemModel* tree = treeModel();
    if (tree == nullptr || move.item == nullptr || move.destination == nullptr)
        return;
    tree->moveItem(move.item, move.destination);
}

void CollectionDataSource::syncData(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    BrowserTreeItemModel* tree = treeModel();
    if (collections_ == nullptr || tree == nullptr || !topLeft.isValid())
        return;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const QModelIndex name = topLeft.siblingAtRow(row).siblingAtColumn(CollectionModel::NameColumn);
        BrowserTreeItem* item = itemFor(name);
        if (item == nullptr || item == root_)
            continue;
        const QString title = name.data().toString();
        // Kept as a variant holding an int, the way the item stores its id, so that the comparison
        // below is between like values.
        const QVariant id = name.siblingAtColumn(CollectionModel::IdColumn).data().toInt();
        // The signal also comes for columns the tree does not show. An unchanged name and id is
        // skipped, so views are not told to redraw it.
        if (item->title() == title && item->data() == id)
            continue;
        item->setTitle(title);
        item->setData(id);
        tree->itemChanged(item);
    }
}

// There is nothing to load on expansion, since the whole tree of collections is built in advance.
void CollectionDataSource::expandItem(sw::application::TreeBrowser* /*treeBrowser*/, const QModelIndex& /*index*/) {}

void CollectionDataSource::populateTrackTable(sw::application::LibraryTableBrowser* browser, BrowserTreeItem* item)
{
    qDebug("Populate track table");
    if (browser == nullptr || item == nullptr || browser->model() == nullptr)
        return;
    TrackTableModel* table = browser->model();
    browser->resetFilter();
    if (item == root_) {
        table->setFilterFlags(TRACKFILTER_NOTHING);
        browser->setCurrentFolder(QStringLiteral("No collection selected"));
    } else {
        const int id = item->data().toInt();
        qDebug() << "selected collection is" << id;
        if (id != -1)
            table->setFilterFlags(TRACKFILTER_COLLECTION);
        table->setCollectionId(id);
        browser->setCurrentFolder(item->title());
        table->setSourceModel(table->libraryTrackModel());
        table->setSourceRoot({});
        browser->setCollectionDataSource(this);
    }
    // Announced last in both cases, when the folder name and the table's filter are already set.
    browser->announceCurrentFolder();
}

bool CollectionDataSource::dropMimeData(const QMimeData* data, Qt::DropAction /*action*/, BrowserTreeItem* item)
{
    if (data == nullptr || item == nullptr)
        return false;
    // URLs are tested first, because dragged files often carry text as well. Text alone is read as
    // the collection id that mimeData() writes.
    if (data->hasUrls())
        return dropUrls(data->urls(), item->data().toInt());
    if (data->hasText())
        return dropCollection(data->text(), item);
    return false;
}

bool CollectionDataSource::dropUrls(const QList<QUrl>& urls, int collectionId)
{
    Library* library = this->library();
    if (library == nullptr)
        return false;
    // A drop on the root, or on a collection the library does not know, still adds the files to
    // the library, with -1 in place of a collection.
    const bool intoCollection = collectionId != -1 && library->collection(collectionId) != nullptr;
    QStringList paths;
    for (const QUrl& url : collectAudioFileUrls(urls)) {
        const QString path = QDir::toNativeSeparators(url.toLocalFile());
        // toLocalFile() is empty for a URL that does not name a local file, and such an entry is
        // left out.
        if (!path.isEmpty() && isAudioFilePath(path))
            paths.append(path);
    }
    // Off the GUI thread: the files not in the library are added, the rows written in one transaction.
    library->addFilesToCollection(paths, intoCollection ? collectionId : -1);
    // Says that the drop was accepted. The files may not be in the library yet, and the list may
    // even have been empty.
    return true;
}

bool CollectionDataSource::dropCollection(const QString& text, BrowserTreeItem* target)
{
    Library* library = this->library();
    CollectionModel* model = collections_;
    bool isNumber = false;
    // The text is the id as mimeData() writes it, such as "12". Other text is refused.
    const int draggedId = text.trimmed().toInt(&isNumber);
    if (library == nullptr || model == nullptr || !isNumber)
        return false;
    TrackCollection* dragged = library->collection(draggedId);
    const int targetId = target->data().toInt();
    // Null stands for the top level only when the target id is -1. For another id it means the
    // collection is unknown, and the drop is refused below.
    TrackCollection* destination = targetId == -1 ? nullptr : library->collection(targetId);
    if (dragged == nullptr || (targetId != -1 && destination == nullptr))
        return false;
    TrackCollection* currentParent = dragged->parent();
    const TrackCollection* newParent = destination != nullptr ? destination : model->root();
    // Dropping on the present parent would change nothing. Dropping into its own subtree would
    // make a loop: with 3 inside 7, moving 7 onto 3 is refused.
    if (newParent == currentParent || dragged->contains(newParent))
        return false;
    model->reparent(dragged, currentParent, destination);
    // Never a completed move for the view: a view that finishes a move removes the dragged rows itself.
    return false;
}

void CollectionDataSource::mimeData(QMimeData* data, BrowserTreeItem* item)
{
    // The root writes nothing, so there is no id with which it could be moved.
    if (data != nullptr && item != nullptr && item != root_)
        data->setText(QString::number(item->data().toInt()));
}

void CollectionDataSource::renameItem(const QString& title, BrowserTreeItem* item)
{
    if (collections_ == nullptr || item == nullptr || item == root_)
        return;
    // Found by id, since the item has no index in the collection model. Only the model is changed
    // here; the new title comes back through dataChanged and syncData().
    const QModelIndex found = collections_->indexById({}, item->data());
    const QModelIndex name = found.siblingAtColumn(CollectionModel::NameColumn);
    qDebug() << "setting name " << title << ", is index valid? " << name.isValid();
    if (name.isValid())
        collections_->setData(name, title, Qt::EditRole);
}

Qt::ItemFlags CollectionDataSource::flags(BrowserTreeItem* item) const
{
    if (item == root_)
        return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled |
           Qt::ItemIsEnabled;
}

void CollectionDataSource::removeTracks(const QList<QByteArray>& persistentIds, BrowserTreeItem* item)
{
    Library* library = this->library();
    if (library == nullptr || item == nullptr || item == root_)
        return;
    // One transaction off the GUI thread.
    library->removeTracksFromCollection(persistentIds, item->data().toInt());
}

// True means the request went to the library. The item stays in the tree until the model reports
// the row as removed and syncRemovedItems() takes it out.
bool CollectionDataSource::removeItem(BrowserTreeItem* item)
{
    Library* library = this->library();
    if (library == nullptr || item == nullptr || item == root_)
        return false;
    library->removeCollection(item->data().toInt());
    return true;
}

QVariant CollectionDataSource::data(BrowserTreeItem* item, int role) const
{
    // The editor starts with the plain title; the other roles are answered by the base class.
    if (item != nullptr && role == Qt::EditRole)
        return item->title();
    return BrowserDataSource::data(item, role);
}

bool CollectionDataSource::hasChildren(BrowserTreeItem* item) const
{
    return item != nullptr && item->childCount() > 0;
}

QStringList CollectionDataSource::trackPaths(BrowserTreeItem* item) const
{
    QStringList paths;
    Library* library = this->library();
    if (library == nullptr || item == nullptr || item == root_)
        return paths;
    // One path for each track, in the library's order, without checking whether the file still
    // exists.
    for (const LibraryTrack* track : library->tracks(item->data().toInt()))
        paths.append(track->path());
    return paths;
}
