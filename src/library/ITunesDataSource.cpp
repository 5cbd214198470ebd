#include "library/ITunesDataSource.h"

#include "library/BrowserTreeItemModel.h"
#include "library/ITunesTracksModel.h"
#include "library/Library.h"
#include "library/LibraryTableBrowser.h"
#include "library/LibraryTrack.h"
#include "library/TrackTableModel.h"

#include <QSet>

ITunesDataSource::ITunesDataSource(BrowserTreeItemModel* model)
    : BrowserDataSource(model)
{
    Library* library = model != nullptr ? model->library() : nullptr;
    model_ = library != nullptr ? library->iTunesTracksModel() : nullptr;
    expandItem(nullptr, {});
    if (model_ != nullptr)
        connect(model_, &QAbstractItemModel::modelReset, this, &ITunesDataSource::refreshPlaylists);
}

ITunesDataSource::~ITunesDataSource()
{
    delete root_;
}

QList<BrowserTreeItem*> ITunesDataSource::playlistItems()
{
    QList<BrowserTreeItem*> items;
    if (model_ == nullptr)
        return items;
    const QList<ITunesPlaylist> playlists = model_->playlists();
    items.reserve(playlists.size());
    for (const ITunesPlaylist& playlist : playlists)
        items.append(new BrowserTreeItem(this, root_, playlist.name, playlist.id));
    return items;
}

void ITunesDataSource::expandItem(sw::application::TreeBrowser* /*treeBrowser*/, const QModelIndex& /*index*/)
{
    if (root_ != nullptr)
        return;
    root_ = new BrowserTreeItem(this, nullptr, QStringLiteral("iTunes"), QStringLiteral(""));
    for (BrowserTreeItem* item : playlistItems())
        root_->appendChild(item);
}

void ITunesDataSource::refreshPlaylists()
{
    BrowserTreeItemModel* tree = treeModel();
    const QModelIndex rootIndex = tree != nullptr ? tree->indexOf(root_) : QModelIndex();
    if (!rootIndex.isValid()) {
        // Not in a tree yet: nobody watches the items.
        const QList<BrowserTreeItem*> old = root_->children();
        root_->removeChildren(0, root_->childCount());
        qDeleteAll(old);
        for (BrowserTreeItem* item : playlistItems())
            root_->appendChild(item);
        return;
    }
    if (root_->childCount() > 0)
        tree->removeRows(0, root_->childCount(), rootIndex);
    tree->appendItems(root_, playlistItems());
}

void ITunesDataSource::populateTrackTable(sw::application::LibraryTableBrowser* browser, BrowserTreeItem* item)
{
    if (browser == nullptr || item == nullptr || browser->model() == nullptr)
        return;
    TrackTableModel* table = browser->model();
    browser->resetFilter();
    table->setSourceModel(table->iTunesTracksModel());
    table->setSourceRoot({});
    QString folder;
    if (item == root_) {
        table->setFilterFlags(TRACKFILTER_NOTHING);
        folder = QStringLiteral("No playlist selected");
    } else {
        table->setFilterFlags(TRACKFILTER_ITUNESPLAYLIST);
        table->setPlaylistId(item->data().toInt());
        folder = item->title();
    }
    browser->setCurrentFolder(folder);
    browser->announceCurrentFolder();
}

Qt::ItemFlags ITunesDataSource::flags(BrowserTreeItem* /*item*/) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool ITunesDataSource::hasChildren(BrowserTreeItem* item) const
{
    return item != nullptr && item == root_;
}

QStringList ITunesDataSource::trackPaths(BrowserTreeItem* item) const
{
    QStringList paths;
    if (item == nullptr || item == root_ || model_ == nullptr)
        return paths;
    const QList<int> ids = model_->playlistTrackIds(item->data().toInt());
    const QSet<int> wanted(ids.cbegin(), ids.cend());
    for (const LibraryTrack* track : model_->tracks()) {
        if (wanted.contains(track->id()))
            paths.append(track->path());
    }
    return paths;
}
