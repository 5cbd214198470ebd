#pragma once

// An engine graph for looking at the routing overview: two decks (each with its position wrapper and time
// stretcher between its seekable and its plain face) in "#0d9aac" and "#b59200", a mixer, an effects unit after the
// second deck, and two output devices, "ALSA: Virtual output" (4 channels) and "JACK: system" (8 channels), both fed
// by the mixer; the first deck also feeds the ALSA device's second pair (its pre-listen). The ALSA device is a virtual
// device that the owner pulls (pull()), so every wire on its way is live; the JACK one is never read, so its wire
// stays idle. Registered with the given manager; the gear lookup gives the decks, the mixer and the
// effects unit their gear numbers and colours.

#include "controls/OverviewGraph.h"

#include <map>
#include <memory>
#include <vector>

class ConnectionManager;

namespace kestro::test
{

// Gear numbers and colours from a table by engine node.
class MappedGears : public sw::application::OverviewGearLookup
{
  public:
    sw::application::OverviewGearInfo find(const engine::DataReadAbs* node) override
    {
        const auto found = info.find(node);
        return found == info.end() ? sw::application::OverviewGearInfo{} : found->second;
    }
    std::map<const engine::DataReadAbs*, sw::application::OverviewGearInfo> info;
};

class OverviewDemoGraph
{
  public:
    explicit OverviewDemoGraph(ConnectionManager* manager);
    ~OverviewDemoGraph();
    OverviewDemoGraph(const OverviewDemoGraph&) = delete;
    OverviewDemoGraph& operator=(const OverviewDemoGraph&) = delete;

    [[nodiscard]] sw::application::OverviewGearLookup& gears();
    // One period of the virtual device: pulls the mixer and everything before it.
    void pull(int frames = 441);

    // The engine nodes of the boxes a test looks for.
    [[nodiscard]] const void* alsa() const;
    [[nodiscard]] const void* jack() const;
    [[nodiscard]] const void* mixer() const;
    [[nodiscard]] const void* deck(int index) const;
    // Whether the manager has a plain connection from source to target, and its channel maps.
    [[nodiscard]] bool feeds(const void* source, const void* target, std::vector<int>* sourceChannels = nullptr,
                             std::vector<int>* destinationChannels = nullptr) const;

  private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

} // namespace kestro::test
