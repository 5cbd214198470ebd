/*
 * Builds nested browser items from a flat playlist list and points the track table at the one
 * chosen. The constructor makes the root and a first set of items; after that, each reset of the
 * iTunes model leads to refreshPlaylists, which swaps that set for a new one from playlistItems.
 * The playlist id stored in an item is the link back to the model: both the table's filter and
 * trackPaths start from it. The model is held by a guarded pointer that turns null when the model
 * is destroyed, hence the null tests before its use.
 */
#include "library/ITunesDataSource.h"

#include "library/BrowserTreeItemModel.h"
#include "library/ITunesTracksModel.h"
#include "library/Library.h"
#include "library/LibraryTableBrowser.h"
#include "library/LibraryTrack.h"
#include "library/TrackTableModel.h"

#include <QHash>
#include <QSet>

ITunesDataSource::ITunesDataSource(BrowserTreeItemModel* model)
    : BrowserDataSource(model)
{
    Library* library = model != nullptr ? model->library() : nullptr;
    model_ = library != nullptr ? library->iTunesTracksModel() : nullptr;
    // Comes before the connection because refreshPlaylists uses root_ without a null test.
    expandItem(nullptr, {});
    if (model_ != nullptr)
        connect(model_, &QAbstractItemModel::modelReset, this, &ITunesDataSource::refreshPlaylists);
}

ITunesDataSource::~ITunesDataSource()
{
    delete root_;
}

// Returns just the top-level items, not yet appended to the root, so that the caller decides
// whether adding them is announced to views. Nested items are already attached to their folders.
QList<BrowserTreeItem*> ITunesDataSource::playlistItems()
{
    QList<BrowserTreeItem*> items;
    if (model_ == nullptr)
        return items;
    const QList<ITunesPlaylist> playlists = model_->playlists();
    // The folders by persistent id (the first of each id).
    QHash<QString, int> folders;
    for (int i = 0; i < playlists.size(); ++i) {
        if (playlists[i].folder && !playlists[i].persistentId.isEmpty() && !folders.contains(playlists[i].persistentId))
            folders.insert(playlists[i].persistentId, i);
    }
    // A playlist's folder, when it has one that leads up to the top without a loop.
    QList<int> parentOf(playlists.size(), -1);
    for (int i = 0; i < playlists.size(); ++i) {
        const auto folder = folders.constFind(playlists[i].parentPersistentId);
        // The end test must precede *folder. A folder that names itself as parent stays at the
        // top.
        if (playlists[i].parentPersistentId.isEmpty() || folder == folders.cend() || *folder == i)
            continue;
        parentOf[i] = *folder;
    }
    // Walks up from each playlist and cuts its link if an index repeats. Cuts count at once for
    // later walks: if 0 and 1 name each other, 0 goes 1, 0 and is moved to the top; 1 then goes 0,
    // -1 and stays below 0. A playlist that merely leads into a loop not yet cut is moved to the
    // top too.
    for (int i = 0; i < playlists.size(); ++i) {
        QSet<int> seen{i};
        for (int up = parentOf[i]; up >= 0; up = parentOf[up]) {
            if (seen.contains(up)) {
                parentOf[i] = -1; // a loop: this one stays at the top
                break;
            }
            seen.insert(up);
        }
    }
    // All items exist before any is linked, since a folder may come later in the list than its
    // contents.
    QList<BrowserTreeItem*> made(playlists.size(), nullptr);
    for (int i = 0; i < playlists.size(); ++i)
        made[i] = new BrowserTreeItem(this, root_, playlists[i].name, playlists[i].id);
    for (int i = 0; i < playlists.size(); ++i) {
        if (parentOf[i] >= 0) {
            made[i]->setParent(made[parentOf[i]]);
            made[parentOf[i]]->appendChild(made[i]);
        } else {
            items.append(made[i]);
        }
    }
    return items;
}

QString ITunesDataSource::rootTitle() const
{
    if (model_ == nullptr || model_->fault().isEmpty())
        return QStringLiteral("iTunes");
    return QStringLiteral("iTunes (damaged at %1)").arg(model_->fault());
}

void ITunesDataSource::expandItem(sw::application::TreeBrowser* /*treeBrowser*/, const QModelIndex& /*index*/)
{
    if (root_ != nullptr)
        return;
    // Assigned before playlistItems runs, which gives root_ to the new items as their parent.
    root_ = new BrowserTreeItem(this, nullptr, QStringLiteral("iTunes"), QStringLiteral(""));
    for (BrowserTreeItem* item : playlistItems())
        root_->appendChild(item);
}

void ITunesDataSource::refreshPlaylists()
{
    BrowserTreeItemModel* tree = treeModel();
    // Stays invalid without a tree model, so rootIndex.isValid() also guards each later use of
    // tree.
    const QModelIndex rootIndex = tree != nullptr ? tree->indexOf(root_) : QModelIndex();
    if (root_->title() != rootTitle()) {
        root_->setTitle(rootTitle());
        if (rootIndex.isValid())
            tree->itemChanged(root_);
    }
    if (!rootIndex.isValid()) {
        // Not in a tree yet: nobody watches the items.
        const QList<BrowserTreeItem*> old = root_->children();
        // The items are detached before they are deleted, so the root never holds dangling
        // pointers; the copy in old keeps them reachable.
        root_->removeChildren(0, root_->childCount());
        qDeleteAll(old);
        for (BrowserTreeItem* item : playlistItems())
            root_->appendChild(item);
        return;
    }
    // With no children the last row would be -1, not a valid range to remove.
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
        const QStringList problems = model_ != nullptr ? model_->problems() : QStringList();
        // The folder caption doubles as the message line: several problems are joined by spaces
        // into one text.
        folder = problems.isEmpty() ? QStringLiteral("No playlist selected") : problems.join(QLatin1Char(' '));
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
    // The root reports children even while it has none, so it can look expandable before the
    // playlists arrive.
    return item != nullptr && (item == root_ || item->childCount() > 0);
}

QStringList ITunesDataSource::trackPaths(BrowserTreeItem* item) const
{
    QStringList paths;
    if (item == nullptr || item == root_ || model_ == nullptr)
        return paths;
    const QList<int> ids = model_->playlistTrackIds(item->data().toInt());
    // The set drops repeats and the loop sets the order: ids 7, 3, 7 against rows 3, 5, 7 give the
    // paths of 3 and 7.
    const QSet<int> wanted(ids.cbegin(), ids.cend());
    for (const LibraryTrack* track : model_->tracks()) {
        if (wanted.contains(track->id()))
            paths.append(track->path());
    }
    return paths;
}
