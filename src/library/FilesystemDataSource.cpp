/*
 * Shows the disk's folders as tree nodes that carry a QDir, filled in one level at a time as they
 * are opened. The constructor adds the drives, the home folder and, if set, the library folder;
 * expandItem adds subfolders, or for the root brings the library node in line with the setting.
 * Populating the track table points the file-system model at a node's path, and dragging a node
 * offers its audio files. hasChildren caches its disk lookups in hasSubfolders_, which expanding a
 * folder clears.
 */
#include "library/FilesystemDataSource.h"

#include "library/AudioFileUrls.h"
#include "library/BrowserMimeData.h"
#include "library/BrowserTreeItemModel.h"
#include "library/LibraryFileSystemModel.h"
#include "library/LibraryTableBrowser.h"
#include "library/TrackTableModel.h"
#include "os/file/Settings.h"

#include <QColor>
#include <QDirIterator>
#include <QMimeData>
#include <QStandardPaths>

namespace
{
// This title is also the key by which libraryFolderItem finds the node, so creating and finding
// must use the same text.
const QString kLibraryFolder = QStringLiteral("Library folder");
} // namespace

FilesystemDataSource::FilesystemDataSource(BrowserTreeItemModel* model)
    : BrowserDataSource(model)
    , root_(new BrowserTreeItem(this, nullptr, QStringLiteral("Filesystem"), QStringLiteral("Filesystem")))
{
    qRegisterMetaType<QDir>("QDir");
    const auto add = [this](const QString& title, const QString& path) {
        root_->appendChild(new BrowserTreeItem(this, root_, title, QVariant::fromValue(QDir(path))));
    };
    for (const QFileInfo& drive : QDir::drives())
        add(drive.absoluteFilePath(), drive.absoluteFilePath());
    add(QStringLiteral("Home"), QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    // Only a folder that is set: no folder is not the working folder.
    const QString location = libraryLocation();
    if (!location.isEmpty())
        add(kLibraryFolder, location);
}

QString FilesystemDataSource::libraryLocation()
{
    return os::file::Settings().value(QStringLiteral("library/location")).toString();
}

BrowserTreeItem* FilesystemDataSource::libraryFolderItem() const
{
    for (BrowserTreeItem* child : root_->children()) {
        if (child->title() == kLibraryFolder)
            return child;
    }
    return nullptr;
}

// Re-reads the setting and compares it with the tree: an empty location removes the node, a
// missing node is appended as the last child, and a changed path reuses the node after its old
// children are removed.
void FilesystemDataSource::followLibraryFolder()
{
    const QString location = libraryLocation();
    BrowserTreeItemModel* tree = treeModel();
    BrowserTreeItem* item = libraryFolderItem();
    if (tree == nullptr)
        return;
    const QModelIndex rootIndex = tree->indexOf(root_);
    if (location.isEmpty()) {
        if (item != nullptr)
            tree->removeRows(root_->children().indexOf(item), 1, rootIndex);
        return;
    }
    if (item == nullptr) {
        tree->insertItem(new BrowserTreeItem(this, root_, kLibraryFolder, QVariant::fromValue(QDir(location))),
                         root_->childCount(), rootIndex);
        return;
    }
    // An unchanged path returns early, which keeps the subfolders already listed under the node.
    if (isFolder(item) && item->data().value<QDir>().absolutePath() == QDir(location).absolutePath())
        return;
    // Another folder: the node shows that folder's own subfolders, not those it listed before.
    if (item->childCount() > 0)
        tree->removeRows(0, item->childCount(), tree->indexOf(item));
    item->setData(QVariant::fromValue(QDir(location)));
    // The cache is keyed by node, not by path, so the old folder's answer has to go before the
    // view is told of the change and asks hasChildren again.
    hasSubfolders_.remove(item);
    tree->itemChanged(item);
}

FilesystemDataSource::~FilesystemDataSource()
{
    delete root_;
}

// The stored type must be exactly QDir. A null item and the root, whose data is text, fail here,
// and callers rely on this before they read the value as a folder.
bool FilesystemDataSource::isFolder(const BrowserTreeItem* item)
{
    return item != nullptr && item->data().canConvert<QDir>() && item->data().userType() == qMetaTypeId<QDir>();
}

void FilesystemDataSource::expandItem(sw::application::TreeBrowser* /*treeBrowser*/, const QModelIndex& index)
{
    BrowserTreeItemModel* tree = treeModel();
    if (!index.isValid() || tree == nullptr)
        return;
    BrowserTreeItem* item = tree->itemOf(index);
    if (item == root_) {
        followLibraryFolder();
        return;
    }
    if (!isFolder(item))
        return;
    // The disk may have changed since the tree was last opened: every folder's arrow is asked again.
    hasSubfolders_.clear();
    const QDir folder = item->data().value<QDir>();
    const QFileInfoList subfolders =
        folder.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    // The row counts known subfolders too, so a new one lands at its place in the sorted listing.
    // With A and C in the tree and A, B, C on disk, A takes row 0, B is inserted at row 1 and C is
    // already known at row 2.
    int row = 0;
    for (const QFileInfo& subfolder : subfolders) {
        const QString path = subfolder.absoluteFilePath();
        bool known = false;
        for (const BrowserTreeItem* child : item->children())
            known = known || (isFolder(child) && child->data().value<QDir>().absolutePath() == path);
        if (!known)
            tree->insertItem(new BrowserTreeItem(this, item, subfolder.fileName(), QVariant::fromValue(QDir(path))),
                             row, {});
        ++row;
    }
}

void FilesystemDataSource::populateTrackTable(sw::application::LibraryTableBrowser* browser, BrowserTreeItem* item)
{
    if (browser == nullptr || item == nullptr || browser->model() == nullptr)
        return;
    TrackTableModel* table = browser->model();
    browser->resetFilter();
    // The root is no folder, so choosing it empties the table and says so in the caption.
    if (!isFolder(item)) {
        table->setFilterFlags(TRACKFILTER_NOTHING);
        browser->setCurrentFolder(QStringLiteral("No folder selected"));
        browser->announceCurrentFolder();
        return;
    }
    const QString path = item->data().value<QDir>().absolutePath();
    LibraryFileSystemModel* files = browser->fileSystemModel();
    files->setRootPath(path);
    const QModelIndex folder = files->index(path);
    if (folder.isValid()) {
        browser->selectDirectory(folder);
    } else {
        // The folder is gone: nothing to show, but say which one was asked for.
        table->setFilterFlags(TRACKFILTER_NOTHING);
        browser->setCurrentFolder(sw::application::LibraryTableBrowser::folderCaption(path));
    }
    browser->announceCurrentFolder();
}

void FilesystemDataSource::mimeData(QMimeData* data, BrowserTreeItem* item)
{
    if (data == nullptr || !isFolder(item))
        return;
    const QDir folder = item->data().value<QDir>();
    // The deferred source below captures this by value, so it needs neither the node nor the
    // folder object when a drop asks for the files.
    const QUrl url = QUrl::fromLocalFile(folder.absolutePath());
    // A large folder is walked only when a drop asks for its files.
    if (auto* lazy = qobject_cast<BrowserMimeData*>(data))
        lazy->setUrlSource([url] { return collectAudioFileUrls({url}); });
    else
        data->setUrls(collectAudioFileUrls({url}));
    const QString name = folder.dirName();
    // The name is empty for a file-system root such as "/", which has no last path part.
    data->setText(name.isEmpty() ? QStringLiteral("Untitled") : name);
}

Qt::ItemFlags FilesystemDataSource::flags(BrowserTreeItem* /*item*/) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant FilesystemDataSource::data(BrowserTreeItem* item, int role) const
{
    if (item != nullptr && role == Qt::ForegroundRole)
        return QColor(item == root_ ? QStringLiteral("#b0b0b0") : QStringLiteral("#9d9d9d"));
    return BrowserDataSource::data(item, role);
}

bool FilesystemDataSource::hasChildren(BrowserTreeItem* item) const
{
    // The root and a null item answer true without a look at the disk.
    if (item == nullptr || item == root_)
        return true;
    if (!isFolder(item))
        return false;
    // Each node's answer is kept because a lookup touches the disk; it stands until a folder is
    // expanded or the library node changes its path.
    const auto known = hasSubfolders_.constFind(item);
    if (known != hasSubfolders_.cend())
        return *known;
    QDirIterator subfolders(item->data().value<QDir>().absolutePath(), QDir::Dirs | QDir::NoDotAndDotDot);
    // One entry is enough to decide, so the folder is not listed to its end.
    const bool has = subfolders.hasNext();
    hasSubfolders_.insert(item, has);
    return has;
}

QStringList FilesystemDataSource::trackPaths(BrowserTreeItem* item) const
{
    QStringList paths;
    if (!isFolder(item))
        return paths;
    // Lists the files directly in this folder, by name, and does not descend into subfolders. A
    // node that is no folder, such as the root, gives an empty list.
    const QFileInfoList files = item->data().value<QDir>().entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        if (isAudioFilePath(file.fileName()))
            paths.append(file.absoluteFilePath());
    }
    return paths;
}
