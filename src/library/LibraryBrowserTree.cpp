// The library facade's side of the browser tree: the analysis queue filled from a tree item, and the deletion lists
// the browser fills before the user confirms a deletion.

#include "library/Library.h"

#include "library/BrowserDataSource.h"
#include "library/BrowserTreeItem.h"
#include "library/BrowserTreeItemModel.h"
#include "library/LibraryAnalysis.h"
#include "library/LibraryTrackModel.h"

Library::ItemKey Library::keyOf(BrowserTreeItem* item)
{
    return {item->dataSource(), item->data()};
}

BrowserTreeItem* Library::find(const ItemKey& key)
{
    if (key.source == nullptr)
        return nullptr;
    QList<BrowserTreeItem*> pending{key.source->rootItem()};
    while (!pending.isEmpty()) {
        BrowserTreeItem* item = pending.takeFirst();
        if (item == nullptr)
            continue;
        if (item->data() == key.data)
            return item;
        pending = item->children() + pending;
    }
    return nullptr;
}

void Library::populateAnalysisQueue_(const QModelIndex& index)
{
    analysis_->setQueue({});
    if (!index.isValid() || browserTree_ == nullptr || index.model() != browserTree_)
        return;
    BrowserTreeItem* item = browserTree_->itemOf(index);
    if (item == nullptr || item->dataSource() == nullptr)
        return;
    const QStringList paths = item->dataSource()->trackPaths(item);
    analysis_->setQueue(paths);
    QStringList unknown;
    for (const QString& path : paths) {
        if (model_->trackByPath(path) == nullptr)
            unknown.append(path);
    }
    if (!unknown.isEmpty())
        addTracksInBackground(unknown, this, {});
}

void Library::markDataSourceItemForDeletion(BrowserTreeItem* item)
{
    if (item != nullptr && item->dataSource() != nullptr)
        itemDeletions_.append(keyOf(item));
}

void Library::purgeDataSourceItemDeletionList()
{
    // Removing an item may remove others with it (a collection's descendants): each is looked up when its turn comes.
    const QList<ItemKey> marked = std::exchange(itemDeletions_, {});
    for (const ItemKey& key : marked) {
        if (BrowserTreeItem* item = find(key))
            key.source->removeItem(item);
    }
}

void Library::clearDataSourceItemDeletionList()
{
    itemDeletions_.clear();
}

void Library::markTracksForDeletion(BrowserTreeItem* dataSourceItem, const QModelIndexList& indexes)
{
    if (dataSourceItem == nullptr)
        return;
    trackDeletionItem_ = keyOf(dataSourceItem);
    trackDeletions_ = BrowserDataSource::persistentIdsOf(indexes);
}

void Library::purgeTrackDeletionList()
{
    BrowserTreeItem* item = find(trackDeletionItem_);
    if (item == nullptr || trackDeletions_.isEmpty())
        return;
    // Done once: a collection may hold a track more than once, and a second purge would take another of its rows.
    const QList<QByteArray> ids = std::exchange(trackDeletions_, {});
    trackDeletionItem_.source->removeTracks(ids, item);
}

void Library::clearTrackDeletionList()
{
    trackDeletionItem_ = {};
    trackDeletions_.clear();
}
