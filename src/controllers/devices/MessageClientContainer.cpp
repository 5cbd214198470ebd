/*
 * Distributes a device's input to its attached clients and carries their lights back to the
 * broadcaster. MIDI messages go straight to dispatch, while HID reports are first translated into
 * messages, once per mapping name in use. Dispatch asks the device definition for the hardware
 * layer, then calls the clients with that mapping name. Since a callback may detach clients and so
 * remove states, the loops look up their place again after each call. Attaching and detaching
 * change the lists under the lock but call setOutput after releasing it.
 */
#include "controllers/devices/MessageClientContainer.h"

#include "controllers/devices/MessageBroadcaster.h"
#include "controllers/mapping/DeviceDefinition.h"
#include "controllers/mapping/LightFeedback.h"
#include "controllers/mapping/MapLight.h"
#include "controllers/mapping/MappingManager.h"

#include <algorithm>
#include <mutex>

namespace os::hid
{

using os::mapping::MidiLayeredMessage;
using os::mapping::MidiMessage;

MessageClientContainer::MessageClientContainer(MessageBroadcaster& broadcaster, os::mapping::MappingManager* manager)
    : broadcaster_(broadcaster)
    , manager_(manager)
{}

MessageClientContainer::~MessageClientContainer()
{
    // Clients hold a pointer to this container as their output, so it must be cleared before the
    // container goes.
    removeAll();
}

// The pointer lasts only until states_ next grows or shrinks, so use it under the lock and do not
// keep it.
MappingState* MessageClientContainer::stateOf(const String& mappingName)
{
    for (MappingState& s : states_)
        if (s.mappingName == mappingName)
            return &s;
    return nullptr;
}

MappingState* MessageClientContainer::stateWithSerial(uint64_t serial)
{
    for (MappingState& s : states_)
        if (s.serial == serial)
            return &s;
    return nullptr;
}

size_t MessageClientContainer::nextStateIndex(size_t index, uint64_t serial) const
{
    // With serials 1, 2, 3 and index 0, removing state 1 puts serial 2 at index 0, so 0 is
    // returned and state 2 comes next. Had state 1 stayed, the answer would be 1.
    return index < states_.size() && states_[index].serial == serial ? index + 1 : index;
}

void MessageClientContainer::add(Listener* client, const String& productName)
{
    if (client == nullptr)
        return;
    {
        std::lock_guard guard(lock_);
        // A repeated add ends here, so `users` counts each client once and one remove balances it.
        if (std::find(clients_.begin(), clients_.end(), client) != clients_.end())
            return;
        clients_.push_back(client);
        if (MappingState* s = stateOf(client->mappingName()))
            ++s->users;
        else {
            MappingState state;
            // Without a manager of its own the container uses the shared instance.
            os::mapping::MappingManager& owner =
                manager_ != nullptr ? *manager_ : *os::mapping::MappingManager::instance();
            state.definition = owner.getDeviceDefinition(productName, client->mappingName());
            // A mapping without a definition still gets a state: its clients receive messages on
            // layer 0.
            if (state.definition != nullptr)
                state.translation = state.definition->translation();
            // This copy has not seen a report from this device yet, so the first one must go to
            // prime instead of being translated.
            state.translation.primed = false;
            state.users = 1;
            state.mappingName = client->mappingName();
            // Counts up before use, so serials start at 1 and a state that is removed and created
            // again gets a new one.
            state.serial = ++lastSerial_;
            states_.push_back(std::move(state));
        }
    }
    // Outside the lock: attaching waits for sends into the client's previous output, which may wait for this lock.
    client->setOutput(this);
}

void MessageClientContainer::remove(Listener* client, const String& /*productName*/)
{
    {
        std::lock_guard guard(lock_);
        const auto it = std::find(clients_.begin(), clients_.end(), client);
        if (it == clients_.end())
            return;
        clients_.erase(it);
        // The client must still carry the mapping name it was added under, or the count of another
        // state would drop.
        for (auto s = states_.begin(); s != states_.end(); ++s)
            if (s->mappingName == client->mappingName()) {
                if (--s->users <= 0)
                    states_.erase(s);
                // The erase above invalidates the iterator, so the loop must not go on.
                break;
            }
    }
    // A send through this client may be waiting for the lock above: detach (and wait for it) only now.
    client->setOutput(nullptr);
}

void MessageClientContainer::removeAll()
{
    std::vector<Listener*> gone;
    {
        std::lock_guard guard(lock_);
        // Moves the clients out under the lock, so that they can be detached after it is released,
        // as in remove.
        gone.swap(clients_);
        states_.clear();
    }
    for (Listener* client : gone)
        client->setOutput(nullptr);
}

void MessageClientContainer::portReopened()
{
    // Under the lock, as a message is dispatched: a client that detaches meanwhile waits for it.
    std::lock_guard guard(lock_);
    // Works on a copy because a callback may change the list; the search below then skips a client
    // that an earlier callback detached.
    const std::vector<Listener*> clients = clients_;
    for (Listener* client : clients) {
        if (std::find(clients_.begin(), clients_.end(), client) != clients_.end())
            client->portReopened();
    }
}

int MessageClientContainer::clientCount()
{
    std::lock_guard guard(lock_);
    return static_cast<int>(clients_.size());
}

int MessageClientContainer::stateCount()
{
    std::lock_guard guard(lock_);
    return static_cast<int>(states_.size());
}

void MessageClientContainer::handleMidiMessage(const MidiMessage& message, const HighResolutionTimestamp& time)
{
    std::lock_guard guard(lock_);
    // Refills the scratch list in place, so its memory is reused.
    messages_.assign(1, message);
    // A client may detach itself or another from inside a message, and so remove a state: index the states afresh.
    for (size_t i = 0; i < states_.size();) {
        const uint64_t serial = states_[i].serial;
        dispatch(messages_, time, states_[i]);
        i = nextStateIndex(i, serial);
    }
}

void MessageClientContainer::handleHidReport(const uint8_t* report, int count, const HighResolutionTimestamp& time)
{
    std::lock_guard guard(lock_);
    for (size_t i = 0; i < states_.size();) {
        MappingState& state = states_[i];
        // Read before dispatch, because `state` may refer to a removed or moved entry afterwards.
        const uint64_t serial = state.serial;
        messages_.clear();
        // The first report after attaching only primes the table and yields no messages, so
        // nothing is dispatched for it.
        if (state.translation.primed)
            state.translation.translate(report, count, messages_);
        else
            state.translation.prime(report, count);
        if (!messages_.empty())
            dispatch(messages_, time, state);
        i = nextStateIndex(i, serial);
    }
}

void MessageClientContainer::dispatch(const std::vector<MidiMessage>& messages, const HighResolutionTimestamp& time,
                                      MappingState& state)
{
    // Clients may detach from inside their calls and take the state with them: keep only what outlives it (the
    // definition belongs to the mapping manager) and find the state again by its serial.
    os::mapping::DeviceDefinition* definition = state.definition;
    const uint64_t serial = state.serial;
    for (const MidiMessage& m : messages) {
        if (stateWithSerial(serial) == nullptr)
            return; // no client of the mapping is left
        touched_.clear();
        os::mapping::Control modifierControl;
        // Layer 0 stands when there is no definition.
        MidiLayeredMessage layered(m, 0);
        if (definition != nullptr)
            layered = definition->processMessage(m, touched_, modifierControl);
        // Any input that processMessage puts into `touched_` marks the message as a modifier
        // message, which takes the light steps below.
        const bool modifierHit = !touched_.empty();

        // Starts false for each message and goes to each client of the mapping; its value after
        // the loop decides whether the message counts as unclaimed.
        bool handled = false;
        for (size_t c = 0; c < clients_.size();) {
            // Looked up again on each pass, since the last call may have removed the state or
            // shifted it within the vector.
            const MappingState* live = stateWithSerial(serial);
            if (live == nullptr)
                return;
            Listener* client = clients_[c];
            if (client->mappingName() == live->mappingName)
                client->onMessage(layered, client->submapType(), client->submapTypeIndex(), time, definition, handled);
            // Go on after the client where it stands now: a detach inside the call shifts the list.
            const auto at = std::find(clients_.begin(), clients_.end(), client);
            // With clients A, B, C and B at index 1: if B detaches itself, it is not found and c
            // stays 1, now C. If B detaches A instead, B is found at 0 and c becomes 1, again C.
            if (at != clients_.end())
                c = static_cast<size_t>(at - clients_.begin()) + 1;
        }

        // The front client speaks for the whole device, whatever its mapping name, so an unclaimed
        // message is reported once per dispatch and not once per client.
        if (!modifierHit && !handled && !clients_.empty())
            clients_.front()->emitActivity(layered);
        // No client claimed the modifier, so its own control message is requested as a light, with
        // the broadcaster as target. Without a light request service this step is skipped.
        if (modifierHit && !handled) {
            if (os::mapping::LightRequestIf* lights = os::mapping::lightRequests()) {
                os::mapping::MapLight light;
                light.outMessage = modifierControl.message();
                lights->sendLight(&broadcaster_, modifierControl, light);
            }
            if (!clients_.empty())
                clients_.front()->emitActivity(layered);
        }
        // Runs whether or not a client handled the message. The lights go to all clients of the
        // device, not just those of this mapping.
        if (modifierHit && definition != nullptr)
            for (const int input : touched_) {
                std::vector<MidiMessage> lightMessages;
                int count = 0;
                if (!definition->modifierLights(input, lightMessages, count))
                    continue;
                for (size_t c = 0; c < clients_.size(); ++c)
                    clients_[c]->lightRequest(lightMessages, count, definition);
            }
    }
}

bool MessageClientContainer::send(const MidiLayeredMessage& message)
{
    // The cast drops the layer and nothing here tests it; isLayerActive is the separate check for
    // that.
    return broadcaster_.send(static_cast<const MidiMessage&>(message));
}

bool MessageClientContainer::isLayerActive(Listener* client, const MidiLayeredMessage& message)
{
    std::lock_guard guard(lock_);
    const MappingState* state = client != nullptr ? stateOf(client->mappingName()) : nullptr;
    if (state == nullptr)
        return false;
    // Without a definition the current layer is 0, matching the layer dispatch gives such
    // messages, so only layer 0 counts as active.
    const int layer = state->definition != nullptr ? state->definition->currentLayer(message) : 0;
    return layer == message.layer;
}

} // namespace os::hid
