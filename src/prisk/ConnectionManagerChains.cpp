// ConnectionManager: removing all connections of a node, and chain edits (insert, unlink, move).

#include "prisk/ConnectionManager.h"

#include "os/file/LogFile.h"
#include "prisk/ConnectionManagerDetail.h"

using connection_detail::kPlain;
using connection_detail::kPrefix;
using connection_detail::nodeOf;
using connection_detail::stereo;
using os::thread::ScopedCriticalSection;
using prisk::DataReadAbs;
using prisk::DataReadSeekableAbs;

namespace
{

// The map of a connection joined through a node: source channel -> node channel (input) -> target channel (output).
void joinMaps(const ItemConnection& input, const ItemConnection& output, std::vector<int>& sourceChannels,
              std::vector<int>& destinationChannels)
{
    const size_t inputPairs = std::min(input.sourceChannels.size(), input.destinationChannels.size());
    const size_t outputPairs = std::min(output.sourceChannels.size(), output.destinationChannels.size());
    for (size_t i = 0; i < inputPairs; ++i) {
        for (size_t o = 0; o < outputPairs; ++o) {
            if (output.sourceChannels[o] == input.destinationChannels[i]) {
                sourceChannels.push_back(input.sourceChannels[i]);
                destinationChannels.push_back(output.destinationChannels[o]);
            }
        }
    }
}

// The link between a node and the node put next to it: the channels the kept connections use (their source
// channels after the node, their destination channels before it), each mapped onto itself in order of first
// appearance; 0, 1 -> 0, 1 when there are none. With stereo maps everywhere this is 0, 1 -> 0, 1.
std::vector<int> linkChannels(const std::vector<ItemConnection>& kept, bool sourceSide)
{
    std::vector<int> channels;
    for (const ItemConnection& connection : kept) {
        for (int channel : sourceSide ? connection.sourceChannels : connection.destinationChannels) {
            if (std::find(channels.begin(), channels.end(), channel) == channels.end())
                channels.push_back(channel);
        }
    }
    return channels.empty() ? stereo() : channels;
}

template <class Node>
void appendOnce(std::vector<const Node*>& nodes, const Node* node)
{
    if (std::find(nodes.begin(), nodes.end(), node) == nodes.end())
        nodes.push_back(node);
}

} // namespace

template <class Node>
void ConnectionManager::disconnectAllLocked(Node* node, bool inputs, bool outputs)
{
    if (find<Node>(node) == nullptr)
        return;
    std::vector<const Node*> concerned{node};
    // Each disconnection sends its own event and may run listeners that change the lists: look the item up anew.
    while (outputs) {
        const ConnectionItem* item = find<Node>(node);
        if (item == nullptr || item->outputs.empty())
            break;
        Node* target = nodeOf<Node>(item->outputs.front());
        appendOnce<Node>(concerned, target);
        if (!disconnectLocked(node, target))
            break;
    }
    while (inputs) {
        const ConnectionItem* item = find<Node>(node);
        if (item == nullptr || item->inputs.empty())
            break;
        Node* source = nodeOf<Node>(item->inputs.front());
        appendOnce<Node>(concerned, source);
        if (!disconnectLocked(source, node))
            break;
    }
    notifyNodes<Node>(concerned, kItemsDisconnected);
}

template void ConnectionManager::disconnectAllLocked<DataReadAbs>(DataReadAbs*, bool, bool);
template void ConnectionManager::disconnectAllLocked<DataReadSeekableAbs>(DataReadSeekableAbs*, bool, bool);

bool ConnectionManager::disconnectAll(DataReadAbs* node, bool inputs, bool outputs)
{
    ScopedCriticalSection lock(lock_);
    disconnectAllLocked(node, inputs, outputs);
    return true;
}

template <class Node>
bool ConnectionManager::canInsert(const Node* node, const Node* newNode)
{
    const ConnectionItem* newItem = find<Node>(newNode);
    return find<Node>(node) != nullptr && newItem != nullptr && node != newNode && newItem->hasInput &&
           newItem->hasOutput;
}

template <class Node>
bool ConnectionManager::insertAfterLocked(Node* node, Node* newNode)
{
    // node -> newNode -> node's targets: a loop when newNode already feeds node.
    if (!canInsert<Node>(node, newNode) || feeds<Node>(newNode, node))
        return false;
    const std::vector<ItemConnection> outputs = find<Node>(node)->outputs;
    const std::vector<int> link = linkChannels(outputs, true);
    disconnectAllLocked(node, false, true);
    connectLocked(node, newNode, link, link);
    for (const ItemConnection& output : outputs)
        connectLocked(newNode, nodeOf<Node>(output), output.sourceChannels, output.destinationChannels);
    return true;
}

template <class Node>
bool ConnectionManager::insertBeforeLocked(Node* node, Node* newNode)
{
    // node's sources -> newNode -> node: a loop when node already feeds newNode.
    if (!canInsert<Node>(node, newNode) || feeds<Node>(node, newNode))
        return false;
    const std::vector<ItemConnection> inputs = find<Node>(node)->inputs;
    const std::vector<int> link = linkChannels(inputs, false);
    disconnectAllLocked(node, true, false);
    connectLocked(newNode, node, link, link);
    for (const ItemConnection& input : inputs)
        connectLocked(nodeOf<Node>(input), newNode, input.sourceChannels, input.destinationChannels);
    return true;
}

template <class Node>
bool ConnectionManager::unlinkLocked(Node* node)
{
    const ConnectionItem* item = find<Node>(node);
    if (item == nullptr)
        return false;
    const std::vector<ItemConnection> inputs = item->inputs;
    const std::vector<ItemConnection> outputs = item->outputs;
    const auto join = [this](const ItemConnection& input, const ItemConnection& output) {
        std::vector<int> sourceChannels;
        std::vector<int> destinationChannels;
        joinMaps(input, output, sourceChannels, destinationChannels);
        connectLocked(nodeOf<Node>(input), nodeOf<Node>(output), sourceChannels, destinationChannels);
    };
    if constexpr (kPlain<Node>) {
        for (const ItemConnection& input : inputs) {
            for (const ItemConnection& output : outputs) {
                if (((input.flags | output.flags) & ItemConnection::kNotRebound) == 0)
                    join(input, output);
            }
        }
        disconnectAllLocked(node, true, true);
    } else {
        disconnectAllLocked(node, true, true);
        for (const ItemConnection& input : inputs) {
            for (const ItemConnection& output : outputs)
                join(input, output);
        }
    }
    if (outputs.size() > 1)
        debugMessage(kPrefix, "Warning: Connection manager removed item that had multiple outputs connected. Tried "
                              "to bind all inputs to all outputs");
    return true;
}

bool ConnectionManager::insertAfter(DataReadAbs* node, DataReadAbs* newNode)
{
    ScopedCriticalSection lock(lock_);
    return insertAfterLocked(node, newNode);
}

bool ConnectionManager::insertBefore(DataReadAbs* node, DataReadAbs* newNode)
{
    ScopedCriticalSection lock(lock_);
    return insertBeforeLocked(node, newNode);
}

bool ConnectionManager::insertSeekableAfter(DataReadSeekableAbs* node, DataReadSeekableAbs* newNode)
{
    ScopedCriticalSection lock(lock_);
    return insertAfterLocked(node, newNode);
}

bool ConnectionManager::unlinkFromChain(DataReadAbs* node)
{
    ScopedCriticalSection lock(lock_);
    return unlinkLocked(node);
}

bool ConnectionManager::unlinkSeekableFromChain(DataReadSeekableAbs* node)
{
    ScopedCriticalSection lock(lock_);
    return unlinkLocked(node);
}

bool ConnectionManager::moveBefore(DataReadAbs* node, DataReadAbs* target)
{
    ScopedCriticalSection lock(lock_);
    // Checked first, so that a move that cannot complete does not leave the node unlinked. Once unlinked, the node
    // has no connections, so putting it before the target cannot close a loop.
    if (!canInsert<DataReadAbs>(target, node))
        return false;
    if (!unlinkLocked(node))
        return false;
    return insertBeforeLocked(target, node);
}
