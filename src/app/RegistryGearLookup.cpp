/*
 * Translates an engine node into the gear data the overview shows; a node without a registered
 * gear yields a default OverviewGearInfo.
 */
#include "app/RegistryGearLookup.h"

#include "workspace/Gear.h"
#include "workspace/GearWindow.h"
#include "workspace/SourceGearRegistry.h"

RegistryGearLookup::RegistryGearLookup(SourceGearRegistry& registry)
    : registry_(registry)
{}

sw::application::OverviewGearInfo RegistryGearLookup::find(const engine::DataReadAbs* node)
{
    sw::application::OverviewGearInfo info;
    Gear* gear = registry_.gearFor(node);
    if (gear == nullptr)
        return info;
    info.gearIndex = gear->typeIndex();
    // Without a window only gearIndex is set.
    if (GearWindow* window = gear->window()) {
        info.gear = gear;
        info.colour = window->color();
    }
    return info;
}
