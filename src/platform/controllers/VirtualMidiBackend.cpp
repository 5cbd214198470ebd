/*
 * Plays MIDI inputs and outputs from memory. Bytes delivered to an open input go straight to its
 * sink, and bytes sent to an output are recorded for later inspection, unless the port is full or
 * set to lose them. Port objects hold only an identity and look the port up again on each call, so
 * they survive its removal but not the backend's. The port list is guarded by one mutex.
 */
#include "platform/controllers/VirtualMidiBackend.h"

#include <algorithm>
#include <atomic>

namespace platform::controllers
{

class VirtualMidiBackend::Input : public MidiInputPortIf
{
  public:
    Input(VirtualMidiBackend& owner, std::string identity)
        : owner_(owner)
        , identity_(std::move(identity))
    {}
    ~Input() override { owner_.close(identity_); }

  private:
    VirtualMidiBackend& owner_;
    std::string identity_;
};

class VirtualMidiBackend::Output : public MidiOutputPortIf
{
  public:
    Output(VirtualMidiBackend& owner, std::string identity)
        : owner_(owner)
        , identity_(std::move(identity))
    {}
    ~Output() override { owner_.close(identity_); }
    bool send(const uint8_t* bytes, size_t count) override
    {
        if (owner_.record(identity_, bytes, count))
            return true;
        // Counts refused sends only; a message lost through setLoses() looks like a success and is
        // not counted. Relaxed order is enough because no other data depends on the counter.
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    [[nodiscard]] uint64_t dropped() const override { return dropped_.load(std::memory_order_relaxed); }
    [[nodiscard]] bool mayLoseMessages() const override { return owner_.lossy(identity_); }

  private:
    VirtualMidiBackend& owner_;
    std::string identity_;
    std::atomic<uint64_t> dropped_{0};
};

std::string VirtualMidiBackend::addInput(const std::string& name, int vendorId, int productId)
{
    std::lock_guard guard(mutex_);
    Port port;
    // Inputs and outputs draw on the same counter, so numbers don't repeat: with next_ at 4, an
    // input gets "virtual:in:4" and a following output "virtual:out:5".
    port.info = {name, "virtual:in:" + std::to_string(next_++), vendorId, productId};
    ports_.push_back(port);
    return port.info.identity;
}

std::string VirtualMidiBackend::addOutput(const std::string& name, int vendorId, int productId, size_t capacity)
{
    std::lock_guard guard(mutex_);
    Port port;
    port.info = {name, "virtual:out:" + std::to_string(next_++), vendorId, productId};
    port.output = true;
    port.capacity = capacity;
    ports_.push_back(port);
    return port.info.identity;
}

void VirtualMidiBackend::setOpenFails(const std::string& identity, bool fails)
{
    std::lock_guard guard(mutex_);
    for (Port& p : ports_)
        if (p.info.identity == identity)
            p.openFails = fails;
}

void VirtualMidiBackend::setLoses(const std::string& identity, size_t count)
{
    std::lock_guard guard(mutex_);
    for (Port& p : ports_)
        if (p.info.identity == identity) {
            // Stays set after the losses are used up, so mayLoseMessages() keeps returning true,
            // even for a count of 0.
            p.lossy = true;
            p.toLose = count;
        }
}

bool VirtualMidiBackend::lossy(const std::string& identity)
{
    std::lock_guard guard(mutex_);
    return std::any_of(ports_.begin(), ports_.end(),
                       [&](const Port& p) { return p.info.identity == identity && p.lossy; });
}

void VirtualMidiBackend::remove(const std::string& identity)
{
    std::lock_guard guard(mutex_);
    // A port object still open on it stays usable: its sends fail and count as dropped, and its
    // close finds nothing to do.
    std::erase_if(ports_, [&](const Port& p) { return p.info.identity == identity; });
}

bool VirtualMidiBackend::deliver(const std::string& identity, std::vector<uint8_t> bytes)
{
    std::lock_guard guard(mutex_);
    for (Port& p : ports_)
        if (p.info.identity == identity && p.open && p.sink) {
            // The sink runs with mutex_ held, so closing the input from another thread waits for a
            // running delivery, and none starts afterwards. A slow sink holds up the whole
            // backend.
            p.sink(bytes.data(), bytes.size());
            return true;
        }
    return false;
}

std::vector<std::vector<uint8_t>> VirtualMidiBackend::sent(const std::string& identity)
{
    std::lock_guard guard(mutex_);
    // The record is kept when the output is closed and goes away with the port on removal. An
    // unknown identity gives an empty list.
    for (const Port& p : ports_)
        if (p.info.identity == identity)
            return p.sent;
    return {};
}

bool VirtualMidiBackend::isOpen(const std::string& identity)
{
    std::lock_guard guard(mutex_);
    return std::any_of(ports_.begin(), ports_.end(),
                       [&](const Port& p) { return p.info.identity == identity && p.open; });
}

std::vector<MidiPortInfo> VirtualMidiBackend::list(bool output)
{
    std::lock_guard guard(mutex_);
    std::vector<MidiPortInfo> out;
    for (const Port& p : ports_)
        if (p.output == output)
            out.push_back(p.info);
    // Works on the filtered copies: inputs and outputs are handled apart, and the stored names
    // stay as they were added.
    numberDuplicateNames(out);
    return out;
}

std::vector<MidiPortInfo> VirtualMidiBackend::inputs()
{
    return list(false);
}

std::vector<MidiPortInfo> VirtualMidiBackend::outputs()
{
    return list(true);
}

std::unique_ptr<MidiInputPortIf> VirtualMidiBackend::openInput(const std::string& identity, MidiBytesSink sink)
{
    std::lock_guard guard(mutex_);
    for (Port& p : ports_)
        if (p.info.identity == identity && !p.output && !p.openFails && !p.open) {
            p.open = true;
            p.sink = std::move(sink);
            return std::make_unique<Input>(*this, identity);
        }
    return nullptr;
}

std::unique_ptr<MidiOutputPortIf> VirtualMidiBackend::openOutput(const std::string& identity)
{
    std::lock_guard guard(mutex_);
    for (Port& p : ports_)
        if (p.info.identity == identity && p.output && !p.openFails && !p.open) {
            p.open = true;
            return std::make_unique<Output>(*this, identity);
        }
    return nullptr;
}

void VirtualMidiBackend::close(const std::string& identity)
{
    std::lock_guard guard(mutex_);
    for (Port& p : ports_)
        if (p.info.identity == identity) {
            p.open = false;
            p.sink = nullptr;
        }
}

bool VirtualMidiBackend::record(const std::string& identity, const uint8_t* bytes, size_t count)
{
    std::lock_guard guard(mutex_);
    for (Port& p : ports_)
        if (p.info.identity == identity) {
            // Capacity counts messages, not bytes, and sent messages are not removed: with
            // capacity 2, the third send is refused.
            if (p.sent.size() >= p.capacity)
                return false;
            // A loss reports success but records nothing. With toLose at 1, the first send
            // vanishes and the second is recorded. A full port refuses earlier, so it uses up no
            // loss.
            if (p.toLose > 0) {
                --p.toLose;
                return true;
            }
            p.sent.emplace_back(bytes, bytes + count);
            return true;
        }
    return false;
}

} // namespace platform::controllers
