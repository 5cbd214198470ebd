/*
 * Passes messages from the clients and from the light player on to the one borrowed output.
 */
#include "controllers/devices/MessageBroadcaster.h"

namespace os::hid
{

MessageBroadcaster::MessageBroadcaster(MidiOutputIf& output, os::mapping::MappingManager* manager)
    : clients_(*this, manager)
    , output_(output)
{}

bool MessageBroadcaster::send(const os::mapping::MidiMessage& message)
{
    return output_.send(message);
}

void MessageBroadcaster::send(os::mapping::MidiLayeredActionMessage message)
{
    // Only the plain MIDI part goes out, and the result is dropped.
    output_.send(static_cast<const os::mapping::MidiMessage&>(message));
}

} // namespace os::hid
