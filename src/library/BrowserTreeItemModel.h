#pragma once

#include "library/BrowserTreeItem.h"

#include <QAbstractItemModel>
#include <QPointer>

class BrowserDataSource;
class CollectionDataSource;
class CollectionModel;
class DynamicCollectionDataSource;
class FilesystemDataSource;
class ITunesDataSource;
class Library;

// The browser's tree of sources as one item model: under an invisible root the root items of "Library", "Collections",
// the local folders and "iTunes", in that order. Each source owns its root item and the items below it and answers
// for them (BrowserDataSource); the model asks the item's source for its data, flags, children, drops and renames.
// An index's internal pointer is its item.
//
// One column. Roles: 0 the title, 1 the icon, 2 the title for editing (collections only), 9 the colour, 33 the
// item's data (its source's key). A childless item has no rows; hasChildren keeps the source's answer, so a folder
// that has subfolders shows as openable before it is listed.
//
// The library makes one (Library::init) and hands it its collection model; the "Collections" branch then follows
// the collection model's changes. Made from QML, it has no library: drops onto collections add nothing.
//
// GUI thread only.
class BrowserTreeItemModel : public QAbstractItemModel
{
    Q_OBJECT
  public:
    static constexpr int kDataRole = 33;

    explicit BrowserTreeItemModel(QObject* parent = nullptr);
    explicit BrowserTreeItemModel(Library* library, QObject* parent = nullptr);
    ~BrowserTreeItemModel() override;

    [[nodiscard]] Library* library() const;
    // The "Collections" branch follows this model from now on (its tree is read from it anew).
    void setCollectionModel(CollectionModel* model);

    // "All tracks", the first child of "Library"; what the track table shows first.
    [[nodiscard]] BrowserTreeItem* defaultItem() const;
    [[nodiscard]] CollectionDataSource* collectionDataSource() const { return collectionSource_; }
    [[nodiscard]] DynamicCollectionDataSource* libraryDataSource() const { return librarySource_; }
    [[nodiscard]] FilesystemDataSource* fileSystemDataSource() const { return fileSystemSource_; }
    [[nodiscard]] ITunesDataSource* iTunesDataSource() const { return iTunesSource_; }

    // The index of an item of this tree (column 0); invalid for null and the invisible root.
    [[nodiscard]] QModelIndex indexOf(const BrowserTreeItem* item) const;
    [[nodiscard]] BrowserTreeItem* itemOf(const QModelIndex& index) const;

    // Inserts `item` at `row` (its parent item's children; the parent index's item when it has none, else the top
    // level), announced to the views. A row outside 0..childCount appends.
    void insertItem(BrowserTreeItem* item, int row, const QModelIndex& parent);
    // Appends the items (their parent already set to `parent`) below `parent`, an item of this tree, announced to the
    // views at once; nothing for an empty list or an item not in the tree.
    void appendItems(BrowserTreeItem* parent, const QList<BrowserTreeItem*>& items);
    // Moves the item (with its subtree) to the end of `destination`'s children, announced to the views; false when
    // the item is not in the tree or the destination lies in its own subtree.
    bool moveItem(BrowserTreeItem* item, BrowserTreeItem* destination);
    // Tells the views that the item's title, data or icon changed.
    void itemChanged(BrowserTreeItem* item);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The edit role renames the item (and, for a collection, the collection); every other role is refused.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QStringList mimeTypes() const override;
    // Filled by the source of the first index's item.
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    // The item's source decides; a drop on the top level is refused.
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    // Empty items under a valid parent.
    bool insertRows(int row, int count, const QModelIndex& parent = {}) override;
    // Takes the rows out of a valid parent and destroys their items (holders of item pointers let go of them at
    // rowsAboutToBeRemoved); false for a range outside the children.
    bool removeRows(int row, int count, const QModelIndex& parent = {}) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

  public slots:
    // Maps a new collection into the tree and announces it for naming (editableItemCreated).
    void notifyAboutCreatedCollection(const QModelIndex& index);
    void notifyAboutLayoutChangeStart();
    void notifyAboutLayoutChangeEnd();

  signals:
    void editableItemCreated(const QModelIndex& index);

  private:
    void build();

    QPointer<Library> library_;
    BrowserTreeItem* invisibleRoot_ = nullptr;
    FilesystemDataSource* fileSystemSource_ = nullptr;
    CollectionDataSource* collectionSource_ = nullptr;
    DynamicCollectionDataSource* librarySource_ = nullptr;
    ITunesDataSource* iTunesSource_ = nullptr;
};
