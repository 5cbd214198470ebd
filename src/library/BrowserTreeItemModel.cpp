/*
 * Joins the trees of four data sources into one Qt item model. Every index carries its item's
 * address, so a view's request goes through itemOf to the item and on to that item's source. In
 * the other direction, indexOf finds an item's row by searching its parent's children, and
 * insertItem, appendItems and moveItem use it to tell the views where the tree changes. A null
 * parent in an item stands for the invisible root.
 */
#include "library/BrowserTreeItemModel.h"

#include "library/BrowserDataSource.h"
#include "library/BrowserMimeData.h"
#include "library/CollectionDataSource.h"
#include "library/DynamicCollectionDataSource.h"
#include "library/FilesystemDataSource.h"
#include "library/ITunesDataSource.h"
#include "library/Library.h"

#include <QDebug>
#include <QMimeData>

BrowserTreeItemModel::BrowserTreeItemModel(QObject* parent)
    : BrowserTreeItemModel(nullptr, parent)
{}

BrowserTreeItemModel::BrowserTreeItemModel(Library* library, QObject* parent)
    : QAbstractItemModel(parent)
    , library_(library)
{
    // Needs library_ already set, as build picks the library to follow from it.
    build();
}

void BrowserTreeItemModel::build()
{
    // Made before any insertItem call, because itemOf falls back to it for the empty parent index
    // used below.
    invisibleRoot_ = new BrowserTreeItem();
    fileSystemSource_ = new FilesystemDataSource(this);
    collectionSource_ = new CollectionDataSource(this);
    librarySource_ = new DynamicCollectionDataSource(this);
    iTunesSource_ = new ITunesDataSource(this);
    BrowserTreeItem* collections = collectionSource_->rootItem();
    // flags() adds the extra flags to the source's own, so the "Collections" root takes drops
    // whatever its source answers.
    collections->setExtraFlags(collections->extraFlags() | Qt::ItemIsDropEnabled);
    const BrowserDataSource* sources[] = {librarySource_, collectionSource_, fileSystemSource_, iTunesSource_};
    int row = 0;
    for (const BrowserDataSource* source : sources)
        insertItem(source->rootItem(), row++, {});
    // The local folders' "Library folder" follows the library's folder as it is chosen (the library that made the
    // tree is its parent).
    Library* owner = library_ != nullptr ? library_.data() : qobject_cast<Library*>(QObject::parent());
    // Without a library, and with a parent that is not one, there is nothing to follow. Naming
    // this model as context ends the connection when the model is destroyed.
    if (owner != nullptr)
        connect(owner, &Library::locationChanged, this, [this] { fileSystemSource_->followLibraryFolder(); });
}

BrowserTreeItemModel::~BrowserTreeItemModel()
{
    // The root items belong to their sources: the invisible root only refers to them.
    invisibleRoot_->removeChildren(0, invisibleRoot_->childCount());
    delete fileSystemSource_;
    delete collectionSource_;
    delete librarySource_;
    delete iTunesSource_;
    // Has no children left by now, so its destructor frees nothing that the sources have already
    // destroyed.
    delete invisibleRoot_;
}

void BrowserTreeItemModel::setCollectionModel(CollectionModel* model)
{
    collectionSource_->setCollectionModel(model);
    // The unique connection keeps a second call with the same model from announcing each new
    // collection twice.
    if (model != nullptr)
        connect(model, &CollectionModel::collectionCreated, this, &BrowserTreeItemModel::notifyAboutCreatedCollection,
                Qt::UniqueConnection);
}

// Null when none was given, and also once the library is destroyed, because a QPointer holds it.
Library* BrowserTreeItemModel::library() const
{
    return library_;
}

BrowserTreeItem* BrowserTreeItemModel::defaultItem() const
{
    return librarySource_->rootItem()->child(0);
}

// An invalid index or one of another model gives the invisible root, not null, so callers that
// must not touch the top level check the index first.
BrowserTreeItem* BrowserTreeItemModel::itemOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return invisibleRoot_;
    return static_cast<BrowserTreeItem*>(index.internalPointer());
}

QModelIndex BrowserTreeItemModel::indexOf(const BrowserTreeItem* item) const
{
    if (item == nullptr || item == invisibleRoot_)
        return {};
    const BrowserTreeItem* parentItem = item->parent() != nullptr ? item->parent() : invisibleRoot_;
    // The row is not stored in the item but searched among its siblings, so the cost grows with
    // their number. An item that its parent does not list counts as not in the tree.
    const int row = static_cast<int>(parentItem->children().indexOf(const_cast<BrowserTreeItem*>(item)));
    if (row < 0)
        return {};
    return createIndex(row, 0, const_cast<BrowserTreeItem*>(item));
}

void BrowserTreeItemModel::insertItem(BrowserTreeItem* item, int row, const QModelIndex& parent)
{
    if (item == nullptr)
        return;
    // The item's own parent wins over the index passed in.
    BrowserTreeItem* parentItem = item->parent() != nullptr ? item->parent() : itemOf(parent);
    const QModelIndex parentIndex = indexOf(parentItem);
    // insertChildren silently ignores a row out of range, which would leave an announced row
    // without an item. With 3 children, -1 and 7 both become 3.
    if (row < 0 || row > parentItem->childCount())
        row = parentItem->childCount();
    beginInsertRows(parentIndex, row, row);
    parentItem->insertChildren(row, {item});
    endInsertRows();
}

void BrowserTreeItemModel::appendItems(BrowserTreeItem* parent, const QList<BrowserTreeItem*>& items)
{
    // The invisible root has an invalid index too, so nothing can be appended to the top level
    // here.
    const QModelIndex parentIndex = indexOf(parent);
    if (items.isEmpty() || !parentIndex.isValid())
        return;
    const int first = parent->childCount();
    // Qt takes the last row inclusively: 3 items added to 4 children are rows 4 to 6.
    beginInsertRows(parentIndex, first, first + static_cast<int>(items.size()) - 1);
    parent->insertChildren(first, items);
    endInsertRows();
}

bool BrowserTreeItemModel::moveItem(BrowserTreeItem* item, BrowserTreeItem* destination)
{
    const QModelIndex itemIndex = indexOf(item);
    if (!itemIndex.isValid() || destination == nullptr)
        return false;
    // Walks up from the destination, since moving an item below itself would cut its subtree off
    // in a loop.
    for (const BrowserTreeItem* at = destination; at != nullptr; at = at->parent()) {
        if (at == item)
            return false;
    }
    BrowserTreeItem* oldParent = item->parent() != nullptr ? item->parent() : invisibleRoot_;
    const int row = itemIndex.row();
    const int destinationRow = destination->childCount();
    // Already the last child. beginMoveRows refuses a move onto the same place, so without this
    // check the call would report failure.
    if (oldParent == destination && row == destinationRow - 1)
        return true;
    // Qt counts the destination row before the removal: moving row 0 of 3 to the end of the same
    // parent passes 3, and the item ends up at row 2.
    if (!beginMoveRows(indexOf(oldParent), row, row, indexOf(destination), destinationRow))
        return false;
    oldParent->removeChild(row);
    item->setParent(destination == invisibleRoot_ ? nullptr : destination);
    destination->appendChild(item);
    endMoveRows();
    return true;
}

void BrowserTreeItemModel::itemChanged(BrowserTreeItem* item)
{
    const QModelIndex index = indexOf(item);
    if (index.isValid())
        emit dataChanged(index, index);
}

QModelIndex BrowserTreeItemModel::index(int row, int column, const QModelIndex& parent) const
{
    // Checks row and column against rowCount and columnCount, so a column other than 0 gives an
    // invalid index.
    if (!hasIndex(row, column, parent))
        return {};
    BrowserTreeItem* child = itemOf(parent)->child(row);
    return child != nullptr ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex BrowserTreeItemModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    const BrowserTreeItem* item = itemOf(index);
    if (item->parent() == nullptr)
        return {};
    return indexOf(item->parent());
}

int BrowserTreeItemModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children. The invalid index has column -1 and passes, which yields the
    // number of top-level rows.
    if (parent.column() > 0)
        return 0;
    return itemOf(parent)->childCount();
}

int BrowserTreeItemModel::columnCount(const QModelIndex& /*parent*/) const
{
    return 1;
}

bool BrowserTreeItemModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    if (parent.column() > 0)
        return false;
    BrowserTreeItem* item = itemOf(parent);
    // An item without a source, such as one made by insertRows, reports no children even if it has
    // rows.
    return item->dataSource() != nullptr && item->dataSource()->hasChildren(item);
}

QVariant BrowserTreeItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    BrowserTreeItem* item = itemOf(index);
    return item->dataSource() != nullptr ? item->dataSource()->data(item, role) : QVariant();
}

bool BrowserTreeItemModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid())
        return false;
    BrowserTreeItem* item = itemOf(index);
    // An index of another model ends up at the invisible root, which must not be renamed.
    if (item == invisibleRoot_ || !(flags(index) & Qt::ItemIsEditable))
        return false;
    const QString title = value.toString();
    // The title changes before the source is told, so renameItem sees an item that already carries
    // it.
    item->setTitle(title);
    if (item->dataSource() != nullptr)
        item->dataSource()->renameItem(title, item);
    qDebug("Set title, emit signal");
    emit dataChanged(index, index);
    return true;
}

QStringList BrowserTreeItemModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
}

QMimeData* BrowserTreeItemModel::mimeData(const QModelIndexList& indexes) const
{
    // The caller takes ownership. Without a usable index the result is an empty object, not null.
    auto* mime = new BrowserMimeData();
    if (!indexes.isEmpty() && indexes.first().isValid()) {
        BrowserTreeItem* item = itemOf(indexes.first());
        if (item->dataSource() != nullptr)
            item->dataSource()->mimeData(mime, item);
    }
    return mime;
}

Qt::DropActions BrowserTreeItemModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

// Row and column are ignored: a drop between two children counts as a drop on their parent.
bool BrowserTreeItemModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int /*row*/, int /*column*/,
                                        const QModelIndex& parent)
{
    if (data == nullptr || !parent.isValid())
        return false;
    BrowserTreeItem* item = itemOf(parent);
    return item->dataSource() != nullptr && item->dataSource()->dropMimeData(data, action, item);
}

bool BrowserTreeItemModel::insertRows(int row, int count, const QModelIndex& parent)
{
    if (!parent.isValid() || count <= 0)
        return false;
    BrowserTreeItem* parentItem = itemOf(parent);
    if (row < 0 || row > parentItem->childCount())
        return false;
    QList<BrowserTreeItem*> items;
    for (int i = 0; i < count; ++i) {
        // The new items have no source, so data() returns nothing for them and flags() gives no
        // flags.
        auto* item = new BrowserTreeItem();
        item->setParent(parentItem);
        items.append(item);
    }
    beginInsertRows(parent, row, row + count - 1);
    parentItem->insertChildren(row, items);
    endInsertRows();
    return true;
}

bool BrowserTreeItemModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (!parent.isValid() || count <= 0)
        return false;
    BrowserTreeItem* parentItem = itemOf(parent);
    if (row < 0 || row + count > parentItem->childCount())
        return false;
    // removeChildren only takes pointers off the list, so they are collected first to be destroyed
    // afterwards.
    QList<BrowserTreeItem*> removed;
    for (int i = 0; i < count; ++i)
        removed.append(parentItem->child(row + i));
    beginRemoveRows(parent, row, row + count - 1);
    parentItem->removeChildren(row, count);
    endRemoveRows();
    // Waits until endRemoveRows, when the views have let go of the indexes that point at these
    // items. Each item takes its subtree with it.
    qDeleteAll(removed);
    return true;
}

Qt::ItemFlags BrowserTreeItemModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    BrowserTreeItem* item = itemOf(index);
    const Qt::ItemFlags own = item->dataSource() != nullptr ? item->dataSource()->flags(item) : Qt::NoItemFlags;
    // The extra flags can only add to the source's answer, not take a flag away.
    return own | Qt::ItemFlags(item->extraFlags());
}

QHash<int, QByteArray> BrowserTreeItemModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractItemModel::roleNames();
    names.insert(Qt::ForegroundRole, "foreground");
    names.insert(kDataRole, "itemData");
    return names;
}

void BrowserTreeItemModel::notifyAboutCreatedCollection(const QModelIndex& index)
{
    // The index belongs to the collection model and must be translated, as itemOf would take it
    // for the invisible root.
    emit editableItemCreated(collectionSource_->mapFromCollectionModel(index));
}

// Pairs with notifyAboutLayoutChangeEnd: this call goes before the items are rearranged, the other
// after, when the views lay themselves out anew.
void BrowserTreeItemModel::notifyAboutLayoutChangeStart()
{
    emit layoutAboutToBeChanged();
}

void BrowserTreeItemModel::notifyAboutLayoutChangeEnd()
{
    emit layoutChanged();
}
