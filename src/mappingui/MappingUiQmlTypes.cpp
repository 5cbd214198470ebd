/*
 * Lets QML create the device and mapping list models itself, while the MIDI activity model is
 * registered only as a pointer type and has to be handed over from C++.
 */
#include "mappingui/MappingUiQmlTypes.h"

#include "mappingui/DeviceListModel.h"
#include "mappingui/MappingListModel.h"
#include "mappingui/MidiActivityListModel.h"

#include <QMetaType>
#include <QtQml>

namespace mappingui
{

void registerQmlTypes()
{
    qRegisterMetaType<DeviceListModel*>("DeviceListModel*");
    qmlRegisterType<DeviceListModel>("IXO", 1, 0, "DeviceListModel");
    qRegisterMetaType<MappingListModel*>("MappingListModel*");
    qmlRegisterType<MappingListModel>("IXO", 1, 0, "MappingListModel");
    qRegisterMetaType<MidiActivityListModel*>("MidiActivityListModel*");
}

} // namespace mappingui
