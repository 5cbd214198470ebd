/*
 * Holds the rows in a plain list and turns each edit into a full model reset. An edit alters rows_
 * between beginResetModel and endResetModel, and announceRows follows once the reset has ended.
 * Reads through data() pass two gates, the layout switch flag and isShown(), before gearRowValue()
 * is asked. Between layoutSwitchStarted() and layoutSwitchFinished() rows can still be added,
 * moved and removed; only the answers and refresh() are held back.
 */
#include "mixer/MixerSignalModel.h"

#include "mixer/GearRowValues.h"
#include "workspace/GearWindow.h"
#include "workspace/WindowManager.h"

#include <QDebug>

#include <algorithm>

namespace
{

// Made on the first call. The QPointer turns null when the manager is destroyed, so a model built
// after that starts without a manager instead of with a dangling one.
QPointer<WindowManager>& defaultManager()
{
    static QPointer<WindowManager> manager;
    return manager;
}

} // namespace

// The default is read once, here. Setting another default later does not move existing models to
// it.
MixerSignalModel::MixerSignalModel(QObject* parent)
    : MixerSignalModel(defaultWindowManager(), parent)
{}

MixerSignalModel::MixerSignalModel(WindowManager* windowManager, QObject* parent)
    : QAbstractListModel(parent)
    , windowManager_(windowManager)
{
    connectWindowManager();
}

MixerSignalModel::~MixerSignalModel() = default;

void MixerSignalModel::setDefaultWindowManager(WindowManager* windowManager)
{
    defaultManager() = windowManager;
}

WindowManager* MixerSignalModel::defaultWindowManager()
{
    return defaultManager();
}

void MixerSignalModel::connectWindowManager()
{
    if (windowManager_ == nullptr)
        return;
    connect(windowManager_, &WindowManager::layoutAboutToChange, this, &MixerSignalModel::layoutSwitchStarted);
    connect(windowManager_, &WindowManager::layoutSwitched, this, &MixerSignalModel::layoutSwitchFinished);
}

int MixerSignalModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QHash<int, QByteArray> MixerSignalModel::roleNames() const
{
    // RoleSelected keeps its number, 35, without a name, so the icon stays at 36 and the number at
    // 37.
    return {{RoleName, "name"}, {RoleColor, "color"}, {RoleIcon, "icon"}, {RoleNumber, "number"}};
}

// Decides whether a row may answer, asking again on each read because windows come and go without
// the rows changing.
bool MixerSignalModel::isShown(const Row& row) const
{
    const GearWindow* window = row.gear->window();
    if (window == nullptr)
        return false;
    // Without a manager of its own the model asks the manager of the window it knows to be alive.
    const WindowManager* manager = windowManager_;
    // row.window was taken when the row was added and turns null when that window dies. Only if it
    // still equals the gear's present window is that pointer followed; a gear that got its window
    // later stays hidden when the model has no manager.
    if (manager == nullptr && row.window == window)
        manager = window->windowManager();
    return manager != nullptr && manager->hasWindow(window);
}

QVariant MixerSignalModel::data(const QModelIndex& index, int role) const
{
    // Tested first, so that during a switch no gear or window is touched.
    if (layoutSwitching_)
        return QVariant();
    if (!index.isValid() || index.row() >= rows_.size() || index.column() < 0) {
        qDebug("Index out of range in MixerCrossfaderSignalSelectionModel::data");
        return QVariant();
    }
    const Row& row = rows_.at(index.row());
    if (!isShown(row))
        return QVariant();
    return gearRowValue(*row.gear, role);
}

bool MixerSignalModel::setData(const QModelIndex& /*index*/, const QVariant& /*value*/, int /*role*/)
{
    return false;
}

void MixerSignalModel::setData(int /*rowP*/, const QVariant& /*valueP*/, int /*roleP*/) {}

void MixerSignalModel::setData(int /*rowP*/, const QVariant& /*valueP*/) {}

QVariant MixerSignalModel::data(int rowP, int roleP) const
{
    // A row outside the list gives an invalid index, which the other overload reports and answers
    // with an empty value.
    return data(index(rowP), roleP);
}

void MixerSignalModel::announceRows(int first, int last)
{
    // With no rows left callers pass 0 and -1, so dataChanged is skipped and only the count is
    // announced. The count signal also follows moves and refreshes, where the count stays the
    // same.
    if (first >= 0 && last >= first && last < rows_.size())
        emit dataChanged(index(first), index(last));
    emit signalCountChanged();
}

void MixerSignalModel::addRow(engine::DataReadAbs* client, Gear* gear, qsizetype position)
{
    // Leaving before the reset begins spares the views a needless reload.
    if (client == nullptr || gear == nullptr)
        return;
    beginResetModel();
    Row row;
    row.client = client;
    row.gear = gear;
    row.window = gear->window();
    // The connection is kept per row, so that removing one row of a gear leaves the colour updates
    // of its other rows working.
    if (row.window != nullptr)
        row.colorConnection = connect(row.window, &KavelWindow::colorChanged, this, &MixerSignalModel::refresh);
    // The gear's rows leave with it, however they came in.
    connect(gear, &Gear::aboutToBeDestroyed, this, &MixerSignalModel::removeDestroyedGear, Qt::UniqueConnection);
    // A position outside 0 to the row count is not allowed in QList::insert, so callers settle it
    // first.
    rows_.insert(position, row);
    endResetModel();
}

void MixerSignalModel::appendGear(engine::DataReadAbs* client, Gear* gear)
{
    addRow(client, gear, rows_.size());
    // addRow() does not tell whether it added a row, so the same test is repeated to avoid
    // announcing an ignored call.
    if (client != nullptr && gear != nullptr)
        announceRows(static_cast<int>(rows_.size()) - 1, static_cast<int>(rows_.size()) - 1);
}

void MixerSignalModel::insertGear(engine::DataReadAbs* client, Gear* gear, int position)
{
    // With three rows, position 7 becomes 3 and -1 becomes 0.
    const qsizetype at = std::clamp<qsizetype>(position, 0, rows_.size());
    addRow(client, gear, at);
    if (client != nullptr && gear != nullptr)
        announceRows(static_cast<int>(rows_.size()) - 1, static_cast<int>(rows_.size()) - 1);
}

void MixerSignalModel::remove(engine::DataReadAbs* client)
{
    const int row = getDataReadAbsPosition(client);
    if (row >= 0)
        remove(row);
}

void MixerSignalModel::remove(int rowP)
{
    if (rowP < 0 || rowP >= rows_.size())
        return;
    beginResetModel();
    // The row is copied out because its connection handle is still needed to disconnect. The link
    // to the gear's destruction stays, since the gear may own other rows.
    const Row row = rows_.takeAt(rowP);
    disconnect(row.colorConnection);
    endResetModel();
    announceRows(0, static_cast<int>(rows_.size()) - 1);
}

// Compares pointers only and asks the dying gear for nothing. It returns early when the rows have
// already gone through remove().
void MixerSignalModel::removeDestroyedGear(Gear* gear)
{
    if (rowOfGear(gear) < 0)
        return;
    beginResetModel();
    // Runs backwards because takeAt() shifts the later rows down: with the gear in rows 1 and 2,
    // taking 2 first leaves row 1 where it was.
    for (qsizetype i = rows_.size() - 1; i >= 0; --i) {
        if (rows_.at(i).gear == gear)
            disconnect(rows_.takeAt(i).colorConnection);
    }
    endResetModel();
    announceRows(0, static_cast<int>(rows_.size()) - 1);
}

void MixerSignalModel::refresh()
{
    if (layoutSwitching_)
        return;
    // An empty reset changes no row but makes the views read all values again.
    beginResetModel();
    endResetModel();
    announceRows(0, static_cast<int>(rows_.size()) - 1);
}

engine::DataReadAbs* MixerSignalModel::getDataReadAbsForUuid(const QString& uuid) const
{
    const int row = indexOfUuid(uuid);
    return row >= 0 ? rows_.at(row).client : nullptr;
}

int MixerSignalModel::getDataReadAbsPosition(engine::DataReadAbs* signal) const
{
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (rows_.at(i).client == signal)
            return static_cast<int>(i);
    }
    return -1;
}

// Calls into each gear it passes, so the gears of all rows must be alive; rowOfGear() has no such
// need.
int MixerSignalModel::indexOfUuid(const QString& uuid) const
{
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (rows_.at(i).gear->uuid() == uuid)
            return static_cast<int>(i);
    }
    return -1;
}

int MixerSignalModel::rowOfGear(const Gear* gear) const
{
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (rows_.at(i).gear == gear)
            return static_cast<int>(i);
    }
    return -1;
}

void MixerSignalModel::moveRow(qsizetype from, int position)
{
    beginResetModel();
    // The position is the index after the move: moving row 0 of A, B, C, D to 2 gives B, C, A, D.
    // An unknown uuid arrives as -1; the order then stays, yet the views are still reset.
    if (from >= 0)
        rows_.move(from, position);
    endResetModel();
    announceRows(0, static_cast<int>(rows_.size()) - 1);
}

void MixerSignalModel::setGearPosition(Gear* gear, int position)
{
    if (position < 0 || position >= rows_.size())
        return;
    const int from = rowOfGear(gear);
    if (from >= 0)
        moveRow(from, position);
}

void MixerSignalModel::setGearPosition(const QString& uuid, int position)
{
    if (position < 0 || position >= rows_.size()) {
        qDebug("Index out of bounds in setGearPosition!");
        return;
    }
    moveRow(indexOfUuid(uuid), position);
}

QStringList MixerSignalModel::getSignalOrder() const
{
    QStringList order;
    order.reserve(rows_.size());
    // A gear with two rows is listed twice, which keeps list positions equal to row numbers.
    for (const Row& row : rows_)
        order.append(row.gear->uuid());
    return order;
}

QString MixerSignalModel::getUuid(int position) const
{
    if (position < 0 || position >= rows_.size()) {
        qDebug("Index out of bounds in VevarSignalModel::getUuid");
        return QString();
    }
    return rows_.at(position).gear->uuid();
}

void MixerSignalModel::layoutSwitchStarted(Layout* /*newLayout*/)
{
    layoutSwitching_ = true;
}

void MixerSignalModel::layoutSwitchFinished()
{
    // Cleared before the refresh, which would otherwise return at once.
    layoutSwitching_ = false;
    refresh();
}
