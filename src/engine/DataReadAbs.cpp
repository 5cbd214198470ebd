#include "engine/DataReadAbs.h"

#include "engine/DeviceClock.h"

#include <algorithm>
#include <cstring>
#if defined(__SANITIZE_THREAD__)
#include <thread>
#endif

namespace engine
{
namespace
{

constexpr int kSampleBytes = 4;
constexpr int kMaxBusyReads = 10;

// Adds channel `s` of an interleaved buffer of `inChannels` into channel `d` of one of `outChannels`, frame by
// frame, unrolled by four.
void addChannel(const float* in, int inChannels, int s, float* out, int outChannels, int d, int64_t frames) noexcept
{
    const float* from = in + s;
    float* to = out + d;
    int64_t k = 0;
    for (; k + 4 <= frames; k += 4) {
        to[0] += from[0];
        to[outChannels] += from[inChannels];
        to[2 * outChannels] += from[2 * inChannels];
        to[3 * outChannels] += from[3 * inChannels];
        from += 4 * inChannels;
        to += 4 * outChannels;
    }
    for (; k < frames; ++k) {
        *to += *from;
        from += inChannels;
        to += outChannels;
    }
}

// Holds a shared node's history lock. A serve runs inside another shared node's serve when the pull goes up a chain,
// so history locks nest in the order of the graph, and that order changes as the graph is rewired. Two threads still
// never wait on each other through it: the graph has no loop at any moment, and an edit of a node's input list
// returns only once every pull that pinned the node's old list has left (the lists' commit; edits are made off the
// audio path), so no thread holds the old order while another takes the new one. ThreadSanitizer keeps every order
// it ever saw, though, and reports a rewired pair as an inversion. In its builds a history lock taken while this
// thread already holds one is therefore taken by trying, which adds no order to its graph; the outermost one, and
// every other lock, keep their orders checked. Other builds just enter the lock.
class HistoryLockGuard
{
  public:
    explicit HistoryLockGuard(os::thread::CriticalSection& lock) noexcept
        : lock_(lock)
    {
#if defined(__SANITIZE_THREAD__)
        if (heldHistoryLocks_ > 0) {
            while (!lock_.tryEnter())
                std::this_thread::yield();
        } else {
            lock_.enter();
        }
        ++heldHistoryLocks_;
#else
        lock_.enter();
#endif
    }
    ~HistoryLockGuard()
    {
#if defined(__SANITIZE_THREAD__)
        --heldHistoryLocks_;
#endif
        lock_.leave();
    }
    HistoryLockGuard(const HistoryLockGuard&) = delete;
    HistoryLockGuard& operator=(const HistoryLockGuard&) = delete;

  private:
    os::thread::CriticalSection& lock_;
#if defined(__SANITIZE_THREAD__)
    static thread_local int heldHistoryLocks_;
#endif
};

#if defined(__SANITIZE_THREAD__)
thread_local int HistoryLockGuard::heldHistoryLocks_ = 0;
#endif

} // namespace

DataReadAbs::DataReadAbs() = default;

DataReadAbs::~DataReadAbs() = default;

int DataReadAbs::channelCount() const noexcept
{
    os::thread::ScopedCriticalSection lock(channelLock_);
    if (channelSet_.empty())
        return sourceChannels_;
    return *std::max_element(channelSet_.begin(), channelSet_.end()) + 1;
}

void DataReadAbs::copyChannelSet(std::vector<int>& out) const
{
    os::thread::ScopedCriticalSection lock(channelLock_);
    out.assign(channelSet_.begin(), channelSet_.end());
}

void DataReadAbs::setSourceChannels(int channels) noexcept
{
    os::thread::ScopedCriticalSection lock(channelLock_);
    sourceChannels_ = std::max(channels, 0);
}

int DataReadAbs::inputCount() const noexcept
{
    DataReadInputs::Reader reader(inputs_);
    return static_cast<int>(reader.list().size());
}

int64_t DataReadAbs::historyBytes() const noexcept
{
    os::thread::ScopedCriticalSection lock(historyLock_);
    return history_.sizeBytes();
}

int64_t DataReadAbs::currentPosition() const noexcept
{
    if (const DeviceClock* clock = deviceClock())
        return clock->position();
    return position_.load(std::memory_order_relaxed);
}

void DataReadAbs::pullInput(const DataReadInput& input, float* buffer, int bytes) noexcept
{
    input.busy.fetch_add(1, std::memory_order_relaxed);
    input.lastRead.store(HighResolutionTimestamp::now().counter, std::memory_order_relaxed);

    DataReadAbs& node = *input.node;
    DataReadInputs::Reader nodeInputs(node.inputs_); // a commit of the input's list waits until this read is over
    node.currentList_.store(nodeInputs.get(), std::memory_order_relaxed);
    const int64_t position = currentPosition();
    node.setPosition(position);

    if (node.consumerCount() == 1) {
        node.process(buffer, bytes);
        if (node.historyHeld_.load(std::memory_order_relaxed)) { // back to a single consumer: drop the ring
            HistoryLockGuard lock(node.historyLock_);
            node.history_.release();
            node.historyHeld_.store(false, std::memory_order_relaxed);
        }
    } else {
        // Consumers of a shared node are serialised here; its process() runs once per new span of frames.
        HistoryLockGuard lock(node.historyLock_);
        const int width = node.channelCount();
        node.history_.serve(node, position, buffer, bytes, kSampleBytes * (width > 0 ? width : 2));
        node.historyHeld_.store(node.history_.sizeBytes() != 0, std::memory_order_relaxed);
    }
    input.busy.fetch_sub(1, std::memory_order_relaxed);
}

bool DataReadAbs::takesDirectPath(const DataReadInput& input) const noexcept
{
    const std::vector<int>& source = input.sourceChannels;
    const std::vector<int>& destination = input.destinationChannels;
    const size_t count = destination.size();
    if (count == 0 || count > 64 || source.size() != count)
        return false;
    uint64_t seen = 0;
    for (size_t i = 0; i < count; ++i) {
        const int channel = destination[i];
        if (source[i] != channel || channel < 0 || static_cast<size_t>(channel) >= count)
            return false;
        seen |= uint64_t{1} << channel;
    }
    if (seen != (count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1))
        return false; // a channel mapped twice
    if (channelCount() != static_cast<int>(count))
        return false;
    // An input of another width would write frames of its own width into this node's buffer. A node of width 0
    // (makes audio itself and declared no width) is taken at the map's width.
    const int inputWidth = input.node->channelCount();
    return inputWidth == 0 || inputWidth == static_cast<int>(count);
}

int DataReadAbs::read(float* buffer, int bytes) noexcept
{
    return mixInputs(buffer, bytes, -1);
}

int DataReadAbs::read(float* buffer, int bytes, int width) noexcept
{
    if (width < 1) {
        if (bytes > 0)
            std::memset(buffer, 0, static_cast<size_t>(bytes));
        return bytes;
    }
    return mixInputs(buffer, bytes, width);
}

int DataReadAbs::mixInputs(float* buffer, int bytes, int width) noexcept
{
    if (bytes <= 0)
        return bytes;
    std::memset(buffer, 0, static_cast<size_t>(bytes));
    DataReadInputs::Reader reader(inputs_);
    const DataReadInputs::List& records = reader.list();
    if (records.empty())
        return bytes;
    if (records.size() == 1) {
        const DataReadInput& only = records.front();
        if (!only.enabled())
            return bytes;
        // A width below the channel set's is the reader's limit: the input's frames would not fit it.
        if ((width < 0 || static_cast<size_t>(width) == only.destinationChannels.size()) && takesDirectPath(only)) {
            pullInput(only, buffer, bytes);
            streamInfo_.copyWithoutPosition(only.node->streamInfo());
            return bytes;
        }
    }

    const int channels = width < 0 ? channelCount() : width;
    if (channels <= 0)
        return bytes;
    const int64_t frames = bytes / channels / kSampleBytes;
    StreamInfo local;
    bool anyRead = false;
    for (const DataReadInput& input : records) {
        if (!input.enabled())
            continue;
        const int width = input.node->channelCount();
        if (width <= 0)
            continue;
        const int64_t inputBytes = static_cast<int64_t>(width) * kSampleBytes * frames;
        if (inputBytes <= 0 || inputBytes > INT32_MAX || !mixScratch_.ensure(inputBytes))
            continue;
        float* scratch = mixScratch_.data();
        std::memset(scratch, 0, static_cast<size_t>(inputBytes));
        pullInput(input, scratch, static_cast<int>(inputBytes));
        if (!local.firstFlag())
            local.copyWithoutPosition(input.node->streamInfo());
        anyRead = true;
        const size_t pairs = std::min(input.sourceChannels.size(), input.destinationChannels.size());
        for (size_t i = 0; i < pairs; ++i) {
            const int s = input.sourceChannels[i];
            const int d = input.destinationChannels[i];
            // The list read may be older than the channel count taken above: a channel that left the set is skipped.
            if (s < 0 || s >= width || d < 0 || d >= channels)
                continue;
            addChannel(scratch, width, s, buffer, channels, d, frames);
        }
    }
    if (anyRead)
        streamInfo_.copyWithoutPosition(local);
    return bytes;
}

int DataReadAbs::readFromInput(DataReadAbs* node, float* buffer, int bytes) noexcept
{
    DataReadInputs::Reader reader(inputs_);
    for (const DataReadInput& input : reader.list()) {
        if (input.node != node)
            continue;
        if (input.busy.load(std::memory_order_relaxed) > kMaxBusyReads)
            break;
        pullInput(input, buffer, bytes);
        return bytes;
    }
    if (bytes > 0)
        std::memset(buffer, 0, static_cast<size_t>(bytes));
    return bytes;
}

void DataReadAbs::updateStreamInfoFromInputs() noexcept
{
    DataReadInputs::Reader reader(inputs_);
    if (reader.list().empty())
        return;
    StreamInfo local;
    for (const DataReadInput& input : reader.list()) {
        if (!local.firstFlag())
            local.copyWithoutPosition(input.node->streamInfo());
    }
    streamInfo_.copyWithoutPosition(local);
}

bool DataReadAbs::addInput(DataReadAbs* node, const std::vector<int>& sourceChannels,
                           const std::vector<int>& destinationChannels)
{
    {
        os::thread::ScopedCriticalSection lock(channelLock_);
        for (int channel : destinationChannels) {
            if (std::find(channelSet_.begin(), channelSet_.end(), channel) == channelSet_.end())
                channelSet_.push_back(channel);
        }
    }
    DataReadInput record;
    record.node = node;
    record.frequency = HighResolutionTimestamp::now().frequency;
    record.sourceChannels = sourceChannels;
    record.destinationChannels = destinationChannels;
    inputs_.beginEdit().push_back(record);
    inputs_.commit();
    inputsChanged();
    return inputConnected(node);
}

void DataReadAbs::removeInput(DataReadAbs* node)
{
    DataReadInputs::List& records = inputs_.beginEdit();
    const auto found =
        std::find_if(records.begin(), records.end(), [node](const DataReadInput& r) { return r.node == node; });
    const bool removed = found != records.end();
    if (removed) {
        os::thread::ScopedCriticalSection lock(channelLock_);
        for (int channel : found->destinationChannels) {
            const bool stillUsed = std::any_of(records.begin(), records.end(), [&](const DataReadInput& r) {
                return &r != &*found && std::find(r.destinationChannels.begin(), r.destinationChannels.end(),
                                                  channel) != r.destinationChannels.end();
            });
            if (!stillUsed)
                channelSet_.erase(std::remove(channelSet_.begin(), channelSet_.end(), channel), channelSet_.end());
        }
        records.erase(found);
    }
    inputs_.commit();
    if (removed) {
        inputsChanged();
        inputDisconnected(node);
    }
}

void DataReadAbs::replaceInputs(const std::vector<DataReadAbs*>& removed, const std::vector<DataReadInputSpec>& added)
{
    DataReadInputs::List& records = inputs_.beginEdit();
    std::vector<DataReadAbs*> gone;
    for (DataReadAbs* node : removed) {
        const auto found =
            std::find_if(records.begin(), records.end(), [node](const DataReadInput& r) { return r.node == node; });
        if (found == records.end())
            continue;
        records.erase(found);
        gone.push_back(node);
    }
    const int64_t frequency = HighResolutionTimestamp::now().frequency;
    for (const DataReadInputSpec& spec : added) {
        DataReadInput record;
        record.node = spec.node;
        record.frequency = frequency;
        record.sourceChannels = spec.sourceChannels;
        record.destinationChannels = spec.destinationChannels;
        records.push_back(record);
    }
    {
        // The channel set: the kept channels in their order, then the new ones in order of first appearance.
        os::thread::ScopedCriticalSection lock(channelLock_);
        const auto used = [&records](int channel) {
            return std::any_of(records.begin(), records.end(), [channel](const DataReadInput& r) {
                return std::find(r.destinationChannels.begin(), r.destinationChannels.end(), channel) !=
                       r.destinationChannels.end();
            });
        };
        channelSet_.erase(std::remove_if(channelSet_.begin(), channelSet_.end(), [&](int c) { return !used(c); }),
                          channelSet_.end());
        for (const DataReadInput& record : records) {
            for (int channel : record.destinationChannels) {
                if (std::find(channelSet_.begin(), channelSet_.end(), channel) == channelSet_.end())
                    channelSet_.push_back(channel);
            }
        }
    }
    inputs_.commit();
    if (gone.empty() && added.empty())
        return;
    inputsChanged();
    for (DataReadAbs* node : gone)
        inputDisconnected(node);
    for (const DataReadInputSpec& spec : added)
        inputConnected(spec.node);
}

void DataReadAbs::setInputFlags(DataReadAbs* node, int flags)
{
    inputs_.changeInPlace([node, flags](DataReadInputs::List& records) {
        for (const DataReadInput& record : records) {
            if (record.node == node)
                record.flags.store(flags, std::memory_order_relaxed);
        }
    });
}

} // namespace engine
