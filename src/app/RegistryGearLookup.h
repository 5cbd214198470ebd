#pragma once

#include "controls/OverviewGraph.h"

class SourceGearRegistry;

// The routing overview's view of the gears: an engine node's gear from the source-gear registry, with its type index,
// and, when the gear has a window, the gear and the window's colour. Called on the GUI thread, where gears and windows
// live; the registry's own lock guards the lookup.
class RegistryGearLookup : public sw::application::OverviewGearLookup
{
  public:
    explicit RegistryGearLookup(SourceGearRegistry& registry);
    sw::application::OverviewGearInfo find(const engine::DataReadAbs* node) override;

  private:
    SourceGearRegistry& registry_;
};
