#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSqlError>
#include <QUrl>

#include <functional>

class TrackCollection;

// The collection tree (table collections) as an item model: TrackCollection nodes under an invisible root (id -1,
// owned by the model). Columns: 0 "Name", 1 "Id", 2 "Size" (always 0), 3 "Timeline" (the timeline flag). An index's
// internal pointer is its node; the invalid index stands for the root.
//
// The tree is read once, by the constructor, from the default connection: every row loads once, children by
// ascending id. Rows caught in a parent loop (or their own parent) are shown at the top level and logged; rows whose
// parent is gone stay hidden. Adding and removing write at once; renames, new empty rows and moves are written by
// submit, and a node whose write failed waits for the next submit. Removing a collection removes its descendants
// and the clip rows (collections_tracks) of all of them. Each write the database refuses is told by writeRefused.
//
// GUI thread only.
class CollectionModel : public QAbstractItemModel
{
    Q_OBJECT
  public:
    enum Column
    {
        NameColumn = 0,
        IdColumn = 1,
        SizeColumn = 2,
        TimelineColumn = 3,
    };
    // Receives the audio-file URLs dropped on a collection (folders not yet expanded).
    using DropHandler = std::function<void(int collectionId, const QList<QUrl>& urls)>;

    explicit CollectionModel(QObject* parent = nullptr);
    ~CollectionModel() override;

    [[nodiscard]] TrackCollection* root() const { return root_; }
    void setDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Edit role only, never the root: column 0 renames, 1 sets the id, 3 the timeline flag; then submit.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override;
    QStringList mimeTypes() const override;
    // Text: the decimal id of the first index's node (-1 for the root).
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    // URLs dropped on `parent`'s collection go to the drop handler; always true.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // Empty nodes at `row` under `parent`, stored by the next submit; false for a row beyond the children.
    bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
    // Removes `count` rows from `row`, each with its subtree and clip rows; false for rows that do not exist or
    // when the database refused.
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;

    // The index of `node` (column 0); invalid for the root or null.
    [[nodiscard]] QModelIndex indexOf(const TrackCollection* node, int column = 0) const;
    // The first node, depth first from `start`'s own node, with that id; invalid when none.
    [[nodiscard]] QModelIndex indexById(const QModelIndex& start, const QVariant& id) const;
    // The first node with that id anywhere in the tree, or null.
    [[nodiscard]] TrackCollection* collectionById(int id) const;
    // Moves `child` from `oldParent` to the end of `newParent`'s children (the root when null) and writes its new
    // parent. Refused (false) for a null child or old parent, a child that is not among `oldParent`'s children,
    // and a move under the child itself or one of its descendants. Views see begin/end move rows (rowsMoved).
    bool reparent(TrackCollection* child, TrackCollection* oldParent, TrackCollection* newParent);

  public slots:
    // Writes the name, parent and timeline flag of every changed node (a new one is inserted); true when every
    // write succeeded. Failed nodes stay for the next submit.
    bool submit() override;
    // Adds and stores a collection at the end of `parent`'s children; its index, or invalid when the row could not
    // be written (no node is left then).
    QModelIndex addCollection(const QString& name, bool isTimeline, const QModelIndex& parent);
    QModelIndex addCollection(const QString& name, bool isTimeline) { return addCollection(name, isTimeline, {}); }
    QModelIndex addCollection(const QString& name) { return addCollection(name, false, {}); }
    // Removes the collection with its subtree and all their clip rows; false for an invalid index, an unknown id
    // or a refused delete.
    bool removeCollection(const QModelIndex& index);
    bool removeCollection(int id);

  signals:
    void collectionCreated(const QModelIndex& nameIndex);
    // The database refused a write: `what` says what was not stored and what became of it (a sentence without its
    // full stop), `error` why.
    void writeRefused(const QString& what, const QSqlError& error);
    // A write went through.
    void writeStored();

  private:
    TrackCollection* nodeOf(const QModelIndex& index) const;
    void load();
    void markDirty(TrackCollection* node);
    // Deletes the rows of these nodes and their subtrees, with their clip rows, in one transaction.
    bool deleteStored(const QList<TrackCollection*>& nodes);

    QHash<int, QString> columnNames_;
    TrackCollection* root_;
    QList<QPointer<TrackCollection>> dirtyCollections_;
    DropHandler dropHandler_;
};
