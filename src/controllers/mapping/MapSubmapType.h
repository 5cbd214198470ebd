#pragma once

#include "base/primitives/String.h"

namespace os::mapping
{

// The kind of gear a submap of a mapping serves. Each kind owns the action ids strictly between its START and END
// markers of Actions.
enum MapSubmapType : int
{
    MAPSUBMAP_NOTYPE = 0,
    MAPSUBMAP_PLAYER = 1,       // a deck
    MAPSUBMAP_MUSICLIBRARY = 2, // the browser
    MAPSUBMAP_MIXER = 3,
    MAPSUBMAP_EFFECTSPANEL = 4,   // an effects unit
    MAPSUBMAP_SAMPLELAUNCHER = 5, // owns no action
};

// The first action id of a submap type; 0 for type 0 and unknown types.
[[nodiscard]] int submapActionFirst(int type);
// The end (excluded) of a submap type's action ids, its END marker; 0 for type 0 and unknown types. A type's actions
// are first <= id < end.
[[nodiscard]] int submapActionEnd(int type);

// The type's text in mapping files: "MAPSUBMAP_NOTYPE" .. "MAPSUBMAP_SAMPLELAUNCHER"; "Unknown MapSubmapType" for a
// number outside 0..5.
[[nodiscard]] String mapSubmapTypeName(int type);
// 0..5 for the six texts (exact, case-sensitive); 0 for any other text.
[[nodiscard]] int mapSubmapTypeFromName(const String& name);

} // namespace os::mapping
