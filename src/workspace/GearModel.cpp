/*
 * Presents the published gears to Qt views and QML as a flat table. Reads run from index() through
 * data() to valueOf(), which asks the gear or its window at that moment, so the model caches no
 * cell values. Each change to the order or length of gears_ sits between the matching begin and
 * end calls, which views need to keep their rows and persistent indexes right. A change inside a
 * gear stays unnoticed until dataChanged is emitted for it.
 */
#include "workspace/GearModel.h"

#include "workspace/Gear.h"
#include "workspace/GearWindow.h"

namespace
{
// The role a column shows in the display role; column 3 ("Window") shows nothing.
constexpr int kColumnRoles[] = {GearModel::IconRole,
                                GearModel::NameRole,
                                GearModel::IdRole,
                                -1,
                                GearModel::GearWindowVisibleRole,
                                GearModel::GearTypeRole,
                                GearModel::TypeIndexRole,
                                GearModel::TitlebarVisibleRole};
} // namespace

GearModel::GearModel(QObject* parent)
    : QAbstractItemModel(parent)
{}

GearModel::~GearModel()
{
    // Every gear saves while all of them still exist: a gear's settings may refer to another gear.
    for (Gear* gear : gears_) {
        // Both links go: a window that outlives the model must not reach a deleted gear.
        if (gear->window() != nullptr)
            gear->window()->setGear(nullptr);
        gear->setWindow(nullptr);
        gear->saveSettings();
    }
    // The loop runs over a copy, so it stays valid even if a gear's destructor leads to a change
    // of gears_.
    const QList<Gear*> gears = gears_;
    for (Gear* gear : gears)
        delete gear;
}

QModelIndex GearModel::index(int row, int column, const QModelIndex& parent) const
{
    // hasIndex() compares against rowCount() and columnCount(). Both are 0 below a valid parent,
    // so asking for a child of a cell gives an invalid index.
    if (row < 0 || row >= gears_.size() || !hasIndex(row, column, parent) || gears_.at(row) == nullptr)
        return QModelIndex();
    // The gear travels in the index as its internal pointer, which gearAt() casts back.
    return createIndex(row, column, gears_.at(row));
}

QModelIndex GearModel::parent(const QModelIndex& child) const
{
    return QModelIndex();
}

int GearModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(gears_.size());
}

int GearModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant GearModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this || index.row() >= gears_.size())
        return QVariant();
    const Gear* gear = gears_.at(index.row());
    if (gear == nullptr)
        return QVariant();
    if (role == Qt::DisplayRole) {
        if (index.column() < 0 || index.column() >= kColumnCount)
            return QVariant();
        // The display role is swapped for the column's own role: column 1 becomes NameRole, while
        // column 3 becomes -1 and ends in the default branch of valueOf().
        role = kColumnRoles[index.column()];
    }
    return valueOf(gear, index.row(), role);
}

QVariant GearModel::valueOf(const Gear* gear, int row, int role) const
{
    switch (role) {
    case IconRole:
        return gear->iconUrl();
    case NameRole:
        return gear->name();
    case IdRole:
        // The id is the current row, not a lasting identity: it changes when gears before it are
        // removed or moved.
        return row;
    case GearWindowVisibleRole:
        // A gear without a window is never shown.
        return gear->window() != nullptr && gear->window()->isVisible();
    case GearTypeRole:
        return static_cast<int>(gear->gearType());
    case TypeIndexRole:
        return gear->typeIndex();
    case TitlebarVisibleRole:
        return gear->window() == nullptr || gear->window()->isTitlebarVisible();
    default:
        return QVariant();
    }
}

bool GearModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    return false;
}

Qt::ItemFlags GearModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

QHash<int, QByteArray> GearModel::roleNames() const
{
    return {
        {IconRole, "icon"},
        {NameRole, "name"},
        {IdRole, "id"},
        {GearWindowVisibleRole, "gearWindowVisible"},
        {GearTypeRole, "gearType"},
        {TypeIndexRole, "typeIndex"},
        {TitlebarVisibleRole, "titlebarVisible"},
    };
}

Gear* GearModel::gearAt(int position) const
{
    const QModelIndex cell = index(position, 0);
    return cell.isValid() ? static_cast<Gear*>(cell.internalPointer()) : nullptr;
}

void GearModel::moveGear(Gear* gear, int position)
{
    const int from = indexOf(gear);
    if (from < 0 || position < 0 || position >= gears_.size() || from == position)
        return;
    // beginMoveRows names the row before which the moved row lands, counted before the move.
    const int destination = position > from ? position + 1 : position;
    // With A B C D, moving A from 0 to 2 announces destination 3 and yields B C A D; moving D from
    // 3 to 1 announces 1 and yields A D B C. A move onto its own row must be filtered out above,
    // because Qt rejects it.
    beginMoveRows(QModelIndex(), from, from, QModelIndex(), destination);
    gears_.move(from, position);
    endMoveRows();
}

void GearModel::refreshAll()
{
    if (gears_.isEmpty())
        return;
    // The two corners span the whole table, from the first cell to column 7 of the last row.
    emit dataChanged(index(0, 0), index(static_cast<int>(gears_.size()) - 1, kColumnCount - 1));
}

void GearModel::addGear(Gear* gear)
{
    if (gear == nullptr || gears_.contains(gear))
        return;
    const int row = static_cast<int>(gears_.size());
    beginInsertRows(QModelIndex(), row, row);
    gears_.append(gear);
    endInsertRows();
}

void GearModel::removeGear(int position)
{
    if (position < 0 || position >= gears_.size())
        return;
    beginRemoveRows(QModelIndex(), position, position);
    gears_.removeAt(position);
    endRemoveRows();
}

// Only a gear with a window has a visibility and a title bar to toggle.
void GearModel::gearVisibilityChanged(int position)
{
    Gear* gear = gearAt(position);
    if (gear == nullptr || gear->window() == nullptr)
        return;
    gear->window()->toggleVisible();
    // Column 4 is the place of GearWindowVisibleRole in kColumnRoles; reordering that table means
    // changing this number too.
    const QModelIndex cell = index(position, 4);
    emit dataChanged(cell, cell);
}

void GearModel::titlebarVisibilityChanged(int position)
{
    Gear* gear = gearAt(position);
    if (gear == nullptr || gear->window() == nullptr)
        return;
    gear->window()->setTitlebarVisible(!gear->window()->isTitlebarVisible());
    // Column 7 is likewise tied to the place of TitlebarVisibleRole in kColumnRoles.
    const QModelIndex cell = index(position, 7);
    emit dataChanged(cell, cell);
}
