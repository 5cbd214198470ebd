#pragma once

#include "library/BrowserDataSource.h"
#include "library/BrowserTreeItem.h"

#include <QPointer>

class CollectionModel;
class Library;

// The "Collections" branch of the browser tree: the user's collections and saved timelines, nested as in the
// collection model. An item's data is its collection's id (the root's is -1).
//
// The tree is read from the database when the source is made and from the collection model when it is handed over
// (setCollectionModel); from then on it follows the model's inserts, removals, renames and moves row for row. A
// rename in the tree is written through the collection model.
//
// Drops: files and folders (URLs) dropped on a collection are added to the library when new and to the collection;
// on "Collections" itself they are only added to the library; files the decoders do not accept are not added. A
// collection is dragged as its id (text) and moved under the collection it is dropped on (or to the top level on
// "Collections"), unless that is itself, its parent or one of its descendants.
//
// GUI thread only.
class CollectionDataSource : public BrowserDataSource
{
    Q_OBJECT
  public:
    explicit CollectionDataSource(BrowserTreeItemModel* model);
    ~CollectionDataSource() override;

    void setCollectionModel(CollectionModel* model);
    [[nodiscard]] CollectionModel* collectionModel() const { return collections_; }

    QString title() const override { return QStringLiteral("Collections"); }
    QIcon icon() const override { return {}; }
    BrowserTreeItem* rootItem() const override { return root_; }
    void expandItem(sw::application::TreeBrowser* treeBrowser, const QModelIndex& index) override;
    void populateTrackTable(sw::application::LibraryTableBrowser* browser, BrowserTreeItem* item) override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, BrowserTreeItem* item) override;
    void mimeData(QMimeData* data, BrowserTreeItem* item) override;
    void renameItem(const QString& title, BrowserTreeItem* item) override;
    Qt::ItemFlags flags(BrowserTreeItem* item) const override;
    using BrowserDataSource::removeTracks;
    // Removes one clip row per track from the item's collection.
    void removeTracks(const QList<QByteArray>& persistentIds, BrowserTreeItem* item) override;
    // Removes the collection with its descendants and their clip rows; the tree follows. False for the root.
    bool removeItem(BrowserTreeItem* item) override;
    QVariant data(BrowserTreeItem* item, int role) const override;
    bool hasChildren(BrowserTreeItem* item) const override;
    // The paths of the collection's tracks, one per clip row, in the rows' order.
    QStringList trackPaths(BrowserTreeItem* item) const override;

    // The tree index of a collection model index (any column); invalid when the tree has no such item.
    [[nodiscard]] QModelIndex mapFromCollectionModel(const QModelIndex& source) const;
    // The item with that collection id, or null.
    [[nodiscard]] BrowserTreeItem* itemById(int id) const;

  public slots:
    void syncAddedItems(const QModelIndex& parent, int start, int end);
    void syncRemovedItems(const QModelIndex& parent, int start, int end);
    void syncMovedItems(const QModelIndex& sourceParent, int sourceStart, int sourceEnd,
                        const QModelIndex& destinationParent, int destinationRow);
    // Renames (and new ids) of the collection model's rows.
    void syncData(const QModelIndex& topLeft, const QModelIndex& bottomRight);

  private:
    [[nodiscard]] Library* library() const;
    // The tree item standing for a collection model index (the root for the invalid index); null when none.
    [[nodiscard]] BrowserTreeItem* itemFor(const QModelIndex& source) const;
    void fillFromDatabase(BrowserTreeItem* item, QSet<int>& visited);
    // Replaces the branch with the collection model's tree.
    void rebuildFromModel();
    void recordMove(const QModelIndex& sourceParent, int sourceStart, int sourceEnd,
                    const QModelIndex& destinationParent, int destinationRow);
    bool dropUrls(const QList<QUrl>& urls, int collectionId);
    bool dropCollection(const QString& text, BrowserTreeItem* target);

    BrowserTreeItem* root_;
    QPointer<CollectionModel> collections_;
    QList<QMetaObject::Connection> connections_;
    // A move the collection model announced, carried out when it is done.
    struct PendingMove
    {
        BrowserTreeItem* item = nullptr;
        BrowserTreeItem* destination = nullptr;
    };
    PendingMove pendingMove_;
};
