#pragma once

#include "library/BrowserDataSource.h"
#include "library/BrowserTreeItem.h"

class Library;

// The "Library" branch of the browser tree: "All tracks" (data invalid), "Analyzed" (true) and "Unanalyzed" (false)
// below the root (data the empty text). The track table shows the library's tracks, all or by their analysed mark.
//
// GUI thread only.
class DynamicCollectionDataSource : public BrowserDataSource
{
    Q_OBJECT
  public:
    static constexpr const char* kFolderIcon = ":/data/materials/textures/skin/placeholder_icon_folder.xpm";

    explicit DynamicCollectionDataSource(BrowserTreeItemModel* model);
    ~DynamicCollectionDataSource() override;

    QString title() const override { return QStringLiteral("Library"); }
    QIcon icon() const override { return {}; }
    BrowserTreeItem* rootItem() const override { return root_; }
    void expandItem(sw::application::TreeBrowser* treeBrowser, const QModelIndex& index) override;
    void populateTrackTable(sw::application::LibraryTableBrowser* browser, BrowserTreeItem* item) override;
    Qt::ItemFlags flags(BrowserTreeItem* item) const override;
    using BrowserDataSource::removeTracks;
    // Removes the tracks from every collection and from the library (with their track-data files).
    void removeTracks(const QList<QByteArray>& persistentIds, BrowserTreeItem* item) override;
    bool hasChildren(BrowserTreeItem* item) const override;
    // The paths of the library's tracks (those marked missing left out), in the library's order: every track for
    // the root and "All tracks", the analysed or the unanalysed ones for the other two. Asks the database; changes
    // nothing.
    QStringList trackPaths(BrowserTreeItem* item) const override;

  private:
    BrowserTreeItem* root_;
};
