#pragma once

namespace mappingui
{

// Registers the controller UI's QML types under "IXO" 1.0: the creatable "DeviceListModel", and the meta-type
// "DeviceListModel*" that QML receives from the gears. Called once by the start routine, before any QML is loaded;
// calling it again is harmless.
void registerQmlTypes();

} // namespace mappingui
