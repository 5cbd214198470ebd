/*
 * Stands in for a device list with rows held in memory, so tests can set names, connections and
 * selections without hardware. Restoring, collecting and listing work on those shared rows, and a
 * test changes a selection through select(), which also emits the signal. The calls about lights,
 * toggles and action states change no row: they write their name and arguments to a journal, where
 * a test can check which calls came and in what order.
 */
#include "FakeDeviceListModel.h"

namespace kestro::test
{

// The list is flat: a valid parent is a row, and rows have no children.
int FakeDeviceListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FakeDeviceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row& row = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    case 34:
        return row.name;
    case 35:
        return row.selected;
    case 37:
        return row.connected;
    default:
        return {};
    }
}

// Clears the connected rows whose name isn't listed, then selects one row per pair of index and
// name. Disconnected rows keep their state, and no signal is emitted, unlike in select().
void FakeDeviceListModel::restoreSelection(const QList<int>& indices, const QStringList& names)
{
    // Counts refused calls too, as it comes before the size check.
    ++restoreCount_;
    if (indices.size() != names.size())
        return;
    for (Row& row : rows_) {
        if (row.selected && row.connected && !names.contains(row.name))
            row.selected = false;
    }
    for (qsizetype pair = 0; pair < indices.size(); ++pair) {
        const int index = indices[pair];
        const auto carries = [&](const Row& row) { return row.connected && row.name == names[pair]; };
        // The index is trusted only when its row is connected and has the name; otherwise the
        // first connected row with that name is taken. With rows A and B, the pair (0, "B") fails
        // at row 0 and selects row 1. The index matters when two rows share a name.
        if (index >= 0 && index < rowCount() && carries(rows_[static_cast<size_t>(index)])) {
            rows_[static_cast<size_t>(index)].selected = true;
            continue;
        }
        const auto found = std::find_if(rows_.begin(), rows_.end(), carries);
        if (found != rows_.end())
            found->selected = true;
    }
}

// Appends to the three lists without clearing them, one entry per row, unselected and disconnected
// rows included.
void FakeDeviceListModel::collectSelection(QList<int>& indices, QStringList& names, QList<bool>& selected) const
{
    for (size_t row = 0; row < rows_.size(); ++row) {
        indices.append(static_cast<int>(row));
        names.append(rows_[row].name);
        selected.append(rows_[row].selected);
    }
}

void FakeDeviceListModel::listMappedDevices(QList<int>& indices, QStringList& names) const
{
    for (size_t row = 0; row < rows_.size(); ++row) {
        if (rows_[row].connected && rows_[row].mapped) {
            // The position in the full list, not among the mapped rows: if only rows 0 and 2
            // qualify, the indices are 0 and 2.
            indices.append(static_cast<int>(row));
            names.append(rows_[row].name);
        }
    }
}

// Asks only whether a connected row has the name; its selection doesn't matter.
bool FakeDeviceListModel::isDeviceEnabled(const QString& name) const
{
    return std::any_of(rows_.begin(), rows_.end(), [&](const Row& row) { return row.connected && row.name == name; });
}

QStringList FakeDeviceListModel::rowNames() const
{
    QStringList names;
    for (const Row& row : rows_)
        names.append(row.name);
    return names;
}

// Without a journal the call is dropped silently.
void FakeDeviceListModel::note(const QString& call) const
{
    if (journal_ != nullptr)
        journal_->append(call);
}

void FakeDeviceListModel::sendActionLight(int action, int value)
{
    note(QStringLiteral("sendActionLight %1 %2").arg(action).arg(value));
}

void FakeDeviceListModel::setToggleState(int action, int section, int typeIndex, bool on)
{
    note(QStringLiteral("setToggleState %1 %2 %3 %4").arg(action).arg(section).arg(typeIndex).arg(on));
}

void FakeDeviceListModel::visitActionMessages(int action, int value, int section, int typeIndex)
{
    note(QStringLiteral("visitActionMessages %1 %2 %3 %4").arg(action).arg(value).arg(section).arg(typeIndex));
}

void FakeDeviceListModel::notifyMappers()
{
    note(QStringLiteral("notifyMappers"));
}

void FakeDeviceListModel::addActionState(int action)
{
    note(QStringLiteral("addActionState %1").arg(action));
}

void FakeDeviceListModel::removeActionState(int action, int section, int typeIndex)
{
    note(QStringLiteral("removeActionState %1 %2 %3").arg(action).arg(section).arg(typeIndex));
}

void FakeDeviceListModel::removeActionStates(int action)
{
    note(QStringLiteral("removeActionStates %1").arg(action));
}

void FakeDeviceListModel::removeAllActionStates()
{
    note(QStringLiteral("removeAllActionStates"));
}

void FakeDeviceListModel::removeActionBindings(int action, int section, int typeIndex)
{
    note(QStringLiteral("removeActionBindings %1 %2 %3").arg(action).arg(section).arg(typeIndex));
}

void FakeDeviceListModel::refreshMidiLearnStates()
{
    note(QStringLiteral("refreshMidiLearnStates"));
}

QList<os::mapping::Control> FakeDeviceListModel::assignmentsForAction(const QString& actionName)
{
    note(QStringLiteral("assignmentsForAction ") + actionName);
    // A name without an entry gives an empty list.
    return assignments.value(actionName);
}

void FakeDeviceListModel::select(int row, bool selected)
{
    // The row must exist, as it isn't checked. It changes before the signal, so a slot that reads
    // the selection sees the new state.
    rows_[static_cast<size_t>(row)].selected = selected;
    emit selectionChanged();
}

QStringList FakeDeviceListModel::selectedNames() const
{
    QStringList names;
    for (const Row& row : rows_) {
        if (row.selected)
            names.append(row.name);
    }
    return names;
}

} // namespace kestro::test
