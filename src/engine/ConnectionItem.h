#pragma once

#include "base/primitives/String.h"

#include <vector>

namespace engine
{
class DataReadAbs;
class DataReadSeekableAbs;
} // namespace engine

// Type flags of a registered node (they combine).
enum ConnectionTypeFlag : int
{
    kTimelineStage = 1,  // stage inside a deck's timeline (clip, position stage)
    kBuiltInStage = 2,   // built-in processing stage (time stretcher, mixer-internal effects)
    kUserEffect = 4,     // effect a user inserts
    kInternalOutput = 8, // gear node other gears may route into ("Mixer", "Effects")
    kOutputDevice = 16,  // output device
    kTopLevelNode = 32,  // top-level node of a gear or device
};

// Events told to ConnectionListeners.
enum ConnectionEvent : int
{
    kItemRegistered = 0,
    kItemUnregistered = 1,
    kItemsConnected = 2,
    kItemsDisconnected = 3,
};

// One connection as seen from one end: `node` (plain half) or `seekableNode` (seekable half) is the other end, the
// feeding node of an input or the fed node of an output. Channel sourceChannels[i] of the source feeds channel
// destinationChannels[i] of the target.
struct ItemConnection
{
    static constexpr int kDisabled = 1;   // flags bit 0: the target does not mix this input
    static constexpr int kNotRebound = 2; // flags bit 1: not re-bound when a node between its ends is unlinked

    engine::DataReadAbs* node = nullptr;
    engine::DataReadSeekableAbs* seekableNode = nullptr;
    int flags = 0;
    std::vector<int> sourceChannels;
    std::vector<int> destinationChannels;
};

// The connection manager's record of one registered node (handed out as copies that own their lists and name).
// Exactly one of `node` (plain half) and `seekableNode` (seekable half) is set; it is the item's identity.
struct ConnectionItem
{
    engine::DataReadAbs* node = nullptr;
    engine::DataReadSeekableAbs* seekableNode = nullptr;
    void* owner = nullptr;  // the object that registered the node; the items of one engine object share it
    bool hasInput = false;  // accepts connections as a target
    bool hasOutput = false; // may be connected as a source
    std::vector<ItemConnection> inputs;
    std::vector<ItemConnection> outputs;
    String name;
    int typeFlags = 0;
    int inputChannels = 0; // for an output device: the channels it can play
    int outputChannels = 0;

    // The node's identity, whichever half it is on.
    [[nodiscard]] const void* key() const noexcept
    {
        return node != nullptr ? static_cast<const void*>(node) : static_cast<const void*>(seekableNode);
    }
};
