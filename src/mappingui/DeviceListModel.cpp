#include "mappingui/DeviceListModel.h"

DeviceListModel::DeviceListModel(QObject* parent, MidilearnStateCallbackIf*, os::mapping::ActionCallbackIf*,
                                 os::mapping::LearningStatusCallbackIf*, int, int)
    : DeviceListModelIf(parent)
{}

DeviceListModelIf* DeviceListModel::make(MidilearnStateCallbackIf* learnStateCallback,
                                         os::mapping::ActionCallbackIf* actionCallback,
                                         os::mapping::LearningStatusCallbackIf* learningStatusCallback, int section,
                                         int typeIndex)
{
    return new DeviceListModel(nullptr, learnStateCallback, actionCallback, learningStatusCallback, section, typeIndex);
}

int DeviceListModel::rowCount(const QModelIndex& parent) const
{
    return 0;
}

QVariant DeviceListModel::data(const QModelIndex&, int) const
{
    return {};
}

bool DeviceListModel::setData(const QModelIndex& index, const QVariant&, int role)
{
    // No row exists to take a value.
    return false;
}

QHash<int, QByteArray> DeviceListModel::roleNames() const
{
    return {{IconRole, "icon"},         {NameRole, "name"},           {SelectedRole, "selected"},
            {ExpandedRole, "expanded"}, {ConnectedRole, "connected"}, {DisabledRole, "disabled"}};
}

void DeviceListModel::restoreSelection(const QList<int>&, const QStringList&) {}

void DeviceListModel::collectSelection(QList<int>&, QStringList&, QList<bool>&) const {}

void DeviceListModel::listMappedDevices(QList<int>&, QStringList&) const {}

bool DeviceListModel::isDeviceEnabled(const QString&) const
{
    return false;
}

QStringList DeviceListModel::rowNames() const
{
    return {};
}

void DeviceListModel::sendActionLight(int, int) {}

void DeviceListModel::setToggleState(int, int, int, bool) {}

void DeviceListModel::visitActionMessages(int, int, int, int) {}

void DeviceListModel::notifyMappers() {}

void DeviceListModel::addActionState(int) {}

void DeviceListModel::removeActionState(int, int, int) {}

void DeviceListModel::removeActionStates(int) {}

void DeviceListModel::removeActionBindings(int, int, int) {}

void DeviceListModel::refreshMidiLearnStates() {}

void DeviceListModel::setSelected(int row, bool selected)
{
    setData(index(row, 0), selected, SelectedRole);
}

void DeviceListModel::setExpanded(int row, bool expanded)
{
    setData(index(row, 0), expanded, ExpandedRole);
}

void DeviceListModel::setViewMode(ViewMode mode)
{
    viewMode_ = mode;
    emit viewModeChanged();
}
