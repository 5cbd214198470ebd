/*
 * Sums audio from a node's inputs at a requested frame position. A read pins the node's input list
 * and passes each record to pullInput(), which pins that input's own list before running its
 * process(), so pins nest down the graph. read() copies stream info up from an input only after
 * pulling it. Edits work on a copy of the list and publish it before the change hooks run, so the
 * hooks see the new inputs.
 */
#include "engine/DataReadSeekableAbs.h"

#include <algorithm>
#include <cstring>

namespace engine
{

DataReadSeekableAbs::DataReadSeekableAbs() = default;

DataReadSeekableAbs::~DataReadSeekableAbs() = default;

void DataReadSeekableAbs::pullInput(const DataReadSeekableInput& input, float* buffer, int bytes,
                                    int64_t position) noexcept
{
    input.busy.fetch_add(1, std::memory_order_relaxed);
    input.lastRead.store(HighResolutionTimestamp::now().counter, std::memory_order_relaxed);
    DataReadSeekableAbs& node = *input.node;
    DataReadSeekableInputs::Reader nodeInputs(node.inputs_); // a commit of the input's list waits for this read
    // process() reaches the pinned list through currentInputs(). The pointer is not cleared
    // afterwards, so it must not be used once nodeInputs has released its pin.
    node.currentList_.store(nodeInputs.get(), std::memory_order_relaxed);
    node.process(buffer, bytes, position);
    input.busy.fetch_sub(1, std::memory_order_relaxed);
}

int DataReadSeekableAbs::read(float* buffer, int bytes, int64_t position) noexcept
{
    if (bytes <= 0)
        return bytes;
    DataReadSeekableInputs::Reader reader(inputs_);
    const DataReadSeekableInputs::List& records = reader.list();
    if (records.empty()) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        return bytes;
    }
    // A lone input writes straight into the caller's buffer, which is not cleared first.
    if (records.size() == 1) {
        pullInput(records.front(), buffer, bytes, position);
        streamInfo_ = records.front().node->streamInfo();
        return bytes;
    }

    std::memset(buffer, 0, static_cast<size_t>(bytes));
    // If the scratch buffer cannot grow, the caller gets silence and streamInfo_ keeps its
    // previous value.
    if (!sumScratch_.ensure(bytes))
        return bytes;
    float* scratch = sumScratch_.data();
    const int samples = bytes / 4;
    StreamInfo local;
    for (const DataReadSeekableInput& input : records) {
        // Clearing per input keeps samples of the previous input out of the sum when a node leaves
        // part of the buffer unwritten.
        std::memset(scratch, 0, static_cast<size_t>(bytes));
        pullInput(input, scratch, bytes, position);
        // Once a flagged info is held, later inputs no longer replace it: with flags 0, 1, 1 the
        // second input's info is kept.
        if (!local.firstFlag())
            local = input.node->streamInfo();
        for (int i = 0; i < samples; ++i)
            buffer[i] += scratch[i];
    }
    streamInfo_ = local;
    return bytes;
}

int DataReadSeekableAbs::readFromInput(DataReadSeekableAbs* node, float* buffer, int bytes, int64_t position) noexcept
{
    DataReadSeekableInputs::Reader reader(inputs_);
    for (const DataReadSeekableInput& input : reader.list()) {
        if (input.node == node) {
            pullInput(input, buffer, bytes, position);
            break;
        }
    }
    return bytes;
}

void DataReadSeekableAbs::updateStreamInfoFromInputs() noexcept
{
    DataReadSeekableInputs::Reader reader(inputs_);
    if (reader.list().empty())
        return;
    StreamInfo local;
    for (const DataReadSeekableInput& input : reader.list()) {
        if (!local.firstFlag())
            local.copyWithoutPosition(input.node->streamInfo());
    }
    streamInfo_.fromWithoutPosition(local);
}

bool DataReadSeekableAbs::addInput(DataReadSeekableAbs* node)
{
    DataReadSeekableInput record;
    record.node = node;
    record.frequency = HighResolutionTimestamp::now().frequency;
    inputs_.beginEdit().push_back(record);
    inputs_.commit();
    inputsChanged();
    return inputConnected(node);
}

void DataReadSeekableAbs::removeInput(DataReadSeekableAbs* node)
{
    DataReadSeekableInputs::List& records = inputs_.beginEdit();
    const auto found =
        std::find_if(records.begin(), records.end(), [node](const DataReadSeekableInput& r) { return r.node == node; });
    const bool removed = found != records.end();
    if (removed)
        records.erase(found);
    // Committing is required even when nothing was removed, because beginEdit() took the writer
    // lock and only the commit releases it.
    inputs_.commit();
    if (removed) {
        inputsChanged();
        inputDisconnected(node);
    }
}

} // namespace engine
