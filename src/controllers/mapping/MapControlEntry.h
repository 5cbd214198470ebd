#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/Control.h"

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <memory>

namespace os::mapping
{

// One binding of a submap: the Control and the entry's name (the "name" attribute of its "control" element). A
// submap keeps its entries where they were stored: an entry is never copied over or moved, because assigning a
// Control resets the parts its relative steps are counted from.
struct MapControlEntry
{
    MapControlEntry(const Control& controlP, const String& nameP)
        : control(controlP)
        , name(nameP)
    {}
    MapControlEntry(const MapControlEntry&) = delete;
    MapControlEntry& operator=(const MapControlEntry&) = delete;

    Control control;
    String name{""};
};

// A "control" element: a button binding when "buttontype" is present and not empty, else a control-change binding.
[[nodiscard]] std::unique_ptr<MapControlEntry> readControlEntry(const xmlNode* element);
// Writes the entry as a "control" element, the kind chosen by Control::bindingKind. A custom button whose messages
// have the push or toggle shape is made that type first, in the entry too.
void writeControlEntry(xmlTextWriter* writer, MapControlEntry& entry);

} // namespace os::mapping
