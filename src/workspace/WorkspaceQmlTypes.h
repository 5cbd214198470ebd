#pragma once

namespace workspace
{

// Registers the workspace's QML types under "IXO" 1.0: "Gear" (uncreatable: "Gear cannot be created from QML"),
// and the creatable output models "OutputExternalListModel", "OutputInternalListModel" and
// "OutputDeviceSettingsTableModel", and "KavelWindow" (uncreatable: windows are made by the window manager).
// Called once by the start routine, before any QML is loaded.
void registerQmlTypes();

} // namespace workspace
