/*
 * Keeps a list of borrowed gears in display order and, beside it, a hash with the selected flag of
 * each gear. Both must change together and between beginResetModel and endResetModel, so that
 * views never read a half-changed model. The overloads taking a row number build an index and end
 * in the QModelIndex versions, where the range is checked.
 */
#include "mixer/MixerCrossfaderSignalSelectionModel.h"

#include "mixer/GearRowValues.h"

#include <QDebug>

MixerCrossfaderSignalSelectionModel::MixerCrossfaderSignalSelectionModel(QObject* parent)
    : QAbstractListModel(parent)
{}

int MixerCrossfaderSignalSelectionModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(gears_.size());
}

QHash<int, QByteArray> MixerCrossfaderSignalSelectionModel::roleNames() const
{
    return {{RoleName, "name"}, {RoleColor, "color"}, {RoleSelected, "selected"}, {RoleIcon, "icon"}};
}

QVariant MixerCrossfaderSignalSelectionModel::data(const QModelIndex& index, int role) const
{
    const int row = index.isValid() ? index.row() : -1;
    if (row < 0 || row >= gears_.size()) {
        qDebug("Index out of range in MixerCrossfaderSignalSelectionModel::data");
        return QVariant();
    }
    Gear* gear = gears_.at(row);
    // Answered here because the flag belongs to this model and not to the gear, so gearRowValue
    // knows nothing of it.
    if (role == RoleSelected)
        return selected_.value(gear, false);
    return gearRowValue(*gear, role);
}

bool MixerCrossfaderSignalSelectionModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const int row = index.isValid() ? index.row() : -1;
    if (row < 0 || row >= gears_.size()) {
        qDebug("Index out of range in MixerCrossfaderSignalSelectionModel::setData");
        return false;
    }
    beginResetModel();
    if (role == RoleSelected)
        selected_.insert(gears_.at(row), value.toBool());
    endResetModel();
    // The reset invalidates indexes made before it, the caller's included, so a new one is built
    // for the signal.
    const QModelIndex changed = this->index(row);
    emit dataChanged(changed, changed);
    return true;
}

bool MixerCrossfaderSignalSelectionModel::setData(int rowP, const QVariant& valueP, int roleP)
{
    qDebug().noquote() << QStringLiteral("Setting data: %1,%2 (%3)").arg(rowP).arg(valueP.toString()).arg(roleP);
    // index() returns an invalid index for a row outside the list, which the override turns into
    // row -1 and rejects.
    return setData(index(rowP), valueP, roleP);
}

bool MixerCrossfaderSignalSelectionModel::setData(int rowP, const QVariant& valueP)
{
    return setData(rowP, valueP, Qt::EditRole);
}

bool MixerCrossfaderSignalSelectionModel::setSelected(int rowP, bool selected)
{
    return setData(index(rowP), selected, RoleSelected);
}

void MixerCrossfaderSignalSelectionModel::remove(int rowP)
{
    if (rowP < 0 || rowP >= gears_.size()) {
        qDebug("Index out of range in MixerCrossfaderSignalSelectionModel::remove");
        return;
    }
    beginResetModel();
    Gear* gear = gears_.takeAt(rowP);
    // Flags are keyed by gear and not by row, so an entry left behind would outlive its row and
    // could hold a dangling key.
    selected_.remove(gear);
    endResetModel();
}

QVariant MixerCrossfaderSignalSelectionModel::data(int rowP, int roleP) const
{
    return data(index(rowP), roleP);
}

void MixerCrossfaderSignalSelectionModel::addRow(Gear* gear)
{
    if (gear == nullptr)
        return;
    // The flag starts as false even if the gear was selected during an earlier stay in the list.
    beginResetModel();
    gears_.append(gear);
    selected_.insert(gear, false);
    // A gear that goes takes its rows with it: nothing is left to read through a dangling pointer.
    connect(gear, &Gear::aboutToBeDestroyed, this, &MixerCrossfaderSignalSelectionModel::removeDestroyedGear,
            Qt::UniqueConnection);
    endResetModel();
    const QModelIndex last = index(static_cast<int>(gears_.size()) - 1);
    emit dataChanged(last, last);
}

void MixerCrossfaderSignalSelectionModel::removeDestroyedGear(Gear* gear)
{
    // remove() leaves the connection in place, so the signal can also come from a gear that is no
    // longer listed; no reset is needed then.
    if (!gears_.contains(gear))
        return;
    beginResetModel();
    // removeAll, because addRow does not refuse a gear that is already listed. The pointer serves
    // only as a key here and is not dereferenced.
    gears_.removeAll(gear);
    selected_.remove(gear);
    endResetModel();
}
