#pragma once

#include "base/primitives/String.h"

#include <functional>

namespace engine::cache
{

// Who hears of a track-data file a cache item could not write when it let go of the track (a full disk, no
// permission to write beside the track): the cues, grid and waveform it changed are not stored. The program sets one
// handler (the library, which tells the user); without one the failure is only logged. The handler is called on the
// thread that lets go of the item, with the track's path, and never after it was replaced or cleared. Any thread.
using TrackDataWriteFailureHandler = std::function<void(const String& trackPath)>;
void setTrackDataWriteFailureHandler(TrackDataWriteFailureHandler handler);
// Tells the handler, when one is set.
void reportTrackDataWriteFailure(const String& trackPath);

} // namespace engine::cache
