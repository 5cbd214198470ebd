/*
 * Puts a column permutation between a view and its table model. Cell reads, writes and flags go
 * through sourceCell, which swaps the view column for the model column and keeps the row. The
 * permutation changes when a source is set or an order is accepted, and it starts as the identity.
 */
#include "common/TrackTableColumnOrder.h"

#include "common/FileNames.h"

#include <algorithm>
#include <numeric>

TrackTableColumnOrder::TrackTableColumnOrder(QObject* parent)
    : QIdentityProxyModel(parent)
{}

void TrackTableColumnOrder::resetOrder()
{
    const int count = sourceModel() != nullptr ? sourceModel()->columnCount() : 0;
    // An order of the right length is kept, so a new source with as many columns shows in the
    // arrangement already set.
    if (order_.size() == count)
        return;
    order_.resize(count);
    std::iota(order_.begin(), order_.end(), 0);
}

void TrackTableColumnOrder::setSourceModel(QAbstractItemModel* model)
{
    // Without this the previous source would go on announcing its changes as rows of this model.
    disconnect(dataConnection_);
    beginResetModel();
    QIdentityProxyModel::setSourceModel(model);
    // Views read everything again at endResetModel, so the order must fit the new column count by
    // then.
    resetOrder();
    endResetModel();
    if (model == nullptr)
        return;
    // A source cell shows at another view column: the whole row is announced.
    dataConnection_ =
        connect(model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                    if (!topLeft.isValid() || columnCount() == 0)
                        return;
                    // Neighbouring model columns may lie apart in the view: with order {2,0,1},
                    // model columns 1 and 2 show at 2 and 0.
                    emit dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), columnCount() - 1), roles);
                });
}

bool TrackTableColumnOrder::setOrder(const QList<int>& order)
{
    // The source's column count may have changed since the order was last fitted.
    resetOrder();
    QList<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    QList<int> identity(order_.size());
    std::iota(identity.begin(), identity.end(), 0);
    // One comparison refuses a wrong length, a duplicate and a column out of range: {2,0,1} sorts
    // to {0,1,2}, {0,0,1} does not.
    if (sorted != identity)
        return false;
    if (order == order_)
        return true;
    beginResetModel();
    order_ = order;
    endResetModel();
    return true;
}

int TrackTableColumnOrder::modelColumn(int viewColumn) const
{
    return viewColumn >= 0 && viewColumn < order_.size() ? order_.at(viewColumn) : viewColumn;
}

int TrackTableColumnOrder::viewColumn(int modelColumn) const
{
    // The inverse of modelColumn by linear search: with {2,0,1}, model column 2 gives 0.
    return static_cast<int>(order_.indexOf(modelColumn));
}

QModelIndex TrackTableColumnOrder::sourceCell(const QModelIndex& index) const
{
    if (!index.isValid() || sourceModel() == nullptr)
        return {};
    // No parent is passed, so only top-level cells are reached: the source is taken as a flat
    // table.
    return sourceModel()->index(index.row(), modelColumn(index.column()));
}

QVariant TrackTableColumnOrder::data(const QModelIndex& index, int role) const
{
    if (role == kModelColumnRole)
        return index.isValid() ? QVariant(modelColumn(index.column())) : QVariant();
    const QModelIndex cell = sourceCell(index);
    if (!cell.isValid())
        return {};
    // The test uses the source column, so it holds in any arrangement; other roles still give the
    // stored path.
    if (role == Qt::DisplayRole && filePathColumn_ >= 0 && cell.column() == filePathColumn_)
        return common::displayFileName(cell.data(role).toString());
    return cell.data(role);
}

bool TrackTableColumnOrder::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const QModelIndex cell = sourceCell(index);
    return cell.isValid() && sourceModel()->setData(cell, value, role);
}

Qt::ItemFlags TrackTableColumnOrder::flags(const QModelIndex& index) const
{
    const QModelIndex cell = sourceCell(index);
    return cell.isValid() ? sourceModel()->flags(cell) : Qt::NoItemFlags;
}

QVariant TrackTableColumnOrder::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (sourceModel() == nullptr)
        return {};
    // Only horizontal sections are columns; row sections keep their number.
    return sourceModel()->headerData(orientation == Qt::Horizontal ? modelColumn(section) : section, orientation, role);
}

QHash<int, QByteArray> TrackTableColumnOrder::roleNames() const
{
    QHash<int, QByteArray> names = QIdentityProxyModel::roleNames();
    names.insert(kModelColumnRole, "modelColumn");
    return names;
}
