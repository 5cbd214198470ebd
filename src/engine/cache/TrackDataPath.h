#pragma once

#include "base/primitives/String.h"

namespace engine::tools
{

// The path of a track's track-data file: the track's folder, its file name without the last extension, and
// ".kestrodb". The folder is everything up to and including the last '/'; on this system '\' is an ordinary
// character of a file name, never a separator. The base name is the text before the file name's last '.'; a name
// without '.' is its own base, a name whose only '.' is its first character has an empty base. A '.' inside a
// folder name never counts.
//
//   /Music/a.b/track   ->  /Music/a.b/track.kestrodb
//   /x/y.mp3           ->  /x/y.kestrodb
//   /m/a\b.c.flac      ->  /m/a\b.c.kestrodb
//
// Any thread.
[[nodiscard]] String trackDataPath(const String& trackPath);

} // namespace engine::tools
