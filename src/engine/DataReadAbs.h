#pragma once

#include "engine/AlignedFloatBuffer.h"
#include "engine/DataReadIf.h"
#include "engine/DataReadInput.h"
#include "engine/HistoryRing.h"
#include "engine/StreamInfo.h"
#include "os/thread/CriticalSection.h"

#include <atomic>
#include <cstdint>
#include <vector>

class DeviceClock;

namespace engine
{

// The plain face of a pull node: keeps the node's inputs, mixes them through their channel maps, serves a node that
// several connections read from its history ring, and carries the node's stream info and position.
//
// Threads and locks:
// - read(), readFromInput(), updateStreamInfoFromInputs() run on the thread that pulls the node; a node's face is
//   pulled by one thread at a time (a node that several connections read is served under its history lock). They
//   take only the node's and its inputs' channel locks and, for a shared input, that input's history lock; they read
//   the input list lock-free and allocate only when a buffer has to grow (a new period size or a new width).
// - addInput(), removeInput(), setInputFlags(), setConsumerCount() are called by the connection manager on the
//   thread that changes the graph, never on the audio thread. They may wait (inside commit) until the readers of the
//   input list have left.
// - The hooks inputsChanged(), inputConnected(), inputDisconnected() run on the thread that changes the graph, while
//   the connection manager holds its lock.
//
// Before a node is destroyed its owner unregisters it from the connection manager, which removes it from every input
// list that names it.
class DataReadAbs : public DataReadIf
{
  public:
    DataReadAbs();
    ~DataReadAbs() override;
    DataReadAbs(const DataReadAbs&) = delete;
    DataReadAbs& operator=(const DataReadAbs&) = delete;

    // Hooks; they do nothing by default. inputConnected()'s result is addInput()'s result.
    virtual void inputsChanged() {}
    virtual bool inputConnected(DataReadAbs* node) { return true; }
    virtual void inputDisconnected(DataReadAbs* node) {}

    // True for a node that pulls its inputs itself with readFromInput(), whether their connection is enabled or
    // not (it reads a source through a disabled connection instead of mixing it). The connection manager then counts
    // this node's disabled connections as consumers of their sources too, so that a source that another connection
    // also reads runs once per period (served from its history ring) instead of once per reader. The answer must not
    // change while the node is connected. Called by the connection manager under its lock.
    [[nodiscard]] virtual bool readsDisabledInputs() const noexcept { return false; }

    // Zeroes the buffer, then pulls and mixes every enabled input into it through its channel map and takes over
    // the stream info of the first input whose master flag is set, else of the last input read. One enabled input
    // whose map is the identity over all channels of both sides writes straight into the buffer. Always returns
    // `bytes`; missing, disabled and silent inputs contribute silence.
    int read(float* buffer, int bytes) noexcept;
    // The same into frames of `width` channels (the reader's own limit, such as a device's outputs): destinations at
    // or past it are dropped, the channels below it are mixed as read() mixes them. A width below 1 reads silence.
    int read(float* buffer, int bytes, int width) noexcept;
    // Pulls the first input record of `node` straight into the buffer, without channel mapping and whether enabled
    // or not. Silence when `node` is no input or more than 10 reads of it are under way. Returns `bytes`.
    int readFromInput(DataReadAbs* node, float* buffer, int bytes) noexcept;
    // Takes over the stream info of the inputs (the first with the master flag set, else the last) without reading
    // them. Nothing changes when the node has no input.
    void updateStreamInfoFromInputs() noexcept;

    // Appends an input record (the same node may be added more than once) and adds its destination channels to the
    // channel set; then calls inputsChanged() and inputConnected(node) and returns the latter's result.
    bool addInput(DataReadAbs* node, const std::vector<int>& sourceChannels,
                  const std::vector<int>& destinationChannels);
    // Removes the first record of `node`, and its destination channels that no remaining record uses; then
    // inputsChanged() and inputDisconnected(node). Nothing happens (no hook) when `node` is no input.
    void removeInput(DataReadAbs* node);
    // Removes the first record of each node of `removed` (a node named twice loses two) and appends `added`, published
    // in one commit: a reader sees the old list or the new one, never a list missing both or holding both. Then the
    // hooks as removeInput and addInput call them: inputsChanged() once, inputDisconnected() per removed record,
    // inputConnected() per added one. A chain edit rewires a node's input this way while the node plays.
    void replaceInputs(const std::vector<DataReadAbs*>& removed, const std::vector<DataReadInputSpec>& added);
    // Writes the flags of every record of `node` in place on the published list (readers see the old or the new
    // value for one period). Serialised with edits by the list's writer lock.
    void setInputFlags(DataReadAbs* node, int flags);

    // The number of connections that read this node, kept by the connection manager: the enabled ones, and the
    // disabled ones whose target readsDisabledInputs(). 1: the node is pulled directly; otherwise through its history
    // ring.
    void setConsumerCount(uint32_t count) noexcept { consumerCount_.store(count, std::memory_order_relaxed); }
    [[nodiscard]] uint32_t consumerCount() const noexcept { return consumerCount_.load(std::memory_order_relaxed); }

    // The device clock's stream position when the node has a clock, else the position its reader gave it.
    [[nodiscard]] int64_t currentPosition() const noexcept;
    void setPosition(int64_t position) noexcept { position_.store(position, std::memory_order_relaxed); }

    // Set only in output devices; the clock outlives the node's use of it.
    void setDeviceClock(DeviceClock* clock) noexcept { deviceClock_.store(clock, std::memory_order_release); }
    [[nodiscard]] DeviceClock* deviceClock() const noexcept { return deviceClock_.load(std::memory_order_acquire); }

    // The node's stream info; written and read on the thread that pulls the node.
    [[nodiscard]] const StreamInfo& streamInfo() const noexcept { return streamInfo_; }
    void setStreamInfo(const StreamInfo& info) noexcept { streamInfo_.copyWithoutPosition(info); }

    // Under the channel lock: the largest channel of the channel set plus one; for a node without inputs the width
    // it declared with setSourceChannels() (0 if none).
    [[nodiscard]] int channelCount() const noexcept;
    // Under the channel lock: the channel set in order of first appearance. `out` keeps its capacity, so a caller
    // that reserved room copies without allocating.
    void copyChannelSet(std::vector<int>& out) const;

    // The input list, for readers (pin it, or use DataReadInputs::Reader).
    [[nodiscard]] const DataReadInputs& inputs() const noexcept { return inputs_; }
    // The number of input records (as a reader).
    [[nodiscard]] int inputCount() const noexcept;
    // The input list its reader pinned for the present read; valid only inside process() called from a pull.
    [[nodiscard]] const DataReadInputs::List* currentInputs() const noexcept
    {
        return currentList_.load(std::memory_order_relaxed);
    }
    // Bytes held by the history ring (0 when the node has none); under the history lock.
    [[nodiscard]] int64_t historyBytes() const noexcept;

  protected:
    // For a node that makes its audio itself: the channels it writes. A node's channel set (the union of its
    // inputs' destinations) stays empty without inputs, and a mixing reader skips an input of width 0.
    void setSourceChannels(int channels) noexcept;

  private:
    // Pulls one input record into `buffer` (see the class comment on shared inputs).
    void pullInput(const DataReadInput& input, float* buffer, int bytes) noexcept;
    // The direct path's test: one enabled record mapping channel i to channel i for every channel of both sides.
    [[nodiscard]] bool takesDirectPath(const DataReadInput& input) const noexcept;
    // read() with the frame width given (`width` >= 1), or taken from the channel set (`width` -1).
    int mixInputs(float* buffer, int bytes, int width) noexcept;

    std::atomic<const DataReadInputs::List*> currentList_{nullptr};
    DataReadInputs inputs_;
    HistoryRing history_; // history lock
    mutable os::thread::CriticalSection historyLock_;
    std::atomic<bool> historyHeld_{false}; // the ring holds memory (set under the history lock)
    std::atomic<uint32_t> consumerCount_{0};
    std::vector<int> channelSet_; // channel lock
    int sourceChannels_ = 0;      // channel lock
    mutable os::thread::CriticalSection channelLock_;
    AlignedFloatBuffer mixScratch_; // reading thread
    StreamInfo streamInfo_;         // reading thread
    std::atomic<DeviceClock*> deviceClock_{nullptr};
    std::atomic<int64_t> position_{0};
};

} // namespace engine
