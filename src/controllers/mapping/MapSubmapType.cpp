#include "controllers/mapping/MapSubmapType.h"

#include "controllers/mapping/Actions.h"

namespace os::mapping
{

namespace
{
const char* const kTypeNames[] = {"MAPSUBMAP_NOTYPE", "MAPSUBMAP_PLAYER",       "MAPSUBMAP_MUSICLIBRARY",
                                  "MAPSUBMAP_MIXER",  "MAPSUBMAP_EFFECTSPANEL", "MAPSUBMAP_SAMPLELAUNCHER"};
constexpr int kTypeCount = 6;
} // namespace

String mapSubmapTypeName(int type)
{
    if (type < 0 || type >= kTypeCount)
        return String("Unknown MapSubmapType");
    return String(kTypeNames[type]);
}

int mapSubmapTypeFromName(const String& name)
{
    for (int type = 0; type < kTypeCount; ++type) {
        if (name == String(kTypeNames[type]))
            return type;
    }
    return MAPSUBMAP_NOTYPE;
}

int submapActionFirst(int type)
{
    switch (type) {
    case MAPSUBMAP_PLAYER:
        return ACTION_PLAYER_ACTIONS_START + 1;
    case MAPSUBMAP_MUSICLIBRARY:
        return ACTION_LIBRARY_ACTIONS_START + 1;
    case MAPSUBMAP_MIXER:
        return ACTION_MIXER_ACTIONS_START + 1;
    case MAPSUBMAP_EFFECTSPANEL:
        return ACTION_EFFECTSPANEL_ACTIONS_START + 1;
    case MAPSUBMAP_SAMPLELAUNCHER:
        return ACTION_SAMPLELAUNCHER_ACTIONS_START + 1;
    default:
        return 0;
    }
}

int submapActionEnd(int type)
{
    switch (type) {
    case MAPSUBMAP_PLAYER:
        return ACTION_PLAYER_ACTIONS_END;
    case MAPSUBMAP_MUSICLIBRARY:
        return ACTION_LIBRARY_ACTIONS_END;
    case MAPSUBMAP_MIXER:
        return ACTION_MIXER_ACTIONS_END;
    case MAPSUBMAP_EFFECTSPANEL:
        return ACTION_EFFECTSPANEL_ACTIONS_END;
    case MAPSUBMAP_SAMPLELAUNCHER:
        return ACTION_SAMPLELAUNCHER_ACTIONS_END;
    default:
        return 0;
    }
}

} // namespace os::mapping
