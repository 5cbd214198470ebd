/*
 * Lets one template body work on two separate graphs, plain and seekable, by choosing the node
 * pointer and the item list at compile time. itemsOf() selects the list, find() searches it
 * linearly, and feeds() and notifyNodes() reach items through find(). A pointer from find() points
 * into that vector, so it must not be kept across a change to the list.
 */
#pragma once

// Internal to ConnectionManager*.cpp: what differs between the plain and the seekable half.

#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/DataReadSeekableAbs.h"

#include <algorithm>
#include <type_traits>
#include <vector>

namespace connection_detail
{

constexpr const char* kPrefix = "ConnectionManager";

// Any type other than exactly engine::DataReadAbs takes the seekable branch, even a
// const-qualified one, so Node is passed unqualified.
template <class Node> constexpr bool kPlain = std::is_same_v<Node, engine::DataReadAbs>;

// The node an item or a connection names on the half of Node.
template <class Node, class Record> Node* nodeOf(const Record& record)
{
    if constexpr (kPlain<Node>)
        return record.node;
    else
        return record.seekableNode;
}

template <class Node>
ItemConnection makeConnection(Node* otherEnd, int flags, const std::vector<int>& sourceChannels,
                              const std::vector<int>& destinationChannels)
{
    ItemConnection connection;
    if constexpr (kPlain<Node>)
        connection.node = otherEnd;
    else
        connection.seekableNode = otherEnd;
    connection.flags = flags;
    connection.sourceChannels = sourceChannels;
    connection.destinationChannels = destinationChannels;
    return connection;
}

// The first connection in `list` whose other end is `node`.
template <class Node>
std::vector<ItemConnection>::iterator findConnection(std::vector<ItemConnection>& list, const Node* node)
{
    // Yields list.end() when nothing matches, so check before dereferencing or erasing.
    return std::find_if(list.begin(), list.end(), [node](const ItemConnection& c) { return nodeOf<Node>(c) == node; });
}

inline const std::vector<int>& stereo()
{
    static const std::vector<int> channels{0, 1};
    return channels;
}

} // namespace connection_detail

template <class Node> std::vector<ConnectionItem>& ConnectionManager::itemsOf()
{
    if constexpr (connection_detail::kPlain<Node>)
        return plainItems_;
    else
        return seekableItems_;
}

template <class Node> ConnectionItem* ConnectionManager::find(const Node* node)
{
    // Without this test, null would match an item whose pointer for this half is null.
    if (node == nullptr)
        return nullptr;
    for (ConnectionItem& item : itemsOf<Node>()) {
        if (connection_detail::nodeOf<Node>(item) == node)
            return &item;
    }
    return nullptr;
}

// Depth-first walk along outputs. With A to B to C, feeds(A, C) pops A, B, then C and returns
// true; feeds(A, A) is true at once, even for an unregistered node.
template <class Node> bool ConnectionManager::feeds(const Node* from, const Node* to)
{
    std::vector<const Node*> pending{from};
    std::vector<const Node*> seen;
    while (!pending.empty()) {
        const Node* current = pending.back();
        pending.pop_back();
        if (current == to)
            return true;
        // Expanding a node once keeps the walk finite on a loop and avoids repeating shared
        // branches.
        if (std::find(seen.begin(), seen.end(), current) != seen.end())
            continue;
        seen.push_back(current);
        if (const ConnectionItem* item = find<Node>(current)) {
            for (const ItemConnection& output : item->outputs)
                pending.push_back(connection_detail::nodeOf<Node>(output));
        }
    }
    return false;
}

template <class Node> void ConnectionManager::notifyNodes(const std::vector<const Node*>& nodes, int event)
{
    // Collects copies, skipping nodes without an item; a node listed twice is reported twice.
    std::vector<ConnectionItem> items;
    for (const Node* node : nodes) {
        if (const ConnectionItem* item = find<Node>(node))
            items.push_back(*item);
    }
    if constexpr (connection_detail::kPlain<Node>)
        notifyItems(items, {}, event);
    else
        notifyItems({}, items, event);
}
