/*
 * Makes the device itself the output of its broadcaster and forwards client changes to the
 * container inside that broadcaster.
 */
#include "controllers/devices/HidDeviceAbs.h"

namespace os::hid
{

HidDeviceAbs::HidDeviceAbs(os::mapping::MappingManager* manager)
    : broadcaster_(*this, manager)
{}

void HidDeviceAbs::addListener(Listener* client)
{
    clients().add(client, productName());
}

void HidDeviceAbs::removeListener(Listener* client)
{
    clients().remove(client, productName());
}

} // namespace os::hid
