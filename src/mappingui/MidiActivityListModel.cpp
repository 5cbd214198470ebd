/*
 * Stores recent messages at once but reports shifted rows to the views in batches. Each insert
 * appends a message, drops what exceeds the limit and raises a pending counter. A repeating timer
 * polls that counter and turns however many inserts came since the last tick into one change
 * report over the whole list. Changing the limit does not wait for the timer.
 */
#include "mappingui/MidiActivityListModel.h"

#include "controllers/mapping/Actions.h"

#include <QColor>

#include <algorithm>

MidiActivityListModel::MidiActivityListModel(QObject* parent)
    : QAbstractListModel(parent)
    , timer_(new QTimer(this))
{
    connect(timer_, &QTimer::timeout, this, &MidiActivityListModel::updateTimerFired);
    timer_->start(kUpdateIntervalMs);
}

MidiActivityListModel::~MidiActivityListModel()
{
    timer_->stop();
}

void MidiActivityListModel::insert(const os::mapping::MidiLayeredActionMessage& message)
{
    // Decided before the append, because the announcement has to bracket it. With a limit of 10,
    // the tenth message announces row 9; the eleventh makes the list 11 long for a moment and then
    // pushes out row 0.
    const bool grows = rows_.size() < limit_;
    if (grows)
        beginInsertRows({}, static_cast<int>(rows_.size()), static_cast<int>(rows_.size()));
    rows_.append(message);
    // A full list shifts: the oldest row goes without an announcement, the timer reports the change.
    while (rows_.size() > std::max(limit_, 0))
        rows_.removeFirst();
    if (grows)
        endInsertRows();
    pending_.fetch_add(1);
}

void MidiActivityListModel::updateTimerFired()
{
    // fetch_sub returns the value before the subtraction, so 0 means no insert came and the
    // decrement is undone. After 7 inserts it returns 7, the counter is cleared and one report
    // covers them all.
    if (pending_.fetch_sub(1) <= 0)
    {
        pending_.fetch_add(1);
        return;
    }
    pending_.store(0);
    if (!rows_.isEmpty())
        emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 0));
}

void MidiActivityListModel::setMessageCount(int messageCountP)
{
    limit_ = messageCountP;
    const int keep = std::max(limit_, 0);
    if (rows_.size() > keep)
    {
        // Views must not keep rows that are gone.
        const int gone = static_cast<int>(rows_.size()) - keep;
        // The oldest rows are at the front: going from 10 rows to a limit of 4 removes rows 0 to
        // 5.
        beginRemoveRows({}, 0, gone - 1);
        rows_.remove(0, gone);
        endRemoveRows();
    }
    if (!rows_.isEmpty())
        emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 0));
}

int MidiActivityListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant MidiActivityListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return {};
    const os::mapping::MidiLayeredActionMessage& m = rows_.at(index.row());
    switch (role)
    {
    case 33:
        return m.command;
    case 34:
        return m.channel;
    case 35:
        return m.note;
    case 36:
        return m.value;
    case 37:
        return m.layer;
    case 38:
        return QString::fromUtf8(os::mapping::actionName(m.action).c_str()).mid(7);
    case 39:
        return m.command == 31 ? QColor(255, 0, 0, 255) : QColor(255, 255, 255, 255);
    default:
        return {};
    }
}

bool MidiActivityListModel::setData(const QModelIndex& index, const QVariant&, int)
{
    beginResetModel();
    endResetModel();
    if (index.isValid() && index.row() < rows_.size())
        emit dataChanged(index, index);
    return true;
}

QHash<int, QByteArray> MidiActivityListModel::roleNames() const
{
    return {{33, "command"}, {34, "channel"}, {35, "note"},          {36, "value"},
            {37, "layer"},   {38, "action"},  {39, "messagecolor"}};
}
