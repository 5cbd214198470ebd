/*
 * Offers the library's tracks as a fixed root with three children, whose data value is the filter:
 * an invalid variant for no filter, a bool for the analysed mark wanted. populateTrackTable turns
 * that value into table filter settings, while trackPaths turns it into a database query, so a
 * change to the meaning of the data must reach both.
 */
#include "library/DynamicCollectionDataSource.h"

#include "library/BrowserTreeItemModel.h"
#include "library/Library.h"
#include "library/LibraryTableBrowser.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrack.h"
#include "library/TrackTableModel.h"

#include <QSqlQuery>

DynamicCollectionDataSource::DynamicCollectionDataSource(BrowserTreeItemModel* model)
    : BrowserDataSource(model)
    , root_(new BrowserTreeItem(this, nullptr, QStringLiteral("Library"), QString()))
{
    const QIcon folder(QString::fromLatin1(kFolderIcon));
    const struct
    {
        const char* title;
        QVariant data;
    } children[] = {{"All tracks", QVariant()}, {"Analyzed", true}, {"Unanalyzed", false}};
    for (const auto& child : children) {
        auto* item = new BrowserTreeItem(this, root_, QString::fromLatin1(child.title), child.data);
        item->setIcon(folder);
        root_->appendChild(item);
    }
}

DynamicCollectionDataSource::~DynamicCollectionDataSource()
{
    delete root_;
}

// Nothing is loaded on expansion, as the constructor has already made the children.
void DynamicCollectionDataSource::expandItem(sw::application::TreeBrowser* /*treeBrowser*/,
                                             const QModelIndex& /*index*/)
{}

void DynamicCollectionDataSource::populateTrackTable(sw::application::LibraryTableBrowser* browser,
                                                     BrowserTreeItem* item)
{
    if (browser == nullptr || item == nullptr || browser->model() == nullptr)
        return;
    TrackTableModel* table = browser->model();
    browser->resetFilter();
    table->setSourceModel(table->libraryTrackModel());
    table->setSourceRoot({});
    browser->setCurrentFolder(item == root_ ? QStringLiteral("All tracks") : item->title());
    const QVariant data = item->data();
    // The root's data is a string, valid but not a bool, so neither branch runs for it and the
    // filter flags stay as they are at this point.
    if (data.typeId() == QMetaType::Bool) {
        table->setFilterFlags(TRACKFILTER_ANALYSED);
        table->setAnalysedWanted(data.toBool());
    } else if (!data.isValid()) {
        table->setFilterFlags(0);
    }
    browser->announceCurrentFolder();
}

Qt::ItemFlags DynamicCollectionDataSource::flags(BrowserTreeItem* /*item*/) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// The item is ignored: removing from Analyzed or Unanalyzed takes the tracks out of the library
// itself, not just out of that view.
void DynamicCollectionDataSource::removeTracks(const QList<QByteArray>& persistentIds, BrowserTreeItem* /*item*/)
{
    Library* library = treeModel() != nullptr ? treeModel()->library() : nullptr;
    if (library == nullptr)
        return;
    // One transaction off the GUI thread; the rows leave the table when it is done.
    library->removeTracksEverywhere(persistentIds);
}

bool DynamicCollectionDataSource::hasChildren(BrowserTreeItem* item) const
{
    return item == root_;
}

QStringList DynamicCollectionDataSource::trackPaths(BrowserTreeItem* item) const
{
    QStringList paths;
    if (item == nullptr)
        return paths;
    // The root is given an invalid variant so that it lists the same tracks as All tracks.
    const QVariant wanted = item == root_ ? QVariant() : item->data();
    const bool filtered = wanted.typeId() == QMetaType::Bool;
    QSqlQuery query;
    query.setForwardOnly(true);
    // With :filtered 0 the second test passes whatever the mark. A NULL analysed counts as 0, so
    // for :wanted 0 the test becomes 0 = 0 and the row is listed as unanalysed.
    query.prepare(QStringLiteral("SELECT url FROM library_tracks WHERE coalesce(missing, 0) = 0 AND "
                                 "(:filtered = 0 OR (coalesce(analysed, 0) <> 0) = :wanted) ORDER BY id"));
    query.bindValue(QStringLiteral(":filtered"), filtered ? 1 : 0);
    query.bindValue(QStringLiteral(":wanted"), wanted.toBool() ? 1 : 0);
    if (!query.exec())
        return paths;
    while (query.next())
        paths.append(query.value(0).toString());
    return paths;
}
