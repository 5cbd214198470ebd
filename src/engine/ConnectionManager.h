#pragma once

#include "base/primitives/String.h"
#include "engine/ConnectionItem.h"
#include "engine/ConnectionListener.h"
#include "os/patterns/Singleton.h"
#include "os/thread/CriticalSection.h"

#include <cstdint>
#include <vector>

namespace engine
{
class DataReadAbs;
class DataReadSeekableAbs;
struct DataReadInputSpec;
} // namespace engine

// The process-wide registry of the audio graph. Every pull node registers under a name with type flags and channel
// counts; every wire between two nodes is made here. The manager keeps each connection on both ends, updates the
// target's input list, keeps every node's consumer count (its outgoing connections that are read: the enabled ones,
// and the disabled ones whose target reads its inputs itself, see DataReadAbs::readsDisabledInputs), makes an output
// device's clock the master when the device gets a connection and no live master exists, and tells listeners about
// every change. The plain half (plain faces) and the seekable half (seekable faces) are separate graphs.
//
// Threads and locks: every operation may be called from any thread except an audio thread (the audio threads never
// take this lock; they read the nodes' input lists). Each operation holds the manager's recursive lock for its whole
// run, listener calls included; listeners are called on the calling thread (see engine::ConnectionListener). An edit
// of a target's input list waits until the readers of that list have left (at most an audio period). Lock order:
// this lock, then a node's channel lock or the clock synchroniser's lock.
//
// A connection that would close a loop (a node feeding itself, directly or through others) is refused: a pull graph
// with a loop never finishes a period. Connecting the same two nodes twice gives two connections.
//
// The process uses instance(); tests may make their own.
class ConnectionManager : public os::patterns::Singleton<ConnectionManager>
{
  public:
    ConnectionManager();
    ~ConnectionManager();
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    // Registration; event 0. A node registered already on that half is refused (false, no event).
    bool registerItem(void* owner, engine::DataReadAbs* node, bool hasInput, bool hasOutput, const String& name,
                      int typeFlags, int inputChannels, int outputChannels);
    bool registerSeekableItem(void* owner, engine::DataReadSeekableAbs* node, bool hasInput, bool hasOutput,
                              const String& name, int typeFlags, int inputChannels, int outputChannels);
    // Disconnects everything the node has, then removes it; event 1. Nothing when it is not registered.
    void unregisterItem(engine::DataReadAbs* node);
    void unregisterSeekableItem(engine::DataReadSeekableAbs* node);

    // Wiring; false means nothing changed. connect() maps channels 0, 1 to 0, 1. Event 2 on success.
    bool connect(engine::DataReadAbs* source, engine::DataReadAbs* target);
    bool connectChannels(engine::DataReadAbs* source, engine::DataReadAbs* target,
                         const std::vector<int>& sourceChannels, const std::vector<int>& destinationChannels);
    bool connectSeekable(engine::DataReadSeekableAbs* source, engine::DataReadSeekableAbs* target);
    bool connectSeekableChannels(engine::DataReadSeekableAbs* source, engine::DataReadSeekableAbs* target,
                                 const std::vector<int>& sourceChannels, const std::vector<int>& destinationChannels);
    // Removes one connection from source to target; false (and no event) when there is none. Event 3.
    bool disconnect(engine::DataReadAbs* source, engine::DataReadAbs* target);
    bool disconnectSeekable(engine::DataReadSeekableAbs* source, engine::DataReadSeekableAbs* target);
    // Removes all input and/or output connections of the node (an event 3 each, then one with the node and the
    // other ends). True also for a node that is not registered.
    bool disconnectAll(engine::DataReadAbs* node, bool inputs, bool outputs);

    // Chains. The rebuilt connections keep the channel maps of those they replace; the new link between `node` and
    // `newNode` carries the channels those maps use, each onto itself (0, 1 -> 0, 1 for stereo maps or when there
    // are none), so every source still reaches the channels it reached before. False, with nothing changed, when a
    // node is not registered, `newNode` cannot take and give connections, both are the same node, or the insert
    // would close a loop.
    // insertAfter: newNode takes over all outputs of node, and node feeds newNode.
    bool insertAfter(engine::DataReadAbs* node, engine::DataReadAbs* newNode);
    // insertBefore: newNode takes over all inputs of node, and feeds node.
    bool insertBefore(engine::DataReadAbs* node, engine::DataReadAbs* newNode);
    bool insertSeekableAfter(engine::DataReadSeekableAbs* node, engine::DataReadSeekableAbs* newNode);
    // Removes the node from its chain and joins each input to each output (a plain input or output with flag bit 1
    // is not joined); a joined connection maps through the node (source channel -> node channel -> target channel).
    bool unlinkFromChain(engine::DataReadAbs* node);
    bool unlinkSeekableFromChain(engine::DataReadSeekableAbs* node);
    // unlinkFromChain(node), then insertBefore(target, node).
    bool moveBefore(engine::DataReadAbs* node, engine::DataReadAbs* target);
    // Sets the flags of every connection from source to target; the source's consumer count follows the enabled
    // ones (a target that readsDisabledInputs() keeps counting). False when either node is not registered or they
    // are not connected.
    bool setConnectionEnabled(engine::DataReadAbs* source, engine::DataReadAbs* target, int flags);

    // For a registered plain node with a device clock: flips its master flag and gives the new state. False
    // otherwise.
    bool toggleMasterClock(engine::DataReadAbs* node, int32_t& isMaster);
    // The master flag of the node's device clock; false when not registered or without clock.
    bool isMasterClock(engine::DataReadAbs* node, int32_t& isMaster);
    // The last-read counter (HighResolutionTimestamp) of the target's first input record of the source, read from
    // the target's published input list. False when the target is not registered or has no such input.
    bool findConnection(engine::DataReadAbs* source, engine::DataReadAbs* target, int64_t& lastRead);
    bool findSeekableConnection(engine::DataReadSeekableAbs* source, engine::DataReadSeekableAbs* target,
                                int64_t& lastRead);

    // Appends copies of the items of both halves whose type flags meet the mask, in registration order.
    void listItems(std::vector<ConnectionItem>& plainItems, std::vector<ConnectionItem>& seekableItems, int mask);
    // Appends copies of the plain items with flag 8, without the item of `excluded`.
    void listInternalOutputs(std::vector<ConnectionItem>& items, engine::DataReadAbs* excluded);
    // Appends copies of the plain items with flag 16.
    void listDevices(std::vector<ConnectionItem>& items);
    // A copy of the plain item of `node` (whatever its type flags); false when it is not registered.
    bool copyItem(const engine::DataReadAbs* node, ConnectionItem& item);

    // Listeners are borrowed: their owners remove them before they die. Removing one never added changes nothing.
    void addListener(engine::ConnectionListener* listener);
    void removeListener(engine::ConnectionListener* listener);

  private:
    template <class Node> std::vector<ConnectionItem>& itemsOf();
    template <class Node> ConnectionItem* find(const Node* node);
    template <class Node>
    bool registerLocked(void* owner, Node* node, bool hasInput, bool hasOutput, const String& name, int typeFlags,
                        int inputChannels, int outputChannels);
    template <class Node> void unregisterLocked(Node* node);
    template <class Node>
    bool connectLocked(Node* source, Node* target, const std::vector<int>& sourceChannels,
                       const std::vector<int>& destinationChannels);
    template <class Node> bool disconnectLocked(Node* source, Node* target);
    template <class Node> void disconnectAllLocked(Node* node, bool inputs, bool outputs);
    template <class Node> bool insertAfterLocked(Node* node, Node* newNode);
    template <class Node> bool insertBeforeLocked(Node* node, Node* newNode);
    template <class Node> bool unlinkLocked(Node* node);
    // Ends one connection from each of `from` into `target` and begins those of `to` (from their nodes into it,
    // flags 0), switching the target's input list in one step, so that a period read meanwhile hears the old wiring
    // or the new one and never a gap or both.
    void rewireInputsLocked(engine::DataReadAbs* target, const std::vector<engine::DataReadAbs*>& from,
                            const std::vector<engine::DataReadInputSpec>& to);
    // True when `from` reaches `to` along output connections (or is `to`).
    template <class Node> bool feeds(const Node* from, const Node* to);
    // Whether `newNode` may be put into a chain next to `node`.
    template <class Node> bool canInsert(const Node* node, const Node* newNode);
    // Tells the listeners about the items of the given nodes (those still registered).
    template <class Node> void notifyNodes(const std::vector<const Node*>& nodes, int event);
    void notifyItems(const std::vector<ConnectionItem>& plainItems, const std::vector<ConnectionItem>& seekableItems,
                     int event);
    // The node's consumer count := its output connections that are read (enabled, or to a target that
    // readsDisabledInputs()).
    void recountConsumers(engine::DataReadAbs* node);
    void electMasterClock(engine::DataReadAbs* target);

    std::vector<ConnectionItem> plainItems_;
    std::vector<ConnectionItem> seekableItems_;
    std::vector<engine::ConnectionListener*> listeners_;
    os::thread::CriticalSection lock_;
};
