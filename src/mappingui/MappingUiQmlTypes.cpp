#include "mappingui/MappingUiQmlTypes.h"

#include "mappingui/DeviceListModel.h"

#include <QMetaType>
#include <QtQml>

namespace mappingui
{

void registerQmlTypes()
{
    qRegisterMetaType<DeviceListModel*>("DeviceListModel*");
    qmlRegisterType<DeviceListModel>("IXO", 1, 0, "DeviceListModel");
}

} // namespace mappingui
