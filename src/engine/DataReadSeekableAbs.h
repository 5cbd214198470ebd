#pragma once

#include "engine/AlignedFloatBuffer.h"
#include "engine/DataReadInput.h"
#include "engine/DataReadSeekableIf.h"
#include "engine/StreamInfo.h"

#include <atomic>
#include <cstdint>

namespace engine
{

// The seekable face of a pull node: its inputs are read at the position the reader asks for and summed sample by
// sample. No channel maps, no disabled inputs and no history ring on this face.
//
// Threads: as DataReadAbs. read() and readFromInput() run on the thread that pulls the face, one thread at a time per
// node; they read the input list lock-free and allocate only when the summing buffer has to grow. addInput() and
// removeInput() are called by the connection manager on the thread that changes the graph.
class DataReadSeekableAbs : public DataReadSeekableIf
{
  public:
    DataReadSeekableAbs();
    ~DataReadSeekableAbs() override;
    DataReadSeekableAbs(const DataReadSeekableAbs&) = delete;
    DataReadSeekableAbs& operator=(const DataReadSeekableAbs&) = delete;

    // Hooks; they do nothing by default. inputConnected()'s result is addInput()'s result.
    virtual void inputsChanged() {}
    virtual bool inputConnected(DataReadSeekableAbs* node) { return true; }
    virtual void inputDisconnected(DataReadSeekableAbs* node) {}

    // Pulls the inputs at `position` and sums them into the buffer (silence without inputs); takes over the stream
    // info, with position, of the first input whose master flag is set, else of the last. Returns `bytes`.
    int read(float* buffer, int bytes, int64_t position) noexcept;
    // Pulls the first record of `node` at `position` into the buffer; the buffer is left as it was when `node` is no
    // input. Returns `bytes`.
    int readFromInput(DataReadSeekableAbs* node, float* buffer, int bytes, int64_t position) noexcept;
    // Takes over the stream info of the inputs (the first with the master flag set, else the last), position 0,
    // without reading them. Nothing changes when the face has no input.
    void updateStreamInfoFromInputs() noexcept;

    // Appends an input record, then inputsChanged() and inputConnected(node), whose result it returns.
    bool addInput(DataReadSeekableAbs* node);
    // Removes the first record of `node`, then inputsChanged() and inputDisconnected(node); nothing when `node` is
    // no input.
    void removeInput(DataReadSeekableAbs* node);

    // The face's stream info, with position; written and read on the thread that pulls the face.
    [[nodiscard]] const StreamInfo& streamInfo() const noexcept { return streamInfo_; }
    void setStreamInfo(const StreamInfo& info) noexcept { streamInfo_ = info; }

    [[nodiscard]] const DataReadSeekableInputs& inputs() const noexcept { return inputs_; }
    // The input list its reader pinned for the present read; valid only inside process() called from a pull.
    [[nodiscard]] const DataReadSeekableInputs::List* currentInputs() const noexcept
    {
        return currentList_.load(std::memory_order_relaxed);
    }

  private:
    void pullInput(const DataReadSeekableInput& input, float* buffer, int bytes, int64_t position) noexcept;

    std::atomic<const DataReadSeekableInputs::List*> currentList_{nullptr};
    DataReadSeekableInputs inputs_;
    StreamInfo streamInfo_;
    AlignedFloatBuffer sumScratch_; // reading thread
};

} // namespace engine
