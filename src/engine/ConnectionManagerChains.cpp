// ConnectionManager: removing all connections of a node, and chain edits (insert, unlink, move).

#include "engine/ConnectionManager.h"

#include "engine/ConnectionManagerDetail.h"
#include "engine/DataReadInput.h"
#include "os/file/LogFile.h"

using connection_detail::kPlain;
using connection_detail::kPrefix;
using connection_detail::nodeOf;
using connection_detail::stereo;
using engine::DataReadAbs;
using engine::DataReadSeekableAbs;
using os::thread::ScopedCriticalSection;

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

template <class Node> void appendOnce(std::vector<const Node*>& nodes, const Node* node)
{
    if (std::find(nodes.begin(), nodes.end(), node) == nodes.end())
        nodes.push_back(node);
}

} // namespace

template <class Node> void ConnectionManager::disconnectAllLocked(Node* node, bool inputs, bool outputs)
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

template <class Node> bool ConnectionManager::canInsert(const Node* node, const Node* newNode)
{
    const ConnectionItem* newItem = find<Node>(newNode);
    return find<Node>(node) != nullptr && newItem != nullptr && node != newNode && newItem->hasInput &&
           newItem->hasOutput;
}

void ConnectionManager::rewireInputsLocked(DataReadAbs* target, const std::vector<DataReadAbs*>& from,
                                           const std::vector<engine::DataReadInputSpec>& to)
{
    ConnectionItem* targetItem = find<DataReadAbs>(target);
    if (targetItem == nullptr)
        return;
    std::vector<DataReadAbs*> ended;
    for (DataReadAbs* source : from) {
        ConnectionItem* sourceItem = find<DataReadAbs>(source);
        if (sourceItem == nullptr)
            continue;
        const auto output = connection_detail::findConnection(sourceItem->outputs, target);
        const auto input = connection_detail::findConnection(targetItem->inputs, source);
        if (output == sourceItem->outputs.end() || input == targetItem->inputs.end())
            continue;
        sourceItem->outputs.erase(output);
        targetItem->inputs.erase(input);
        ended.push_back(source);
    }
    std::vector<engine::DataReadInputSpec> begun;
    for (const engine::DataReadInputSpec& spec : to) {
        ConnectionItem* sourceItem = find<DataReadAbs>(spec.node);
        if (sourceItem == nullptr || !sourceItem->hasOutput)
            continue;
        if (feeds<DataReadAbs>(target, spec.node)) {
            debugMessage(kPrefix, "Tried to connect an item into its own input chain");
            continue;
        }
        sourceItem->outputs.push_back(
            connection_detail::makeConnection<DataReadAbs>(target, 0, spec.sourceChannels, spec.destinationChannels));
        targetItem->inputs.push_back(connection_detail::makeConnection<DataReadAbs>(spec.node, 0, spec.sourceChannels,
                                                                                    spec.destinationChannels));
        begun.push_back(spec);
    }
    // A new reader raises its source's consumer count before it reads; an old one lowers it only after the switch
    // (the commit waits until the readers of the old list have left).
    for (const engine::DataReadInputSpec& spec : begun)
        recountConsumers(spec.node);
    target->replaceInputs(ended, begun);
    for (DataReadAbs* source : ended)
        recountConsumers(source);
    electMasterClock(target);
    std::vector<const DataReadAbs*> disconnected{target};
    for (DataReadAbs* source : ended)
        appendOnce<DataReadAbs>(disconnected, source);
    std::vector<const DataReadAbs*> connected{target};
    for (const engine::DataReadInputSpec& spec : begun)
        appendOnce<DataReadAbs>(connected, spec.node);
    if (!ended.empty())
        notifyNodes<DataReadAbs>(disconnected, kItemsDisconnected);
    if (!begun.empty())
        notifyNodes<DataReadAbs>(connected, kItemsConnected);
}

template <class Node> bool ConnectionManager::insertAfterLocked(Node* node, Node* newNode)
{
    // node -> newNode -> node's targets: a loop when newNode already feeds node.
    if (!canInsert<Node>(node, newNode) || feeds<Node>(newNode, node))
        return false;
    const std::vector<ItemConnection> outputs = find<Node>(node)->outputs;
    const std::vector<int> link = linkChannels(outputs, true);
    if constexpr (kPlain<Node>) {
        // newNode is fed first (nobody reads it yet), then each target switches from node to newNode in one step.
        connectLocked(node, newNode, link, link);
        for (const ItemConnection& output : outputs)
            rewireInputsLocked(nodeOf<Node>(output), {node},
                               {{newNode, output.sourceChannels, output.destinationChannels}});
    } else {
        disconnectAllLocked(node, false, true);
        connectLocked(node, newNode, link, link);
        for (const ItemConnection& output : outputs)
            connectLocked(newNode, nodeOf<Node>(output), output.sourceChannels, output.destinationChannels);
    }
    return true;
}

template <class Node> bool ConnectionManager::insertBeforeLocked(Node* node, Node* newNode)
{
    // node's sources -> newNode -> node: a loop when node already feeds newNode.
    if (!canInsert<Node>(node, newNode) || feeds<Node>(node, newNode))
        return false;
    const std::vector<ItemConnection> inputs = find<Node>(node)->inputs;
    const std::vector<int> link = linkChannels(inputs, false);
    if constexpr (kPlain<Node>) {
        // newNode takes node's sources first (nobody reads it yet), then node switches to newNode in one step.
        std::vector<DataReadAbs*> sources;
        for (const ItemConnection& input : inputs) {
            connectLocked(nodeOf<Node>(input), newNode, input.sourceChannels, input.destinationChannels);
            sources.push_back(nodeOf<Node>(input));
        }
        rewireInputsLocked(node, sources, {{newNode, link, link}});
    } else {
        disconnectAllLocked(node, true, false);
        connectLocked(newNode, node, link, link);
        for (const ItemConnection& input : inputs)
            connectLocked(nodeOf<Node>(input), newNode, input.sourceChannels, input.destinationChannels);
    }
    return true;
}

template <class Node> bool ConnectionManager::unlinkLocked(Node* node)
{
    const ConnectionItem* item = find<Node>(node);
    if (item == nullptr)
        return false;
    const std::vector<ItemConnection> inputs = item->inputs;
    const std::vector<ItemConnection> outputs = item->outputs;
    if constexpr (kPlain<Node>) {
        // Each target switches from node to node's sources in one step; node, then unread, loses its inputs last.
        for (const ItemConnection& output : outputs) {
            std::vector<engine::DataReadInputSpec> joined;
            for (const ItemConnection& input : inputs) {
                if (((input.flags | output.flags) & ItemConnection::kNotRebound) != 0)
                    continue;
                engine::DataReadInputSpec spec{nodeOf<Node>(input), {}, {}};
                joinMaps(input, output, spec.sourceChannels, spec.destinationChannels);
                joined.push_back(std::move(spec));
            }
            rewireInputsLocked(nodeOf<Node>(output), {node}, joined);
        }
        disconnectAllLocked(node, true, true);
    } else {
        disconnectAllLocked(node, true, true);
        for (const ItemConnection& input : inputs) {
            for (const ItemConnection& output : outputs) {
                std::vector<int> sourceChannels;
                std::vector<int> destinationChannels;
                joinMaps(input, output, sourceChannels, destinationChannels);
                connectLocked(nodeOf<Node>(input), nodeOf<Node>(output), sourceChannels, destinationChannels);
            }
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
