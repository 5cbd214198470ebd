#pragma once

#include "engine/DoubleBufferedVector.h"
#include "os/thread/HighResolutionTimestamp.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace engine
{

class DataReadAbs;
class DataReadSeekableAbs;

// Bookkeeping shared by both kinds of input record: when a read of the input last began and how many reads of it are
// under way. Both are written in place by readers of the published list, hence atomic; a record is copied by value
// (atomics read once) when its list is edited.
struct DataReadInputStamp
{
    DataReadInputStamp() = default;
    DataReadInputStamp(const DataReadInputStamp& other) noexcept
        : lastRead(other.lastRead.load(std::memory_order_relaxed))
        , frequency(other.frequency)
        , busy(other.busy.load(std::memory_order_relaxed))
    {}
    DataReadInputStamp& operator=(const DataReadInputStamp& other) noexcept
    {
        lastRead.store(other.lastRead.load(std::memory_order_relaxed), std::memory_order_relaxed);
        frequency = other.frequency;
        busy.store(other.busy.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    // The last-read time stamp; counter 0 before the first read.
    [[nodiscard]] HighResolutionTimestamp lastReadStamp() const noexcept
    {
        return {lastRead.load(std::memory_order_relaxed), frequency};
    }

    mutable std::atomic<int64_t> lastRead{0}; // HighResolutionTimestamp counter
    int64_t frequency = 1000000000;           // counts per second of lastRead
    mutable std::atomic<int> busy{0};         // reads of this input under way
};

// One input of a node's plain face: channel i of the input's output is added to the node's channel
// destinationChannels[i] (sourceChannels[i] names the input's channel).
struct DataReadInput : DataReadInputStamp
{
    static constexpr int kDisabled = 1; // flags bit 0: not mixed by DataReadAbs::read

    DataReadInput() = default;
    DataReadInput(const DataReadInput& other)
        : DataReadInputStamp(other)
        , node(other.node)
        , sourceChannels(other.sourceChannels)
        , destinationChannels(other.destinationChannels)
        , flags(other.flags.load(std::memory_order_relaxed))
    {}
    DataReadInput& operator=(const DataReadInput& other)
    {
        DataReadInputStamp::operator=(other);
        node = other.node;
        sourceChannels = other.sourceChannels;
        destinationChannels = other.destinationChannels;
        flags.store(other.flags.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }

    [[nodiscard]] bool enabled() const noexcept { return (flags.load(std::memory_order_relaxed) & kDisabled) == 0; }

    DataReadAbs* node = nullptr;
    std::vector<int> sourceChannels;
    std::vector<int> destinationChannels;
    mutable std::atomic<int> flags{0}; // written in place on the published list (setInputFlags)
};

// An input record to add to a node's plain face: its node and channel map.
struct DataReadInputSpec
{
    DataReadAbs* node = nullptr;
    std::vector<int> sourceChannels;
    std::vector<int> destinationChannels;
};

// One input of a node's seekable face.
struct DataReadSeekableInput : DataReadInputStamp
{
    DataReadSeekableAbs* node = nullptr;
};

using DataReadInputs = DoubleBufferedVector<DataReadInput>;
using DataReadSeekableInputs = DoubleBufferedVector<DataReadSeekableInput>;

} // namespace engine
