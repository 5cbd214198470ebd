#pragma once

#include <QIcon>
#include <QModelIndex>
#include <QObject>
#include <QStringList>
#include <QVariant>

class BrowserTreeItem;
class BrowserTreeItemModel;
class QMimeData;

namespace sw::application
{
class LibraryTableBrowser;
class TreeBrowser;
} // namespace sw::application

// A source of the browser's tree ("Library", "Collections", the local folders, "iTunes"): it owns its root item and
// the items below it and answers for them: their texts and flags, their expansion, drops, renames and removals, the
// tracks an item stands for, and how the track table shows an item (populateTrackTable). The tree model that made it
// is given at construction and not owned. GUI thread.
class BrowserDataSource : public QObject
{
    Q_OBJECT
  public:
    explicit BrowserDataSource(BrowserTreeItemModel* model, QObject* parent = nullptr);
    ~BrowserDataSource() override;

    [[nodiscard]] BrowserTreeItemModel* treeModel() const { return model_; }

    [[nodiscard]] virtual QString title() const = 0;
    [[nodiscard]] virtual QIcon icon() const = 0;
    [[nodiscard]] virtual BrowserTreeItem* rootItem() const = 0;
    virtual void expandItem(sw::application::TreeBrowser* treeBrowser, const QModelIndex& index) = 0;
    // Sets the table's source, filter and folder text for `item`.
    virtual void populateTrackTable(sw::application::LibraryTableBrowser* browser, BrowserTreeItem* item) = 0;
    virtual bool dropMimeData(const QMimeData* data, Qt::DropAction action, BrowserTreeItem* item);
    virtual void mimeData(QMimeData* data, BrowserTreeItem* item);
    virtual void renameItem(const QString& title, BrowserTreeItem* item);
    [[nodiscard]] virtual Qt::ItemFlags flags(BrowserTreeItem* item) const = 0;
    // The tracks of the track table's rows (their "Persistent ID" column), each row once, removed from the item.
    virtual void removeTracks(const QModelIndexList& tracks, BrowserTreeItem* item);
    // The tracks with those persistent ids removed from the item; nothing by default.
    virtual void removeTracks(const QList<QByteArray>& persistentIds, BrowserTreeItem* item);
    virtual bool removeItem(BrowserTreeItem* item);
    // Role 0 the title, 1 the icon, 9 the colour ("#b0b0b0" for the source's root item, "#c6a800" below it), 33 the
    // item's data; an invalid value for other roles and a null item.
    [[nodiscard]] virtual QVariant data(BrowserTreeItem* item, int role) const;
    [[nodiscard]] virtual bool hasChildren(BrowserTreeItem* item) const = 0;
    [[nodiscard]] virtual QStringList trackPaths(BrowserTreeItem* item) const;

    // The persistent ids of the track table's rows of `tracks`, each row once, in the order given.
    [[nodiscard]] static QList<QByteArray> persistentIdsOf(const QModelIndexList& tracks);

  signals:
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

  private:
    BrowserTreeItemModel* model_;
};
