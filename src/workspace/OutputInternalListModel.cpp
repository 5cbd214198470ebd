/*
 * Keeps a list of graph nodes and, for each output, a vector of selection flags parallel to it.
 * Choices come in through setData(), which keeps at most one row selected in each column. Graph
 * changes take another path: itemsChanged() notes them under pendingLock_ and posts refresh(),
 * which takes the notes, lists the nodes again and passes them to removeVanished() and then
 * appendNew(). Whatever adds or removes a row must change items_ and the flags of every column
 * between the same begin and end calls, or flags would belong to the wrong node.
 */
#include "workspace/OutputInternalListModel.h"

#include "common/TextHelpers.h"
#include "engine/ConnectionManager.h"
#include "skin/Theme.h"
#include "workspace/Gear.h"
#include "workspace/GuiThreadCheck.h"
#include "workspace/SourceGearRegistry.h"

#include <QMetaObject>

#include <algorithm>

namespace
{
constexpr int kIconRole = 33;
constexpr int kNameRole = 34;
constexpr int kSelectedRole = 35;
// In OutputExternalListModel the number 36 is the left channel, so role numbers cannot be shared
// between the two models.
constexpr int kUidRole = 36;

// An item is identified by its node alone; equal names do not make two items the same.
bool listedNode(const std::vector<ConnectionItem>& items, const engine::DataReadAbs* node)
{
    return std::any_of(items.begin(), items.end(), [node](const ConnectionItem& item) { return item.node == node; });
}
} // namespace

OutputInternalListModel::OutputInternalListModel(QObject* parent, engine::DataReadAbs* excludedNode,
                                                 ConnectionManager* connections, SourceGearRegistry* gears)
    : QAbstractTableModel(parent)
    , connections_(connections != nullptr ? connections : ConnectionManager::instance())
    , gears_(gears != nullptr ? gears : SourceGearRegistry::instance())
    , excludedNode_(excludedNode)
{
    // Listening first: a node registered while the list is taken is then picked up by the refresh it posts.
    connections_->addListener(this);
    if (excludedNode_ != nullptr)
        connections_->listInternalOutputs(items_, excludedNode_);
    // There is one column from the start, even without rows. It is made after the listing so that
    // it gets one flag per item.
    columns_.emplace_back(items_.size(), false);
}

OutputInternalListModel::~OutputInternalListModel()
{
    // Has to happen before the members go, since itemsChanged() uses pendingLock_ and pending_. A
    // refresh still queued is dropped by Qt along with the object.
    connections_->removeListener(this);
}

int OutputInternalListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

int OutputInternalListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

bool OutputInternalListModel::inTable(int row, int column) const
{
    return row >= 0 && column >= 0 && row < static_cast<int>(items_.size()) &&
           column < static_cast<int>(columns_.size());
}

QVariant OutputInternalListModel::data(const QModelIndex& index, int role) const
{
    if (role < kIconRole)
        return {};
    if (!index.isValid() || !inTable(index.row(), index.column()))
        return 0;
    const auto row = static_cast<size_t>(index.row());
    switch (role) {
    case kIconRole:
        return Theme::instance()->controllerIconGeneric();
    case kNameRole:
        return common::stringToQString(items_[row].name);
    case kSelectedRole:
        // An element of vector<bool> is a proxy object; the cast makes it a plain bool that
        // QVariant can hold.
        return static_cast<bool>(columns_[static_cast<size_t>(index.column())][row]);
    case kUidRole:
        // Looked up at each read, so the answer follows the registry instead of a copy kept in the
        // row.
        if (Gear* gear = gears_->gearFor(items_[row].node))
            return gear->uuid();
        return 0;
    default:
        return 0;
    }
}

bool OutputInternalListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    workspace::checkGuiThread(this, "OutputInternalListModel::setData");
    if (!index.isValid() || index.model() != this || !inTable(index.row(), index.column()))
        return false;
    const int row = index.row();
    const int column = index.column();
    if (role == kSelectedRole) {
        const bool selected = value.toBool();
        // Returns the vector<bool> proxy, so assigning to the result writes the flag in the
        // column. It indexes afresh on each call and keeps no reference across the signals.
        const auto flagOf = [this, column](int r) {
            return columns_[static_cast<size_t>(column)][static_cast<size_t>(r)];
        };
        if (flagOf(row) != selected) {
            if (selected) {
                // The old selection goes before the new one is set, so no handler sees two rows
                // selected by this call. With row 1 selected, choosing row 3 emits (1, column,
                // false) and then (3, column, true).
                for (int other = 0; other < rowCount(); ++other) {
                    if (other == row || !flagOf(other))
                        continue;
                    flagOf(other) = false;
                    emit selectedOutputChanged(other, column, false);
                }
            }
            flagOf(row) = selected;
            emit selectedOutputChanged(row, column, selected);
        }
        // A handler may have removed all columns or rows by now, which would leave no valid corner
        // cells to report.
        if (rowCount() > 0 && columnCount() > 0)
            emit dataChanged(this->index(0, 0), this->index(rowCount() - 1, columnCount() - 1));
    } else {
        emit dataChanged(index, index);
    }
    return true;
}

QHash<int, QByteArray> OutputInternalListModel::roleNames() const
{
    return {{kIconRole, "icon"}, {kNameRole, "name"}, {kSelectedRole, "selected"}, {kUidRole, "uid"}};
}

const ConnectionItem* OutputInternalListModel::item(int row) const
{
    if (row < 0 || row >= static_cast<int>(items_.size()))
        return nullptr;
    // Points into items_, which refresh() grows and shrinks, so the pointer must not be kept
    // across a return to the event loop.
    return &items_[static_cast<size_t>(row)];
}

void OutputInternalListModel::setRowCount(int columns)
{
    workspace::checkGuiThread(this, "OutputInternalListModel::setRowCount");
    // A negative count would become a huge size in the cast below.
    columns = std::max(columns, 0);
    const int existing = static_cast<int>(columns_.size());
    if (columns < existing) {
        // Going from 3 columns to 1 removes columns 1 to 2. Their selections vanish without
        // selectedOutputChanged.
        beginRemoveColumns(QModelIndex(), columns, existing - 1);
        columns_.resize(static_cast<size_t>(columns));
        endRemoveColumns();
    } else if (columns > existing) {
        beginInsertColumns(QModelIndex(), existing, columns - 1);
        columns_.resize(static_cast<size_t>(columns), std::vector<bool>(items_.size(), false));
        endInsertColumns();
    }
}

void OutputInternalListModel::itemsChanged(const std::vector<ConnectionItem>& plainItems,
                                           const std::vector<ConnectionItem>&, int event)
{
    if (event != kItemRegistered && event != kItemUnregistered)
        return;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        if (event == kItemRegistered) {
            // A flag is enough here, since refresh() finds the new nodes by comparing lists.
            pending_.registered = true;
        } else {
            pending_.unregistered = true;
            // The nodes themselves are noted, because one that is registered again before the
            // refresh would be in the new list and look unchanged. These pointers are only
            // compared, never followed, as the node may no longer exist.
            for (const ConnectionItem& item : plainItems)
                pending_.gone.push_back(item.node);
        }
        post = !pending_.posted;
        pending_.posted = true;
    }
    // Only the first change since the last refresh posts one; the refresh takes everything seen until it runs.
    if (post)
        QMetaObject::invokeMethod(this, "refresh", Qt::QueuedConnection);
}

void OutputInternalListModel::refresh()
{
    workspace::checkGuiThread(this, "OutputInternalListModel::refresh");
    Pending seen;
    {
        std::lock_guard<std::mutex> lock(pendingLock_);
        // Takes the notes and resets posted in one step, before the listing. A change that arrives
        // from here on posts another refresh, so it is not lost if the listing misses it.
        std::swap(seen, pending_);
    }
    std::vector<ConnectionItem> listed;
    // Called with pendingLock_ released. The manager calls itemsChanged() under its own lock, so
    // holding ours here could take the two in opposite orders and deadlock.
    connections_->listInternalOutputs(listed, excludedNode_);
    // Removal comes first so that a node that left and came back loses its old row and is then
    // appended as new. Rows A, B, C with B registered again become A, C, B, and B is no longer
    // selected.
    if (seen.unregistered)
        removeVanished(listed, seen.gone);
    if (seen.registered)
        appendNew(listed);
}

void OutputInternalListModel::removeVanished(const std::vector<ConnectionItem>& listed,
                                             const std::vector<const engine::DataReadAbs*>& gone)
{
    std::vector<const engine::DataReadAbs*> vanished;
    for (const ConnectionItem& item : items_) {
        if (!listedNode(listed, item.node) || std::find(gone.begin(), gone.end(), item.node) != gone.end())
            vanished.push_back(item.node);
    }
    // Every vanished row is announced while all rows are still there.
    for (int row = 0; row < rowCount(); ++row) {
        if (std::find(vanished.begin(), vanished.end(), items_[static_cast<size_t>(row)].node) != vanished.end())
            emit aboutToRemoveOutput(row);
    }
    // Removed by node: a handler of the announcement may have changed the rows.
    for (const engine::DataReadAbs* node : vanished) {
        const auto found = std::find_if(items_.begin(), items_.end(),
                                        [node](const ConnectionItem& item) { return item.node == node; });
        if (found == items_.end())
            continue;
        // Worked out anew for each node, because earlier removals move later rows up. If rows 1
        // and 2 vanish, both are removed at row 1.
        const int row = static_cast<int>(found - items_.begin());
        beginRemoveRows(QModelIndex(), row, row);
        items_.erase(found);
        // A selected flag goes without selectedOutputChanged; aboutToRemoveOutput is the only
        // notice of it.
        for (std::vector<bool>& flags : columns_)
            flags.erase(flags.begin() + row);
        endRemoveRows();
    }
}

void OutputInternalListModel::appendNew(const std::vector<ConnectionItem>& listed)
{
    for (const ConnectionItem& entry : listed) {
        // Checked against items_ as it grows, so a node listed twice still gets one row. A known
        // node keeps its entry and its flags.
        if (listedNode(items_, entry.node))
            continue;
        const int row = rowCount();
        beginInsertRows(QModelIndex(), row, row);
        items_.push_back(entry);
        for (std::vector<bool>& flags : columns_)
            flags.push_back(false);
        endInsertRows();
        // Emitted after endInsertRows(), so a handler can already read and select the new row.
        emit addedNewOutput(row);
    }
}

void OutputInternalListModel::setSelectedOutput(int row, int column, bool selected)
{
    // Passing false clears just this row and selects no other in its place. An invalid index is
    // refused without notice.
    setData(index(row, column), selected, kSelectedRole);
}

void OutputInternalListModel::deselectAll() {}

bool OutputInternalListModel::isOutputSelected(int row, int column) const
{
    // Outside the table data() gives 0, which reads as not selected.
    return data(index(row, column), kSelectedRole).toBool();
}
