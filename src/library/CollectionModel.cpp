/*
 * Keeps a tree of collections in memory as a Qt item model and mirrors it to a table of the
 * default database connection. The tree is read at construction, and each model index carries a
 * pointer to its node. Edits, inserted rows and moves change the tree first, mark the node dirty
 * and reach the table through submit(), which keeps what failed for its next call. Adding and
 * removing a collection go the other way round: the database is written first, and the tree
 * changes only when that succeeds.
 */
#include "library/CollectionModel.h"

#include "library/TrackCollection.h"
#include "os/file/LogFile.h"

#include <QDebug>
#include <QMimeData>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <map>
#include <vector>

namespace
{

const char* const kPrefix = "CollectionModel: ";

// Rows are buffered before nodes are built, because a child can have a lower id than its parent:
// collection 3 moved under collection 8 is read first.
struct StoredRow
{
    int id;
    QString name;
    bool isTimeline;
    // -1, the root's id, for a top-level collection; load() turns a NULL parent into the same
    // value.
    int parent;
};

// Collects the ids whose database rows go when the node is removed. A negative id marks a
// collection that submit() has not inserted yet, so it has no row to delete.
void appendSubtreeIds(const TrackCollection* node, QVariantList& ids)
{
    if (node->id() >= 0)
        ids.append(node->id());
    for (const TrackCollection* child : node->descendants(true)) {
        if (child->id() >= 0)
            ids.append(child->id());
    }
}

} // namespace

// The root is a hidden node with id -1 that stands for the invalid index. When the default
// connection is not open, the model stays empty apart from it.
CollectionModel::CollectionModel(QObject* parent)
    : QAbstractItemModel(parent)
    , columnNames_{{NameColumn, QStringLiteral("Name")},
                   {IdColumn, QStringLiteral("Id")},
                   {SizeColumn, QStringLiteral("Size")},
                   {TimelineColumn, QStringLiteral("Timeline")}}
    , root_(new TrackCollection(QStringLiteral("Name"), false, nullptr, -1))
{
    if (QSqlDatabase::database().isOpen())
        load();
}

CollectionModel::~CollectionModel()
{
    delete root_;
}

// Builds the nodes without any row signals, so it has to run before a view or another listener
// relies on the model's rows.
void CollectionModel::load()
{
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT id, name, is_timeline, parent FROM collections ORDER BY id ASC"))) {
        log_message(kPrefix, "could not read the collections: %s", qUtf8Printable(query.lastError().text()));
        return;
    }
    std::map<int, StoredRow> rows;
    std::map<int, std::vector<int>> childrenOf; // ascending ids, as the rows come
    while (query.next()) {
        StoredRow row{query.value(0).toInt(), query.value(1).toString(), query.value(2).toBool(),
                      query.value(3).isNull() ? -1 : query.value(3).toInt()};
        childrenOf[row.parent].push_back(row.id);
        rows.emplace(row.id, std::move(row));
    }

    QSet<int> loaded;
    // Breadth first: each node's children keep their ascending order whatever the order of expansion.
    auto expand = [&](TrackCollection* top) {
        std::vector<TrackCollection*> pending{top};
        while (!pending.empty()) {
            TrackCollection* node = pending.back();
            pending.pop_back();
            const auto found = childrenOf.find(node->id());
            if (found == childrenOf.end())
                continue;
            for (const int childId : found->second) {
                if (loaded.contains(childId))
                    continue;
                loaded.insert(childId);
                const StoredRow& row = rows.at(childId);
                auto* child = new TrackCollection(row.name, row.isTimeline, node, row.id);
                node->appendChild(child);
                pending.push_back(child);
            }
        }
    };
    // With the root's id already marked, a row stored under that id cannot become a node below the
    // root.
    loaded.insert(root_->id());
    expand(root_);

    // What the root does not reach either hangs below a missing parent (hidden) or is caught in a parent loop:
    // the loop's smallest id comes up to the top level.
    for (const auto& [id, row] : rows) {
        if (loaded.contains(id))
            continue;
        QList<int> chain;
        int at = id;
        // Follows the parents upwards until one is missing, already loaded or met before. With 3
        // under 5, 5 under 7 and 7 under 5, starting at 3 gives the chain 3, 5, 7 and stops at 5.
        while (rows.count(at) != 0 && !loaded.contains(at) && !chain.contains(at)) {
            chain.append(at);
            at = rows.at(at).parent;
        }
        if (!chain.contains(at))
            continue; // ends at a missing parent, or below a node already shown
        // Cuts off the part that only leads into the loop. In the chain 3, 5, 7 that stopped at 5,
        // the loop is 5, 7, so 5 moves to the top level, and expand() then hangs both 3 and 7
        // below it.
        const QList<int> loop = chain.mid(chain.indexOf(at));
        const int top = *std::min_element(loop.begin(), loop.end());
        log_message(kPrefix, "collection %d is in a parent loop; shown at the top level", top);
        // Marked before expanding, so that the loop's last member does not add this collection
        // again as its own child.
        loaded.insert(top);
        const StoredRow& topRow = rows.at(top);
        auto* node = new TrackCollection(topRow.name, topRow.isTimeline, root_, topRow.id);
        root_->appendChild(node);
        expand(node);
    }
}

// Never returns null: an invalid index means the root, which lets callers treat the top level like
// any other parent.
TrackCollection* CollectionModel::nodeOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.internalPointer() == nullptr)
        return root_;
    return static_cast<TrackCollection*>(index.internalPointer());
}

QModelIndex CollectionModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    TrackCollection* child = nodeOf(parent)->child(row);
    return child != nullptr ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex CollectionModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    return indexOf(nodeOf(index)->parent());
}

// The root and detached nodes have no index. The row is looked up in the parent's children on each
// call, so it is right for the current tree but goes stale after an insert, removal or move.
QModelIndex CollectionModel::indexOf(const TrackCollection* node, int column) const
{
    if (node == nullptr || node == root_ || node->parent() == nullptr)
        return {};
    const int row = node->parent()->indexOf(node);
    if (row < 0)
        return {};
    return createIndex(row, column, const_cast<TrackCollection*>(node));
}

// Only the first column has children, as Qt's views expect of a tree model; otherwise each cell of
// a row would repeat the subtree.
int CollectionModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return nodeOf(parent)->childCount();
}

int CollectionModel::columnCount(const QModelIndex& /*parent*/) const
{
    return static_cast<int>(columnNames_.size());
}

QVariant CollectionModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const TrackCollection* node = nodeOf(index);
    switch (index.column()) {
    case NameColumn:
        return node->name();
    case IdColumn:
        return node->id();
    case SizeColumn:
        return 0;
    case TimelineColumn:
        return node->isTimeline();
    default:
        return {};
    }
}

QVariant CollectionModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && columnNames_.contains(section))
        return columnNames_.value(section);
    return QAbstractItemModel::headerData(section, orientation, role);
}

// The node keeps the new value even when the write fails; it then stays dirty and dataChanged is
// not emitted. The result covers all dirty collections, so a change left over from earlier can
// also make it false.
bool CollectionModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.internalPointer() == nullptr)
        return false;
    TrackCollection* node = nodeOf(index);
    switch (index.column()) {
    case NameColumn:
        node->setName(value.toString());
        break;
    case IdColumn:
        node->setId(value.toInt());
        break;
    case TimelineColumn:
        node->setTimeline(value.toBool());
        break;
    default:
        break;
    }
    markDirty(node);
    const bool written = submit();
    if (written) {
        qDebug() << "colmodel: dataChanged";
        emit dataChanged(index, index);
    } else {
        qDebug() << "colmodel setdata failed";
    }
    return written;
}

// Listing a node once means one write per submit(), however many of its fields changed. The
// entries are guarded pointers, so a node deleted before its write turns null and is skipped.
void CollectionModel::markDirty(TrackCollection* node)
{
    if (!dirtyCollections_.contains(node))
        dirtyCollections_.append(node);
}

// Writes the dirty nodes in the order they were marked. A new parent marked before its new child
// gets its id in the same pass, so the child is stored with the real parent id.
bool CollectionModel::submit()
{
    bool allWritten = true;
    QList<QPointer<TrackCollection>> failed;
    QSqlError refusal; // the database's refusal of a write, if any
    for (const QPointer<TrackCollection>& node : std::as_const(dirtyCollections_)) {
        if (node.isNull())
            continue;
        const int parentId = node->parent() != nullptr ? node->parent()->id() : -1;
        if (parentId < 0 && node->parent() != nullptr && node->parent() != root_) {
            // Its parent is not stored yet (its write failed): written with it, never as a top-level row.
            allWritten = false;
            failed.append(node);
            continue;
        }
        QSqlQuery query;
        // A negative id selects the INSERT and leaves the choice of id to the database; a stored
        // collection is updated in place.
        if (node->id() < 0) {
            query.prepare(QStringLiteral("INSERT INTO collections (id, name, parent, is_timeline) "
                                         "VALUES (NULL, :name, :parent, :is_timeline)"));
        } else {
            query.prepare(QStringLiteral("UPDATE collections SET name = :name, parent = :parent, "
                                         "is_timeline = :is_timeline WHERE id = :id"));
            query.bindValue(QStringLiteral(":id"), node->id());
        }
        query.bindValue(QStringLiteral(":name"), node->name());
        query.bindValue(QStringLiteral(":parent"), parentId);
        query.bindValue(QStringLiteral(":is_timeline"), node->isTimeline());
        if (!query.exec()) {
            log_message(kPrefix, "could not write the collection \"%s\": %s", qUtf8Printable(node->name()),
                        qUtf8Printable(query.lastError().text()));
            allWritten = false;
            failed.append(node);
            refusal = query.lastError();
            continue;
        }
        // From here on the node counts as stored: later changes update this row, and its children
        // can be written with this parent id.
        if (node->id() < 0)
            node->setId(query.lastInsertId().toInt());
    }
    // Only what failed stays dirty. The list is replaced before the signals below, so a receiver
    // that calls back into the model sees the new state.
    dirtyCollections_ = failed;
    // The count includes children waiting for their parent: a refused parent with one waiting
    // child is reported as 2 collections. When nodes only wait and the database refused nothing,
    // neither signal is emitted.
    if (refusal.isValid()) {
        const QString name = failed.first().isNull() ? QString() : failed.first()->name();
        emit writeRefused(
            failed.size() == 1
                ? QStringLiteral("The change of the collection \u201c%1\u201d was not stored; it is tried "
                                 "again with the next change")
                      .arg(name)
                : QStringLiteral("Changes of %1 collections were not stored; they are tried again with "
                                 "the next change")
                      .arg(failed.size()),
            refusal);
    } else if (allWritten) {
        emit writeStored();
    }
    return allWritten;
}

Qt::ItemFlags CollectionModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled |
           Qt::ItemIsEnabled;
}

Qt::DropActions CollectionModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

QStringList CollectionModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
}

// Only the first index is carried, as its collection id in text form; an empty list gives the
// root's id.
QMimeData* CollectionModel::mimeData(const QModelIndexList& indexes) const
{
    auto* data = new QMimeData();
    const int id = indexes.isEmpty() ? root_->id() : nodeOf(indexes.first())->id();
    data->setText(QString::number(id));
    return data;
}

bool CollectionModel::dropMimeData(const QMimeData* data, Qt::DropAction /*action*/, int /*row*/, int /*column*/,
                                   const QModelIndex& parent)
{
    if (data == nullptr || !data->hasUrls())
        return true;
    // The drop can land on any column, so the id is read from the id column of the same row.
    const int collectionId = parent.sibling(parent.row(), IdColumn).data().toInt();
    if (dropHandler_)
        dropHandler_(collectionId, data->urls());
    return true;
}

// Creates blank collections in the tree only. They are marked dirty but not written here; the next
// submit() inserts them.
bool CollectionModel::insertRows(int row, int count, const QModelIndex& parent)
{
    TrackCollection* parentNode = nodeOf(parent);
    if (count <= 0 || row < 0 || row > parentNode->childCount())
        return false;
    beginInsertRows(parent, row, row + count - 1);
    for (int i = 0; i < count; ++i) {
        auto* node = new TrackCollection();
        parentNode->insertChild(node, row);
        markDirty(node);
    }
    endInsertRows();
    return true;
}

// Deletes the collections, their descendants and the clip rows of both in one transaction, so a
// failure leaves the database as it was. Does not touch the tree. Collections without a stored row
// need no database work and count as success.
bool CollectionModel::deleteStored(const QList<TrackCollection*>& nodes)
{
    QVariantList ids;
    for (const TrackCollection* node : nodes)
        appendSubtreeIds(node, ids);
    if (ids.isEmpty())
        return true;
    const auto refused = [&](const QSqlError& error) {
        emit writeRefused(
            nodes.size() == 1
                ? QStringLiteral("The collection \u201c%1\u201d was not removed; it stays").arg(nodes.first()->name())
                : QStringLiteral("%1 collections were not removed; they stay").arg(nodes.size()),
            error);
    };
    QSqlDatabase db = QSqlDatabase::database();
    if (!db.transaction()) {
        log_message(kPrefix, "could not begin a removal: %s", qUtf8Printable(db.lastError().text()));
        refused(db.lastError());
        return false;
    }
    QSqlQuery clips;
    clips.prepare(QStringLiteral("DELETE FROM collections_tracks WHERE collection_id = ?"));
    clips.addBindValue(ids);
    QSqlQuery rows;
    rows.prepare(QStringLiteral("DELETE FROM collections WHERE id = ?"));
    rows.addBindValue(ids);
    const bool clipsGone = clips.execBatch();
    const bool rowsGone = clipsGone && rows.execBatch();
    if (!rowsGone || !db.commit()) {
        // The error is taken before the rollback, which can overwrite the connection's last error.
        const QSqlError error = !clipsGone ? clips.lastError() : !rowsGone ? rows.lastError() : db.lastError();
        log_message(kPrefix, "could not remove collections: %s", qUtf8Printable(error.text()));
        db.rollback();
        refused(error);
        return false;
    }
    emit writeStored();
    return true;
}

// The database comes first: if it refuses, no row signal has been sent and the tree still matches
// the tables.
bool CollectionModel::removeRows(int row, int count, const QModelIndex& parent)
{
    TrackCollection* parentNode = nodeOf(parent);
    if (count <= 0 || row < 0 || row + count > parentNode->childCount())
        return false;
    QList<TrackCollection*> nodes;
    for (int i = 0; i < count; ++i)
        nodes.append(parentNode->child(row + i));
    if (!deleteStored(nodes))
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // The same row is removed each time because the following ones move up: removing 3 rows from
    // row 2 takes the former rows 2, 3 and 4.
    for (int i = 0; i < count; ++i)
        parentNode->removeChild(row);
    endRemoveRows();
    return true;
}

// Inserts directly rather than through submit(), so a refused collection never appears in the tree
// and an invalid index is returned.
QModelIndex CollectionModel::addCollection(const QString& name, bool isTimeline, const QModelIndex& parent)
{
    TrackCollection* parentNode = nodeOf(parent);
    QSqlQuery query;
    query.prepare(
        QStringLiteral("INSERT INTO collections(name, is_timeline, parent) VALUES(:name, :is_timeline, :parent)"));
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":is_timeline"), isTimeline);
    query.bindValue(QStringLiteral(":parent"), parentNode->id());
    if (!query.exec()) {
        log_message(kPrefix, "could not add the collection \"%s\": %s", qUtf8Printable(name),
                    qUtf8Printable(query.lastError().text()));
        emit writeRefused(QStringLiteral("The collection \u201c%1\u201d was not added").arg(name), query.lastError());
        return {};
    }
    emit writeStored();
    auto* node = new TrackCollection(name, isTimeline, parentNode, query.lastInsertId().toInt());
    // New collections go last, which agrees with the ascending id order that load() gives to
    // siblings.
    const int row = parentNode->childCount();
    beginInsertRows(parent, row, row);
    parentNode->appendChild(node);
    endInsertRows();
    const QModelIndex created = index(row, 0, parent);
    // Emitted after endInsertRows(), so receivers can use the index at once.
    emit collectionCreated(created);
    return created;
}

bool CollectionModel::removeCollection(const QModelIndex& index)
{
    if (!index.isValid() || index.internalPointer() == nullptr)
        return false;
    return removeRows(index.row(), 1, index.parent());
}

bool CollectionModel::removeCollection(int id)
{
    const TrackCollection* node = collectionById(id);
    if (node == nullptr)
        return false;
    return removeCollection(indexOf(node));
}

// Searches the start node and everything below it. A match on the root still gives an invalid
// index, since the root has none.
QModelIndex CollectionModel::indexById(const QModelIndex& start, const QVariant& id) const
{
    const int wanted = id.toInt();
    const TrackCollection* first = nodeOf(start);
    if (first->id() == wanted)
        return indexOf(first);
    std::vector<const TrackCollection*> pending;
    // Children are pushed last to first so that they are popped in row order; a node's whole
    // subtree is searched before its next sibling.
    for (int i = first->childCount() - 1; i >= 0; --i)
        pending.push_back(first->child(i));
    while (!pending.empty()) {
        const TrackCollection* node = pending.back();
        pending.pop_back();
        if (node->id() == wanted)
            return indexOf(node);
        for (int i = node->childCount() - 1; i >= 0; --i)
            pending.push_back(node->child(i));
    }
    return {};
}

// Starts at the top-level rows, so the root itself is never returned.
TrackCollection* CollectionModel::collectionById(int id) const
{
    for (int row = 0; row < root_->childCount(); ++row) {
        const QModelIndex found = indexById(index(row, 0), id);
        if (found.isValid())
            return nodeOf(found);
    }
    return nullptr;
}

// Moves the child to the end of the new parent, or to the top level when that is null. False can
// also mean that the move is done in the tree but a write failed; the child then stays dirty for
// the next submit().
bool CollectionModel::reparent(TrackCollection* child, TrackCollection* oldParent, TrackCollection* newParent)
{
    qDebug() << "reparent";
    if (oldParent == nullptr)
        qDebug() << "old parent is null";
    if (newParent == nullptr)
        qDebug() << "new parent is null";
    if (child == nullptr)
        qDebug() << "child is null";
    if (child == nullptr || oldParent == nullptr)
        return false;
    TrackCollection* target = newParent != nullptr ? newParent : root_;
    const int sourceRow = oldParent->indexOf(child);
    // A collection must not end up below its own descendant, as that would cut the branch off from
    // the root.
    if (sourceRow < 0 || child->contains(target)) {
        log_message(kPrefix, "refused to move the collection \"%s\"", qUtf8Printable(child->name()));
        return false;
    }
    const int destinationRow = target->childCount();
    const QModelIndex sourceParent = indexOf(oldParent);
    const QModelIndex destinationParent = indexOf(target);
    // Moving the last child to the end of its own parent moves nothing.
    const bool moves = !(oldParent == target && sourceRow == destinationRow - 1);
    // Qt rejects a move to the row directly after the source within one parent. With 4 children,
    // moving row 3 to destination 4 is such a case, so only the write is done.
    if (moves) {
        beginMoveRows(sourceParent, sourceRow, sourceRow, destinationParent, destinationRow);
        oldParent->detachChild(child);
        child->setParent(nullptr);
        target->appendChild(child);
        endMoveRows();
    }
    markDirty(child);
    return submit();
}
