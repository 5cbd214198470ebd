#pragma once

#include "workspace/Gear.h"
#include "workspace/GearFactory.h"
#include "workspace/GearWindow.h"
#include "workspace/LayoutItem.h"
#include "workspace/WindowManager.h"

#include <QColor>
#include <QRectF>

#include <cstdio>

namespace kestro::test
{

// A deck of the factory in a window for `item` (placed at `place`, fractions of the workspace, in the type's
// colour), bound and published as the window manager does it, and put on the scene. Null, after saying so on stderr,
// when the gear or its window could not be made.
inline GearWindow* placeDeck(WindowManager& windowManager, GearFactory& factory, LayoutItem& item, const QRectF& place,
                             const char* tool)
{
    item.setGearType(GEARTYPE_PLAYER);
    item.setX(place.x());
    item.setY(place.y());
    item.setWidth(place.width());
    item.setHeight(place.height());
    item.setColor(QColor());
    Gear* gear = factory.createGear(GEARTYPE_PLAYER);
    GearWindow* window = windowManager.createWindowForItem(&item);
    if (gear == nullptr || window == nullptr || window->content() == nullptr) {
        std::fprintf(stderr, "%s: the gear windows did not load\n", tool);
        return nullptr;
    }
    gear->setWindow(window);
    window->setGear(gear);
    factory.publishGear(gear);
    windowManager.addGearWindow(window, false);
    return window;
}

} // namespace kestro::test
