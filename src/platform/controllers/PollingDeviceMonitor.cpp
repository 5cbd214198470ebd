/*
 * Finds device changes by comparing each listing of HID nodes and MIDI inputs with the one from
 * the poll before. poll builds both maps afresh, reports the differences as events and then keeps
 * the new maps for the next call. eventNamesMidiPort is the other half: it tells whether an event
 * concerns a given port identity.
 */
#include "platform/controllers/DeviceMonitor.h"

namespace platform::controllers
{

bool eventNamesMidiPort(const DeviceEvent& event, const std::string& identity)
{
    if (event.hid || event.path.empty())
        return false;
    if (event.path == identity)
        return true;
    // An ALSA sequencer port is named by its address: identities end in " C:P".
    static const std::string kSeq = "alsa-seq ";
    if (event.path.rfind(kSeq, 0) != 0 || identity.rfind("alsa:", 0) != 0)
        return false;
    // The leading space keeps "alsa-seq 20:0" from matching an identity that ends in " 120:0".
    const std::string address = " " + event.path.substr(kSeq.size());
    return identity.size() > address.size() &&
           identity.compare(identity.size() - address.size(), address.size(), address) == 0;
}

PollingDeviceMonitor::PollingDeviceMonitor(MidiBackendIf& midi, HidBackendIf& hid)
    : midi_(midi)
    , hid_(hid)
{}

std::vector<DeviceEvent> PollingDeviceMonitor::poll()
{
    std::map<std::string, HidDeviceInfo> nodes;
    for (HidDeviceInfo& info : hid_.enumerate())
        nodes.emplace(info.path, std::move(info));
    std::map<std::string, MidiPortInfo> ports;
    for (MidiPortInfo& port : midi_.inputs())
        ports.emplace(port.identity, std::move(port));

    std::vector<DeviceEvent> events;
    // The first poll has nothing to compare with, so it only records what is present and returns
    // no events.
    if (primed_)
    {
        using Kind = DeviceEvent::Kind;
        // Removals go out before arrivals, so a device that came back under another path is first
        // reported gone. Their ids come from the old listing, as the new one no longer has the
        // entry.
        for (const auto& [path, info] : hidNodes_)
            if (nodes.count(path) == 0)
                events.push_back({Kind::Removal, true, info.vendorId, info.productId, path});
        for (const auto& [identity, port] : midiPorts_)
            if (ports.count(identity) == 0)
                events.push_back({Kind::Removal, false, port.vendorId, port.productId, identity});
        for (const auto& [path, info] : nodes)
            if (hidNodes_.count(path) == 0)
                events.push_back({Kind::Arrival, true, info.vendorId, info.productId, path});
        for (const auto& [identity, port] : ports)
            if (midiPorts_.count(identity) == 0)
                events.push_back({Kind::Arrival, false, port.vendorId, port.productId, identity});
    }
    primed_ = true;
    hidNodes_ = std::move(nodes);
    midiPorts_ = std::move(ports);
    return events;
}

} // namespace platform::controllers
