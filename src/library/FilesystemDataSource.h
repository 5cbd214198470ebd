#pragma once

#include "library/BrowserDataSource.h"
#include "library/BrowserTreeItem.h"

#include <QDir>
#include <QHash>

Q_DECLARE_METATYPE(QDir)

// The local-folders branch of the browser tree: below the root ("Filesystem") the drives, "Home" and "Library
// folder" (the setting "library/location"; only while a folder is set). Each item below the root holds its folder (a
// QDir) and gets its subfolders when it is opened (expandItem); the branch is never pruned, except that "Library
// folder" follows the setting: it comes and goes with it, and another folder replaces the subfolders it listed.
// The track table shows a folder's audio files.
//
// Whether a folder has subfolders is asked of the file system once and kept until the folder is opened again.
//
// GUI thread only.
class FilesystemDataSource : public BrowserDataSource
{
    Q_OBJECT
  public:
    explicit FilesystemDataSource(BrowserTreeItemModel* model);
    ~FilesystemDataSource() override;

    QString title() const override { return QStringLiteral("Local folders"); }
    QIcon icon() const override { return {}; }
    BrowserTreeItem* rootItem() const override { return root_; }
    // Adds the folder's subfolders not yet below it (by name), so that folders made since show, and asks every
    // folder again whether it has subfolders; the root brings "Library folder" in line with the setting
    // (followLibraryFolder). An invalid index adds nothing.
    void expandItem(sw::application::TreeBrowser* treeBrowser, const QModelIndex& index) override;
    void populateTrackTable(sw::application::LibraryTableBrowser* browser, BrowserTreeItem* item) override;
    // The audio files below the folder (all levels) as URLs (gathered when asked for, given BrowserMimeData) and the
    // folder's name ("Untitled" for none) as text.
    void mimeData(QMimeData* data, BrowserTreeItem* item) override;
    Qt::ItemFlags flags(BrowserTreeItem* item) const override;
    // Colour "#9d9d9d" below the root.
    QVariant data(BrowserTreeItem* item, int role) const override;
    bool hasChildren(BrowserTreeItem* item) const override;
    // The folder's own audio files (not those of its subfolders), by name.
    QStringList trackPaths(BrowserTreeItem* item) const override;

    // "Library folder" as the setting "library/location" now names it: added, pointed at another folder (its old
    // subfolders dropped) or removed when no folder is set. The tree calls it when the library's folder changes.
    void followLibraryFolder();

  private:
    [[nodiscard]] static bool isFolder(const BrowserTreeItem* item);
    [[nodiscard]] static QString libraryLocation();
    [[nodiscard]] BrowserTreeItem* libraryFolderItem() const;

    BrowserTreeItem* root_;
    mutable QHash<const BrowserTreeItem*, bool> hasSubfolders_;
};
