/*
 * Maps a submap type to the bounds of its block of action numbers. Both functions must list the
 * same types, so that a first and an end belong to one block; for an unlisted type both give 0,
 * leaving equal bounds.
 */
#include "os/mapping/MapSubmapType.h"

#include "os/mapping/Actions.h"

namespace os::mapping
{

int submapActionFirst(int type)
{
    switch (type) {
    case MAPSUBMAP_PLAYER:
        // The START value is a marker, so the block begins one after it.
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
