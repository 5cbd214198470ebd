/*
 * Cuts the track's path at the last dot of its file name and appends the extension; an empty path
 * yields the extension alone.
 */
#include "engine/cache/TrackDataPath.h"

namespace engine::tools
{

String trackDataPath(const String& trackPath)
{
    const int64_t length = trackPath.isEmpty() ? 0 : static_cast<int64_t>(trackPath.size()) - 1;
    const int64_t slash = length == 0 ? -1 : trackPath.findLastOf('/', length - 1);
    const int64_t nameStart = slash + 1;
    const int64_t dot = length == 0 ? -1 : trackPath.findLastOf('.', length - 1);
    // For "/Music/a.b/track" the dot at 8 lies before nameStart 11, so baseEnd is 16, the full
    // length.
    const int64_t baseEnd = dot >= nameStart ? dot : length;
    String result = baseEnd > 0 ? trackPath.substr(0, static_cast<uint64_t>(baseEnd)) : String("");
    result += ".kestrodb";
    return result;
}

} // namespace engine::tools
