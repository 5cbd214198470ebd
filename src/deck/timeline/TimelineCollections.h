#pragma once

#include "engine/fx/FxParameterData.h"

#include <QString>

#include <cstdint>
#include <vector>

class ConnectionManager;
class Library;
class TrackCollection;
struct TrackTags;

namespace engine::cache
{
class CacheSystem;
}

namespace engine::timeline
{
class TimelineContainer;
class TimelineItem;
} // namespace engine::timeline

// A library collection dropped on a deck comes back as clips in two steps: the rows are read from the library on the
// GUI thread into plain clip descriptions, and the clips are built from those descriptions on the clip loader's
// worker, since opening a track may read the file.

// One clip to make from a collection row.
struct CollectionClip
{
    QString path;
    int64_t position = 0;
    int row = 0;
    // A saved timeline's row: the cuts, stretch, repeats and automation below are applied.
    bool restore = false;
    int64_t cutIn = -1;  // -1: from the start of the track
    int64_t cutOut = -1; // -1: to its end
    double stretch = 1.0;
    int64_t leftRepeatLength = 0;
    int64_t rightRepeatLength = 0;
    FxParameterData effects;
};

// GUI thread. The clips of the collection's rows in table order; rows whose track the library lacks are skipped. A
// saved timeline keeps each row's own timeline row; a plain collection lays its clips out from `baseRow` as base,
// base + 1, base + 1, base + 2, base + 2, ...
[[nodiscard]] std::vector<CollectionClip> readCollectionClips(Library& library, const TrackCollection& collection,
                                                              int baseRow);

// The worker's half: a new clip (owned by the caller, in no container yet) at the description's position and row;
// for a saved timeline also its cuts, stretch ratio, repeat lengths and effects, each automated parameter's points
// committed into its curve. Not on the audio thread.
[[nodiscard]] engine::timeline::TimelineItem* buildCollectionClip(const CollectionClip& clip,
                                                                  engine::cache::CacheSystem* cache = nullptr,
                                                                  ConnectionManager* connections = nullptr);

// The clip's caption title from the library: "artist - title", or empty for a track the library lacks. GUI thread.
[[nodiscard]] QString libraryCaptionTitle(Library* library, const QString& path);
// The same from the tags the library's tag reader found in a file: empty when they hold no title.
[[nodiscard]] QString taggedCaptionTitle(const TrackTags& tags);
