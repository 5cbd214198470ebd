/*
 * Holds the output routing choices of a gear as a grid: a device list taken at construction gives
 * the rows, and each output brings a column with a vector of cells parallel to that list. The
 * single-cell setters build an index and go through setData(), which checks it, stores the value
 * and then emits, so a handler reads the new state. The single-cell getters go through data() in
 * the same way. Only columns are added later, and the device list stays as it is, so a row number
 * means the same device for the life of the model.
 */
#include "workspace/OutputExternalListModel.h"

#include "common/TextHelpers.h"
#include "engine/ConnectionManager.h"
#include "skin/Theme.h"
#include "workspace/GuiThreadCheck.h"

#include <algorithm>

namespace
{
// Roles below this belong to the toolkit. data() answers them with an invalid QVariant, so a view
// falls back on its own defaults.
constexpr int kFirstRole = OutputExternalListModel::IconRole;
const QString kAnyDevice = QStringLiteral("{ANY}");
} // namespace

OutputExternalListModel::OutputExternalListModel(QObject* parent, ConnectionManager* connections)
    : QAbstractTableModel(parent)
{
    (connections != nullptr ? connections : ConnectionManager::instance())->listDevices(devices_);
    // Must follow listDevices(): appendOutput() makes one cell per entry in devices_. In the other
    // order the column would have no cells, while inTable() would still accept its rows.
    appendOutput(QStringLiteral("Master"));
}

// A valid parent has no children, because the table is flat.
int OutputExternalListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(devices_.size());
}

int OutputExternalListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(outputs_.size());
}

// Guards the casts to size_t at the callers, where -1 would turn into a huge index. With 3 devices
// and 1 output, (2, 0) is inside, and (3, 0) and (0, 1) are outside.
bool OutputExternalListModel::inTable(int row, int column) const
{
    return row >= 0 && column >= 0 && row < static_cast<int>(devices_.size()) &&
           column < static_cast<int>(outputs_.size());
}

QVariant OutputExternalListModel::data(const QModelIndex& index, int role) const
{
    // Tested before the index, so that a toolkit role gives no value even for an invalid index,
    // instead of false.
    if (role < kFirstRole)
        return {};
    if (!index.isValid() || !inTable(index.row(), index.column()))
        return false;
    const ConnectionItem& device = devices_[static_cast<size_t>(index.row())];
    const Cell& cell = outputs_[static_cast<size_t>(index.column())].cells[static_cast<size_t>(index.row())];
    switch (role) {
    case IconRole:
        return Theme::instance()->controllerIconGeneric();
    case NameRole:
        return common::stringToQString(device.name);
    case SelectedRole:
        return cell.selected;
    case SelectedLeftChannelRole:
        return cell.leftChannel;
    case SelectedRightChannelRole:
        return cell.rightChannel;
    case ChannelCountRole:
        return device.inputChannels;
    default:
        return false;
    }
}

bool OutputExternalListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    workspace::checkGuiThread(this, "OutputExternalListModel::setData");
    // An index of another model, such as a proxy, may have a row and column that fit here but mean
    // another device, so it is refused.
    if (!index.isValid() || index.model() != this || !inTable(index.row(), index.column()))
        return false;
    const int row = index.row();
    const int column = index.column();
    Cell& cell = outputs_[static_cast<size_t>(column)].cells[static_cast<size_t>(row)];
    QModelIndex first = index;
    QModelIndex last = index;
    switch (role) {
    case SelectedRole:
        // Other selected rows of the column stay selected; clearing them is the work of
        // deselectAllBut().
        cell.selected = value.toBool();
        emit selectedOutputChanged(row, column, cell.selected);
        first = this->index(0, column);
        last = this->index(rowCount() - 1, column);
        break;
    case SelectedLeftChannelRole:
    case SelectedRightChannelRole: {
        bool isNumber = false;
        // Text that is no number also converts to 0, which is a real channel; the flag tells the
        // two apart.
        const int channel = value.toInt(&isNumber);
        if (!isNumber || !channelFits(row, channel))
            return false;
        int& stored = role == SelectedLeftChannelRole ? cell.leftChannel : cell.rightChannel;
        // Storing the same channel again emits no channel signal but still succeeds. On a
        // two-channel device, a new cell's right channel set to 1 is such a case, while 2 is
        // refused by channelFits(). Left and right are not compared with each other, so both may
        // name one channel.
        if (stored != channel) {
            stored = channel;
            if (role == SelectedLeftChannelRole)
                emit leftChannelChanged(row, column, channel);
            else
                emit rightChannelChanged(row, column, channel);
        }
        break;
    }
    default:
        first = this->index(0, 0);
        last = this->index(rowCount() - 1, columnCount() - 1);
        break;
    }
    // A handler of the signals above may have changed the columns; the range is only told while it still exists.
    if (first.isValid() && last.isValid())
        emit dataChanged(first, last);
    return true;
}

QHash<int, QByteArray> OutputExternalListModel::roleNames() const
{
    return {{IconRole, "icon"},
            {NameRole, "name"},
            {SelectedRole, "selected"},
            {SelectedLeftChannelRole, "selectedleftchannel"},
            {SelectedRightChannelRole, "selectedrightchannel"},
            {ChannelCountRole, "channelcount"},
            // A kept role name: skins read the role by it.
            {DriverConfigRole, "asioconfig"}};
}

const ConnectionItem* OutputExternalListModel::device(int row) const
{
    if (row < 0 || row >= static_cast<int>(devices_.size()))
        return nullptr;
    // Points into devices_, which nothing changes after construction, so the pointer holds as long
    // as the model does.
    return &devices_[static_cast<size_t>(row)];
}

bool OutputExternalListModel::channelFits(int row, int channel) const
{
    const ConnectionItem* entry = device(row);
    if (entry == nullptr || channel < 0)
        return false;
    // A count of 2 admits channels 0 and 1. A count of 0 or less means unknown and admits 0 to 31.
    return channel < (entry->inputChannels > 0 ? entry->inputChannels : kUnknownDeviceChannels);
}

void OutputExternalListModel::setSelectedOutput(int row, int column, bool selected)
{
    // Outside the table index() gives an invalid index, which setData() refuses. The result is
    // dropped, so the caller hears nothing of it; the other setters below work alike.
    setData(index(row, column), selected, SelectedRole);
}

void OutputExternalListModel::setLeftChannel(int row, int column, int channel)
{
    setData(index(row, column), channel, SelectedLeftChannelRole);
}

void OutputExternalListModel::setRightChannel(int row, int column, int channel)
{
    setData(index(row, column), channel, SelectedRightChannelRole);
}

void OutputExternalListModel::openConfigPanel(int row, int column)
{
    // The role lands in the default branch of setData(), which never reads the value passed here.
    setData(index(row, column), true, DriverConfigRole);
}

// The cell in the given row is left as it is, not selected. A row outside the table, such as -1,
// matches no cell, so the whole column is cleared.
void OutputExternalListModel::deselectAllBut(int row, int column)
{
    workspace::checkGuiThread(this, "OutputExternalListModel::deselectAllBut");
    // The loop indexes outputs_ directly, without the checks of setData(), so the column is tested
    // here.
    if (column < 0 || column >= static_cast<int>(outputs_.size()))
        return;
    for (int other = 0; other < rowCount(); ++other) {
        // Looked up each time: a handler of the signal may have appended columns.
        Cell& cell = outputs_[static_cast<size_t>(column)].cells[static_cast<size_t>(other)];
        if (other == row || !cell.selected)
            continue;
        cell.selected = false;
        emit selectedOutputChanged(other, column, false);
        const QModelIndex changed = index(other, column);
        emit dataChanged(changed, changed);
    }
}

int OutputExternalListModel::outputCount() const
{
    return static_cast<int>(outputs_.size());
}

// Tells the views nothing. Once the model is in use, the caller has to wrap it in
// beginInsertColumns() and endInsertColumns().
void OutputExternalListModel::appendOutput(const QString& name)
{
    outputs_.push_back({name, std::vector<Cell>(devices_.size())});
}

void OutputExternalListModel::setOutputNames(const QStringList& names)
{
    workspace::checkGuiThread(this, "OutputExternalListModel::setOutputNames");
    const int count = static_cast<int>(names.size());
    const int existing = static_cast<int>(outputs_.size());
    // Renaming emits no signal, because no role shows the output's name: NameRole gives the
    // device's.
    for (int i = 0; i < std::min(count, existing); ++i)
        outputs_[static_cast<size_t>(i)].name = names[i];
    if (count > existing) {
        // The range is inclusive and announced before outputs_ grows. Going from 1 column to 3
        // announces columns 1 to 2.
        beginInsertColumns(QModelIndex(), existing, count - 1);
        for (int i = existing; i < count; ++i)
            appendOutput(names[i]);
        endInsertColumns();
    }
}

QStringList OutputExternalListModel::getOutputNames() const
{
    QStringList names;
    for (const Output& output : outputs_)
        names.append(output.name);
    return names;
}

QString OutputExternalListModel::getSelectedOutputName() const
{
    for (int row = 0; row < rowCount(); ++row) {
        if (isOutputSelected(row, 0))
            return data(index(row, 0), NameRole).toString();
    }
    return {};
}

bool OutputExternalListModel::setSelectedOutputByName(const QString& name)
{
    workspace::checkGuiThread(this, "OutputExternalListModel::setSelectedOutputByName");
    // Without devices this does nothing, as the index is invalid. Otherwise the search below still
    // runs.
    if (name == kAnyDevice)
        setSelectedOutput(0, 0, true);
    for (int row = 0; row < rowCount(); ++row) {
        // Compared after the same conversion data() uses, so a name read from the model finds its
        // row again.
        if (common::stringToQString(devices_[static_cast<size_t>(row)].name) == name) {
            setSelectedOutput(row, 0, true);
            return true;
        }
    }
    return false;
}

bool OutputExternalListModel::isOutputSelected(int row, int column) const
{
    return data(index(row, column), SelectedRole).toBool();
}

int OutputExternalListModel::getChannelCount(int row, int column) const
{
    // A cell outside the table reads as false, which becomes 0 here. The two channel getters below
    // do the same, so their 0 can also mean that there is no such cell.
    return data(index(row, column), ChannelCountRole).toInt();
}

int OutputExternalListModel::getSelectedLeftChannel(int row, int column) const
{
    return data(index(row, column), SelectedLeftChannelRole).toInt();
}

int OutputExternalListModel::getSelectedRightChannel(int row, int column) const
{
    return data(index(row, column), SelectedRightChannelRole).toInt();
}

int OutputExternalListModel::channelCountOf(const QString& name) const
{
    for (const ConnectionItem& device : devices_) {
        // A negative count is raised to 0, so callers see a single value for unknown.
        if (common::stringToQString(device.name) == name)
            return std::max(device.inputChannels, 0);
    }
    return 0;
}
