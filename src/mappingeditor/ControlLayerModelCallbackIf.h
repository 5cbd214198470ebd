#pragma once

#include <QString>

namespace os::mapping
{
class Mapper;
} // namespace os::mapping

// How the mapping editor reaches the mapper of a controller of a gear: the gear's device list model. GUI thread.
class ControlLayerModelCallbackIf
{
  public:
    virtual ~ControlLayerModelCallbackIf() = default;
    // Selects the first connected row of that name and gives it a mapper; `alreadyConnected` tells whether it had
    // one. False when no connected row has the name.
    virtual bool connectDevice(const QString& deviceName, bool& alreadyConnected) = 0;
    // Deselects every connected row of that name and deletes its mapper.
    virtual void disconnectDevice(const QString& deviceName) = 0;
    // The mapper of the first connected row of that name; null when it has none or there is no such row.
    [[nodiscard]] virtual os::mapping::Mapper* mapperForDevice(const QString& deviceName) = 0;
};
