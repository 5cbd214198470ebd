/*
 * Keeps the registry of audio graph nodes and edits the wires between them, so that the item
 * records on both ends, the target's own input list and the source's consumer count stay in step.
 * Public calls take the recursive lock and pass to the Locked templates, which serve both halves
 * and expect the lock to be held. Wiring looks up both items, refuses before anything is changed,
 * writes the records, updates the nodes and tells the listeners last. Nodes must be registered
 * before they can be wired. Listeners may call back and change the lists, so an item pointer found
 * before a notification must not be used after it.
 */
#include "engine/ConnectionManager.h"

#include "engine/ConnectionManagerDetail.h"
#include "engine/DeviceClock.h"
#include "engine/DeviceClockSync.h"
#include "os/file/LogFile.h"

using connection_detail::kPlain;
using connection_detail::kPrefix;
using connection_detail::nodeOf;
using engine::DataReadAbs;
using engine::DataReadSeekableAbs;
using os::thread::ScopedCriticalSection;

ConnectionManager::ConnectionManager() = default;

ConnectionManager::~ConnectionManager() = default;

// ---- registration

template <class Node>
bool ConnectionManager::registerLocked(void* owner, Node* node, bool hasInput, bool hasOutput, const String& name,
                                       int typeFlags, int inputChannels, int outputChannels)
{
    if (node == nullptr)
        return false;
    // Only the half that belongs to Node is searched, so the same address is refused twice within
    // one half but the two halves do not check each other.
    if (find<Node>(node) != nullptr) {
        debugMessage(kPrefix, "Tried to register an item twice: %s", name.c_str());
        return false;
    }
    ConnectionItem item;
    // An item carries a pointer for each half; only the one of its own half is set, and that is
    // the one nodeOf<Node>() has to read back.
    if constexpr (kPlain<Node>)
        item.node = node;
    else
        item.seekableNode = node;
    item.owner = owner;
    item.hasInput = hasInput;
    item.hasOutput = hasOutput;
    item.name = name;
    item.typeFlags = typeFlags;
    item.inputChannels = inputChannels;
    item.outputChannels = outputChannels;
    // Growing the vector can move its items, which invalidates any ConnectionItem pointer found
    // earlier. The item must be stored before the event goes out, because notifyNodes() reports
    // only nodes that are still registered.
    itemsOf<Node>().push_back(item);
    notifyNodes<Node>({node}, kItemRegistered);
    return true;
}

bool ConnectionManager::registerItem(void* owner, DataReadAbs* node, bool hasInput, bool hasOutput, const String& name,
                                     int typeFlags, int inputChannels, int outputChannels)
{
    ScopedCriticalSection lock(lock_);
    return registerLocked(owner, node, hasInput, hasOutput, name, typeFlags, inputChannels, outputChannels);
}

bool ConnectionManager::registerSeekableItem(void* owner, DataReadSeekableAbs* node, bool hasInput, bool hasOutput,
                                             const String& name, int typeFlags, int inputChannels, int outputChannels)
{
    ScopedCriticalSection lock(lock_);
    return registerLocked(owner, node, hasInput, hasOutput, name, typeFlags, inputChannels, outputChannels);
}

template <class Node> void ConnectionManager::unregisterLocked(Node* node)
{
    if (find<Node>(node) == nullptr)
        return;
    // Must come before the erase: disconnectLocked() needs both ends registered, and otherwise the
    // neighbours would keep records and input list entries naming a node that is gone.
    disconnectAllLocked(node, true, true);
    // Looked up anew, because the disconnections above ran listeners that may have registered or
    // removed items and so moved the vector's contents.
    std::vector<ConnectionItem>& items = itemsOf<Node>();
    const auto found = std::find_if(items.begin(), items.end(),
                                    [node](const ConnectionItem& item) { return nodeOf<Node>(item) == node; });
    if (found == items.end()) // a listener removed it meanwhile
        return;
    // The copy outlives the erase and goes straight to notifyItems(); notifyNodes() would no
    // longer find the node. Listeners thus see the item as it stood after its connections were
    // removed.
    std::vector<ConnectionItem> removed{*found};
    items.erase(found);
    if constexpr (kPlain<Node>)
        notifyItems(removed, {}, kItemUnregistered);
    else
        notifyItems({}, removed, kItemUnregistered);
}

void ConnectionManager::unregisterItem(DataReadAbs* node)
{
    ScopedCriticalSection lock(lock_);
    unregisterLocked(node);
}

void ConnectionManager::unregisterSeekableItem(DataReadSeekableAbs* node)
{
    ScopedCriticalSection lock(lock_);
    unregisterLocked(node);
}

// ---- wiring

template <class Node>
bool ConnectionManager::connectLocked(Node* source, Node* target, const std::vector<int>& sourceChannels,
                                      const std::vector<int>& destinationChannels)
{
    // Both pointers stay valid up to the notification at the end, since nothing before it adds or
    // removes items.
    ConnectionItem* sourceItem = find<Node>(source);
    ConnectionItem* targetItem = find<Node>(target);
    if (sourceItem == nullptr || targetItem == nullptr) {
        debugMessage(kPrefix, "Tried to connect to nonexistant output");
        return false;
    }
    if (!sourceItem->hasOutput) {
        debugMessage(kPrefix, "Tried to connect from item that has no output");
        return false;
    }
    if (!targetItem->hasInput) {
        debugMessage(kPrefix, "Tried to connect to item that has no input");
        return false;
    }
    // Asks whether the target already reaches the source along outputs. With A -> B -> C in place,
    // connecting C to A finds that A feeds C and is refused; connecting A to C is allowed, as C
    // does not feed A. A node connected to itself is refused here too.
    if (feeds<Node>(target, source)) {
        debugMessage(kPrefix, "Tried to connect an item into its own input chain");
        return false;
    }
    // Each end gets its own record naming the other end, with the same channel maps and flags 0,
    // so the connection starts enabled. Disconnecting later needs both records.
    sourceItem->outputs.push_back(
        connection_detail::makeConnection<Node>(target, 0, sourceChannels, destinationChannels));
    targetItem->inputs.push_back(
        connection_detail::makeConnection<Node>(source, 0, sourceChannels, destinationChannels));
    // Only the plain half has consumer counts, master clocks and channel maps in the node's input
    // list. On the seekable half the maps are kept in the item records alone. The count is raised
    // before addInput(), so the source already counts its new reader when the target can first
    // read it.
    if constexpr (kPlain<Node>) {
        recountConsumers(source);
        target->addInput(source, sourceChannels, destinationChannels);
        electMasterClock(target);
    } else {
        target->addInput(source);
    }
    // Sent last, when records, input list and count agree, because a listener may query or edit
    // the graph from inside the call.
    notifyNodes<Node>({source, target}, kItemsConnected);
    return true;
}

template bool ConnectionManager::connectLocked<DataReadAbs>(DataReadAbs*, DataReadAbs*, const std::vector<int>&,
                                                            const std::vector<int>&);
template bool ConnectionManager::connectLocked<DataReadSeekableAbs>(DataReadSeekableAbs*, DataReadSeekableAbs*,
                                                                    const std::vector<int>&, const std::vector<int>&);

// Runs after a target has gained an input. Targets that are not output devices, or have no clock,
// are left alone, and a master that already exists is never replaced.
void ConnectionManager::electMasterClock(DataReadAbs* target)
{
    const ConnectionItem* item = find<DataReadAbs>(target);
    if (item == nullptr || (item->typeFlags & kOutputDevice) == 0)
        return;
    DeviceClock* clock = item->node->deviceClock();
    if (clock == nullptr)
        return;
    DeviceClockSync& sync = *clock->sync();
    // Held over both the search and the setting, so that no other holder of this lock can make a
    // clock master in between and leave two of them.
    ScopedCriticalSection syncLock(sync.lock());
    if (sync.findMaster(false) == nullptr)
        sync.setMasterFlag(clock, 1);
}

bool ConnectionManager::connect(DataReadAbs* source, DataReadAbs* target)
{
    ScopedCriticalSection lock(lock_);
    return connectLocked(source, target, connection_detail::stereo(), connection_detail::stereo());
}

// The maps pair up by index: {0, 1} with {2, 3} takes source channel 0 to target channel 2 and 1
// to 3. When chain edits join maps of unequal length, the surplus entries are ignored.
bool ConnectionManager::connectChannels(DataReadAbs* source, DataReadAbs* target,
                                        const std::vector<int>& sourceChannels,
                                        const std::vector<int>& destinationChannels)
{
    ScopedCriticalSection lock(lock_);
    return connectLocked(source, target, sourceChannels, destinationChannels);
}

bool ConnectionManager::connectSeekable(DataReadSeekableAbs* source, DataReadSeekableAbs* target)
{
    ScopedCriticalSection lock(lock_);
    return connectLocked(source, target, connection_detail::stereo(), connection_detail::stereo());
}

bool ConnectionManager::connectSeekableChannels(DataReadSeekableAbs* source, DataReadSeekableAbs* target,
                                                const std::vector<int>& sourceChannels,
                                                const std::vector<int>& destinationChannels)
{
    ScopedCriticalSection lock(lock_);
    return connectLocked(source, target, sourceChannels, destinationChannels);
}

template <class Node> bool ConnectionManager::disconnectLocked(Node* source, Node* target)
{
    ConnectionItem* sourceItem = find<Node>(source);
    ConnectionItem* targetItem = find<Node>(target);
    if (sourceItem == nullptr) {
        debugMessage(kPrefix, "Tried to disconnect nonexistant input");
        return false;
    }
    if (targetItem == nullptr) {
        debugMessage(kPrefix, "Tried to disconnect from nonexistant output");
        return false;
    }
    // Both records are found before either is erased, so a refusal leaves both ends untouched. Of
    // two parallel connections one call removes one, and the other goes on.
    const auto output = connection_detail::findConnection(sourceItem->outputs, target);
    const auto input = connection_detail::findConnection(targetItem->inputs, source);
    if (output == sourceItem->outputs.end() || input == targetItem->inputs.end()) {
        debugMessage(kPrefix, "Tried to disconnect items that are not connected");
        return false;
    }
    sourceItem->outputs.erase(output);
    targetItem->inputs.erase(input);
    // The target's commit waits until its readers left; only then is the source's consumer count lowered, so that
    // a source read by two consumers is never taken for a single-consumer one while both still read it.
    target->removeInput(source);
    if constexpr (kPlain<Node>)
        recountConsumers(source);
    notifyNodes<Node>({source, target}, kItemsDisconnected);
    return true;
}

template bool ConnectionManager::disconnectLocked<DataReadAbs>(DataReadAbs*, DataReadAbs*);
template bool ConnectionManager::disconnectLocked<DataReadSeekableAbs>(DataReadSeekableAbs*, DataReadSeekableAbs*);

bool ConnectionManager::disconnect(DataReadAbs* source, DataReadAbs* target)
{
    ScopedCriticalSection lock(lock_);
    return disconnectLocked(source, target);
}

bool ConnectionManager::disconnectSeekable(DataReadSeekableAbs* source, DataReadSeekableAbs* target)
{
    ScopedCriticalSection lock(lock_);
    return disconnectLocked(source, target);
}

// Counts afresh from the item's records instead of stepping a counter, so callers must update the
// records first. One enabled output, one disabled output to a target that reads disabled inputs
// and one disabled output to a target that does not give 2.
void ConnectionManager::recountConsumers(DataReadAbs* node)
{
    const ConnectionItem* item = find<DataReadAbs>(node);
    if (item == nullptr)
        return;
    // A disabled connection is not mixed by its target, but a target that reads its inputs itself (a mixer's
    // channel strip) still pulls the source through it once per period: it is a consumer like an enabled one.
    uint32_t consumers = 0;
    for (const ItemConnection& output : item->outputs) {
        if ((output.flags & ItemConnection::kDisabled) == 0 ||
            (output.node != nullptr && output.node->readsDisabledInputs()))
            ++consumers;
    }
    node->setConsumerCount(consumers);
}

// Replaces the whole flag word, so a caller that wants to keep another bit must pass it again. No
// event is sent. Parallel connections between the two nodes all get the same flags.
bool ConnectionManager::setConnectionEnabled(DataReadAbs* source, DataReadAbs* target, int flags)
{
    ScopedCriticalSection lock(lock_);
    ConnectionItem* sourceItem = find<DataReadAbs>(source);
    ConnectionItem* targetItem = find<DataReadAbs>(target);
    if (sourceItem == nullptr || targetItem == nullptr ||
        connection_detail::findConnection(sourceItem->outputs, target) == sourceItem->outputs.end())
        return false;
    target->setInputFlags(source, flags);
    for (ItemConnection& output : sourceItem->outputs) {
        if (output.node == target)
            output.flags = flags;
    }
    for (ItemConnection& input : targetItem->inputs) {
        if (input.node == source)
            input.flags = flags;
    }
    // Has to follow the loop over the outputs, whose new flags it counts.
    recountConsumers(source);
    return true;
}

// ---- clock and queries

bool ConnectionManager::toggleMasterClock(DataReadAbs* node, int32_t& isMaster)
{
    ScopedCriticalSection lock(lock_);
    // The registry is asked first, so a node that is not registered is never dereferenced.
    DeviceClock* clock = find<DataReadAbs>(node) != nullptr ? node->deviceClock() : nullptr;
    if (clock == nullptr)
        return false;
    // A state of 1 becomes 0 and any other becomes 1. The result is then read back from the clock,
    // so the caller gets the state the clock reports and not the one asked for.
    clock->setMaster(clock->isMaster() == 1 ? 0 : 1);
    isMaster = clock->isMaster();
    return true;
}

bool ConnectionManager::isMasterClock(DataReadAbs* node, int32_t& isMaster)
{
    ScopedCriticalSection lock(lock_);
    const DeviceClock* clock = find<DataReadAbs>(node) != nullptr ? node->deviceClock() : nullptr;
    if (clock == nullptr)
        return false;
    isMaster = clock->isMaster();
    return true;
}

bool ConnectionManager::findConnection(DataReadAbs* source, DataReadAbs* target, int64_t& lastRead)
{
    ScopedCriticalSection lock(lock_);
    // Only the target must be registered; the source is merely compared by address. When false is
    // returned, lastRead keeps its old value.
    if (find<DataReadAbs>(target) == nullptr)
        return false;
    // Edits of this list wait until its readers have left, so nothing within the reader's scope
    // may change the target's inputs, or the call would wait for itself.
    engine::DataReadInputs::Reader reader(target->inputs());
    for (const engine::DataReadInput& input : reader.list()) {
        if (input.node == source) {
            lastRead = input.lastRead.load(std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

bool ConnectionManager::findSeekableConnection(DataReadSeekableAbs* source, DataReadSeekableAbs* target,
                                               int64_t& lastRead)
{
    ScopedCriticalSection lock(lock_);
    if (find<DataReadSeekableAbs>(target) == nullptr)
        return false;
    engine::DataReadSeekableInputs::Reader reader(target->inputs());
    for (const engine::DataReadSeekableInput& input : reader.list()) {
        if (input.node == source) {
            lastRead = input.lastRead.load(std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

// Both vectors are added to, not cleared. A mask of 0 matches nothing, and an item with type flags
// 0 is not listed under any mask.
void ConnectionManager::listItems(std::vector<ConnectionItem>& plainItems, std::vector<ConnectionItem>& seekableItems,
                                  int mask)
{
    ScopedCriticalSection lock(lock_);
    for (const ConnectionItem& item : plainItems_) {
        if ((item.typeFlags & mask) != 0)
            plainItems.push_back(item);
    }
    for (const ConnectionItem& item : seekableItems_) {
        if ((item.typeFlags & mask) != 0)
            seekableItems.push_back(item);
    }
}

// A null `excluded` leaves nothing out, since null nodes are refused at registration.
void ConnectionManager::listInternalOutputs(std::vector<ConnectionItem>& items, DataReadAbs* excluded)
{
    ScopedCriticalSection lock(lock_);
    for (const ConnectionItem& item : plainItems_) {
        if ((item.typeFlags & kInternalOutput) != 0 && item.node != excluded)
            items.push_back(item);
    }
}

void ConnectionManager::listDevices(std::vector<ConnectionItem>& items)
{
    ScopedCriticalSection lock(lock_);
    for (const ConnectionItem& item : plainItems_) {
        if ((item.typeFlags & kOutputDevice) != 0)
            items.push_back(item);
    }
}

// Hands out a copy because a pointer into the registry could go stale as soon as the lock is
// released. The copy does not follow later changes, and `item` is untouched on failure.
bool ConnectionManager::copyItem(const DataReadAbs* node, ConnectionItem& item)
{
    ScopedCriticalSection lock(lock_);
    const ConnectionItem* found = find<DataReadAbs>(node);
    if (found == nullptr)
        return false;
    item = *found;
    return true;
}

// ---- listeners

void ConnectionManager::addListener(engine::ConnectionListener* listener)
{
    ScopedCriticalSection lock(lock_);
    if (listener != nullptr)
        listeners_.push_back(listener);
}

void ConnectionManager::removeListener(engine::ConnectionListener* listener)
{
    ScopedCriticalSection lock(lock_);
    const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
    if (found != listeners_.end())
        listeners_.erase(found);
}

// A listener added during the walk is not in the copy and first hears of the next event. With both
// lists empty nobody is called.
void ConnectionManager::notifyItems(const std::vector<ConnectionItem>& plainItems,
                                    const std::vector<ConnectionItem>& seekableItems, int event)
{
    // A listener may add or remove listeners from inside its call: walk a copy, skipping any removed meanwhile.
    const std::vector<engine::ConnectionListener*> listeners = listeners_;
    for (engine::ConnectionListener* listener : listeners) {
        if (std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
            continue;
        // Asked again for each event, so a listener may change its mask between events. One
        // matching item is enough: flags 24 meet mask 16, and the listener then gets the full
        // lists, including items outside its mask.
        const int mask = listener->typeMask();
        const auto meets = [mask](const ConnectionItem& item) { return (item.typeFlags & mask) != 0; };
        if (std::any_of(plainItems.begin(), plainItems.end(), meets) ||
            std::any_of(seekableItems.begin(), seekableItems.end(), meets))
            listener->itemsChanged(plainItems, seekableItems, event);
    }
}
