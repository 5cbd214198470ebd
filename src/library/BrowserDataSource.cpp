#include "library/BrowserDataSource.h"

#include "library/BrowserTreeItem.h"

#include <QColor>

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

void BrowserDataSource::removeTracks(const QModelIndexList& /*tracks*/, BrowserTreeItem* /*item*/) {}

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
