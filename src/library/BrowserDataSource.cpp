/*
 * Supplies the default behaviour of a tree source: drops and item removals are refused, while mime
 * data, renames and track removal by id do nothing until a concrete source overrides them.
 * Removing table rows takes two steps: the overload for indexes turns them into persistent ids and
 * passes these to the virtual overload for ids. The texts, icons and colours of the items are
 * answered in one place, data().
 */
#include "library/BrowserDataSource.h"

#include "library/BrowserTreeItem.h"
#include "library/TrackColumns.h"

#include <QColor>
#include <QPair>
#include <QSet>

BrowserDataSource::BrowserDataSource(BrowserTreeItemModel* model, QObject* parent)
    : QObject(parent)
    , model_(model)
{}

BrowserDataSource::~BrowserDataSource() = default;

bool BrowserDataSource::dropMimeData(const QMimeData* /*data*/, Qt::DropAction /*action*/, BrowserTreeItem* /*item*/)
{
    return false;
}

void BrowserDataSource::mimeData(QMimeData* /*data*/, BrowserTreeItem* /*item*/) {}

void BrowserDataSource::renameItem(const QString& /*title*/, BrowserTreeItem* /*item*/) {}

void BrowserDataSource::removeTracks(const QModelIndexList& tracks, BrowserTreeItem* item)
{
    const QList<QByteArray> ids = persistentIdsOf(tracks);
    if (!ids.isEmpty())
        removeTracks(ids, item);
}

void BrowserDataSource::removeTracks(const QList<QByteArray>& /*persistentIds*/, BrowserTreeItem* /*item*/) {}

QList<QByteArray> BrowserDataSource::persistentIdsOf(const QModelIndexList& tracks)
{
    QList<QByteArray> ids;
    // A selected row arrives as one index per selected column, so rows already seen are skipped:
    // three cells of row 5 give one id.
    QSet<QPair<const QAbstractItemModel*, int>> rows;
    for (const QModelIndex& index : tracks) {
        if (!index.isValid() || rows.contains({index.model(), index.row()}))
            continue;
        rows.insert({index.model(), index.row()});
        const QByteArray id = index.siblingAtColumn(TRACKCOLUMN_PERSISTENTID).data().toByteArray();
        // Rows without an id are left out, so the result can be shorter than the number of rows.
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

bool BrowserDataSource::removeItem(BrowserTreeItem* /*item*/)
{
    return false;
}

QVariant BrowserDataSource::data(BrowserTreeItem* item, int role) const
{
    if (item == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return item->title();
    case Qt::DecorationRole:
        return item->icon();
    case Qt::ForegroundRole:
        return QColor(item == rootItem() ? QStringLiteral("#b0b0b0") : QStringLiteral("#c6a800"));
    case 33:
        return item->data();
    default:
        return {};
    }
}

QStringList BrowserDataSource::trackPaths(BrowserTreeItem* /*item*/) const
{
    return {};
}
