#pragma once

#include "library/BrowserDataSource.h"
#include "library/BrowserTreeItem.h"

#include <QPointer>

class ITunesTracksModel;

// The "iTunes" branch of the browser tree: below the root (data the empty text) one item per playlist of the
// library's iTunes model, in its order (title the playlist's name, data its id); a playlist whose parent is a folder
// playlist sits below that folder's item (a parent that is missing, or would make a loop, leaves it at the top). The
// track table shows the iTunes tracks of the chosen playlist in the playlist's order, repeats included, and nothing
// for the root ("No playlist selected", or what the reading found wrong with the file). A damaged file's root is
// titled "iTunes (damaged at line L, column C)". Read only: no renames, drags, drops or removals.
//
// The playlists arrive when the model's reading of the iTunes file ends: each reset of the model makes the items
// below the root anew. A tree without a library shows the root alone.
//
// GUI thread only.
class ITunesDataSource : public BrowserDataSource
{
    Q_OBJECT
  public:
    explicit ITunesDataSource(BrowserTreeItemModel* model);
    ~ITunesDataSource() override;

    QString title() const override { return QStringLiteral("iTunes"); }
    QIcon icon() const override { return {}; }
    BrowserTreeItem* rootItem() const override { return root_; }
    // Builds the root and its playlists once; later calls do nothing.
    void expandItem(sw::application::TreeBrowser* treeBrowser, const QModelIndex& index) override;
    void populateTrackTable(sw::application::LibraryTableBrowser* browser, BrowserTreeItem* item) override;
    Qt::ItemFlags flags(BrowserTreeItem* item) const override;
    bool hasChildren(BrowserTreeItem* item) const override;
    // The paths of the iTunes tracks in the item's playlist, in the model's row order (each once); empty for the
    // root and a null item.
    QStringList trackPaths(BrowserTreeItem* item) const override;

  private:
    [[nodiscard]] QList<BrowserTreeItem*> playlistItems();
    [[nodiscard]] QString rootTitle() const;
    // Replaces the items below the root with the model's playlists, announced to the views.
    void refreshPlaylists();

    BrowserTreeItem* root_ = nullptr;
    QPointer<ITunesTracksModel> model_;
};
