// TimelineContainer: cue points and hot cues in both scopes, tap tempo, jumps between clips.
#include "engine/cache/BeatGenerator.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <algorithm>
#include <cmath>

namespace engine::timeline
{

using os::thread::ScopedCriticalSection;

namespace
{

// Guards the hot cue slots: indexes 0 to kHotcueCount - 1 pass. The setters return on a bad index
// before storing or notifying, and the getters answer 0 or false.
bool validIndex(int index) noexcept
{
    return index >= 0 && index < TimelineItem::kHotcueCount;
}

// The clip-relative point of track position `source` (source frames) in a clip played at stretch ratio `ratio`.
int64_t clipPointOf(double source, double ratio) noexcept
{
    const double point = source / ratio;
    // A zero ratio gives an infinity or NaN, and casting either to an integer is undefined, so the
    // point falls back to 0.
    if (!std::isfinite(point))
        return 0;
    // The bounds lie inside the int64_t range (about 9.22e18), which keeps the cast defined for
    // huge quotients.
    return static_cast<int64_t>(std::clamp(point, -4.0e18, 4.0e18));
}

} // namespace

// The range is half-open: start 100 with length 50 covers 100 to 149, so of two clips that meet at
// 150 only the later one covers it. A clip of length 0 covers nothing.
bool TimelineContainer::covers(const TimelineItem& item, int64_t position) noexcept
{
    const int64_t start = item.timelineStart();
    return position >= start && position < start + item.timelineLength();
}

// Finds the clips under the position, then calls write for every clip with the same path,
// including those that do not cover the position themselves. Nothing is written for a track
// without a clip there.
template <typename Write> void TimelineContainer::writeTrackClips(int64_t position, bool timelineScope, Write write)
{
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    const std::list<TimelineItem*>& list = reader.list();
    std::vector<const TimelineItem*> handled; // one containing clip per track decides the track's point
    for (TimelineItem* clip : list) {
        if (!covers(*clip, position))
            continue;
        // Where clips of one track overlap at the position, the first in list order decides.
        // Without this check a later one would run the loop below again and overwrite its points.
        const bool seen = std::any_of(handled.begin(), handled.end(),
                                      [&](const TimelineItem* other) { return other->path() == clip->path(); });
        if (seen)
            continue;
        handled.push_back(clip);
        // Timeline scope: the same timeline point for every clip. Clip scope: the track position under `position` in
        // this clip, which each other clip of the track holds at its own offset and ratio (the track keeps one point).
        const double source = static_cast<double>(position - clip->position()) * clip->stretchRatio();
        for (TimelineItem* other : list) {
            if (other == clip || !(other->path() == clip->path()))
                continue;
            write(other, timelineScope ? position - other->position() : clipPointOf(source, other->stretchRatio()));
        }
        // Last, so that the track's record holds exactly this clip's point.
        write(clip, position - clip->position());
    }
}

// ---- cue points and hot cues --------------------------------------------------------------------------------------

void TimelineContainer::setCue(int scope, int64_t position)
{
    const bool timelineScope = scope == 1;
    if (timelineScope) {
        // The point is stored before the flag, so a thread that sees the flag set does not read
        // the point from before the first cue.
        cuePoint_.store(position);
        cueSet_.store(true);
    }
    writeTrackClips(position, timelineScope,
                    [&](TimelineItem* clip, int64_t point) { clip->setCuePosition(point, timelineScope); });
    notifier_.post(TimelineNotification::onRefresh());
}

void TimelineContainer::setHotcue(int scope, int index, int64_t position)
{
    if (!validIndex(index))
        return;
    const bool timelineScope = scope == 1;
    if (timelineScope) {
        hotcues_[static_cast<size_t>(index)].store(position);
        hotcueSet_[static_cast<size_t>(index)].store(true);
    }
    writeTrackClips(position, timelineScope,
                    [&](TimelineItem* clip, int64_t point) { clip->setHotcuePosition(index, point, timelineScope); });
    notifier_.post(TimelineNotification::onRefresh());
}

// The clips take no position here, so the last position only selects the tracks: a track without a
// clip under it keeps its hot cue.
void TimelineContainer::clearHotcue(int scope, int index)
{
    if (!validIndex(index))
        return;
    const bool timelineScope = scope == 1;
    if (timelineScope) {
        hotcues_[static_cast<size_t>(index)].store(0);
        hotcueSet_[static_cast<size_t>(index)].store(false);
    }
    writeTrackClips(lastPosition_.load(), timelineScope,
                    [&](TimelineItem* clip, int64_t) { clip->clearHotcue(index, timelineScope); });
    notifier_.post(TimelineNotification::onRefresh());
}

// Scope 1 reads the container's own point; scope 0 asks the first clip in list order under the
// last position and adds position() back, the inverse of the subtraction in writeTrackClips(). The
// result 0 can be a real cue or none at all; hasCue() tells them apart.
int64_t TimelineContainer::cuePosition(int scope)
{
    if (scope == 1)
        return cuePoint_.load();
    if (scope != 0)
        return 0;
    const int64_t q = lastPosition_.load();
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    for (TimelineItem* clip : reader.list()) {
        if (covers(*clip, q))
            return clip->cuePosition(false) + clip->position();
    }
    return 0;
}

int64_t TimelineContainer::hotcuePosition(int scope, int index)
{
    if (!validIndex(index))
        return 0;
    if (scope == 1)
        return hotcues_[static_cast<size_t>(index)].load();
    if (scope != 0)
        return 0;
    const int64_t q = lastPosition_.load();
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    for (TimelineItem* clip : reader.list()) {
        if (covers(*clip, q))
            return clip->hotcuePosition(index, false) + clip->position();
    }
    return 0;
}

bool TimelineContainer::hasCue(int scope)
{
    if (scope == 1)
        return cueSet_.load();
    const int64_t q = lastPosition_.load();
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    for (TimelineItem* clip : reader.list()) {
        if (covers(*clip, q))
            return clip->hasCue(false);
    }
    return false;
}

bool TimelineContainer::hasHotcue(int scope, int index)
{
    if (!validIndex(index))
        return false;
    if (scope == 1)
        return hotcueSet_[static_cast<size_t>(index)].load();
    const int64_t q = lastPosition_.load();
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    for (TimelineItem* clip : reader.list()) {
        if (covers(*clip, q))
            return clip->hasHotcue(index, false);
    }
    return false;
}

// ---- tap tempo ----------------------------------------------------------------------------------------------------

void TimelineContainer::tapTempo()
{
    const int64_t q = lastPosition_.load();
    std::vector<int64_t> series;
    {
        ScopedCriticalSection guard(tapLock_);
        if (taps_.size() >= 2) {
            const int64_t last = taps_.back();
            const int64_t d = q - last;
            const int64_t previous = last - taps_[taps_.size() - 2];
            // The series restarts when the new gap d is more than about twice the previous gap, or
            // less than two thirds of it. After a gap of 20000, d = 50000 restarts (20000 <
            // 25000); after 40000, d = 20000 restarts (40000 > 30000), while after 30000 it
            // continues. A tap at or before the last one never restarts it.
            if (d > 0 && (previous < d / 2 || static_cast<double>(previous) > 1.5 * static_cast<double>(d)))
                taps_.clear(); // a new series starts
        }
        taps_.push_back(q);
        // The copy lets the clips be processed after tapLock_ is released.
        series = taps_;
    }
    const int64_t first = series.front();
    const int64_t last = series.back();
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    for (TimelineItem* clip : reader.list()) {
        // Both ends of the series must lie in the clip, so one that began in an earlier clip does
        // not change this clip's grid. With a single tap, first and last are the same.
        if (!covers(*clip, first) || !covers(*clip, last))
            continue;
        auto* beats = dynamic_cast<cache::BeatGenerator*>(clip->beatGenerator());
        if (beats == nullptr)
            continue;
        // The beat grid is in source frames: the taps go there through the clip's position and ratio.
        std::vector<int64_t> source;
        source.reserve(series.size());
        const double ratio = clip->stretchRatio();
        // The product is already in source frames, so ratio 1.0 leaves only the finite check and
        // the clamp of clipPointOf() in effect.
        for (const int64_t tap : series)
            source.push_back(clipPointOf(static_cast<double>(tap - clip->position()) * ratio, 1.0));
        beats->alignToTaps(source);
    }
}

std::vector<int64_t> TimelineContainer::taps() const
{
    ScopedCriticalSection guard(tapLock_);
    return taps_;
}

// ---- jumps --------------------------------------------------------------------------------------------------------

namespace
{

// At most one of the two pointers is set; both stay null only for an empty list, where the jumps
// return without seeking.
struct JumpContext
{
    TimelineItem* under = nullptr;   // the clip under x with the latest start
    TimelineItem* nearest = nullptr; // without one: the clip closest to x (first in list order on ties)
};

JumpContext findJumpContext(const std::list<TimelineItem*>& list, int64_t x)
{
    JumpContext context;
    int64_t best = 0;
    for (TimelineItem* clip : list) {
        const int64_t start = clip->timelineStart();
        const int64_t end = start + clip->timelineLength();
        if (x >= start && x < end) {
            // The smallest distance from the start means the latest start; on equal starts the
            // strict comparison keeps the first clip in list order.
            if (context.under == nullptr || x - start < best) {
                context.under = clip;
                best = x - start;
            }
        }
    }
    if (context.under != nullptr)
        return context;
    for (TimelineItem* clip : list) {
        const int64_t start = clip->timelineStart();
        const int64_t end = start + clip->timelineLength();
        // Since no clip contains x here, x is either before the start or at or past the end, so
        // the distance is not negative. With x = 1000, a clip ending at 900 is 100 away and one
        // starting at 1050 is 50 away, so the second wins.
        const int64_t distance = start > x ? start - x : x - end;
        if (context.nearest == nullptr || distance < best) {
            context.nearest = clip;
            best = distance;
        }
    }
    return context;
}

} // namespace

void TimelineContainer::jumpToNextItem()
{
    const auto x = static_cast<int64_t>(wrapper_.engine().position(false));
    int64_t target = 0;
    {
        DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
        const JumpContext context = findJumpContext(reader.list(), x);
        if (context.under == nullptr && context.nearest == nullptr)
            return;
        if (context.under != nullptr) {
            const int64_t own = context.under->timelineStart();
            // The clip's own end is the fallback when no clip starts later.
            target = own + context.under->timelineLength();
            bool found = false;
            for (TimelineItem* clip : reader.list()) {
                const int64_t start = clip->timelineStart();
                // The found flag lets the first later start replace the fallback even when it lies
                // beyond it: with a clip from 0 to 1000 and the next at 1500, start < target alone
                // would stay at 1000. Clips that share the current start are passed over.
                if (start > own && (!found || start < target)) {
                    target = start;
                    found = true;
                }
            }
        } else {
            target = context.nearest->timelineStart() + context.nearest->timelineLength();
        }
    }
    // The inner block ends the list reader before the seek is requested.
    requestSeek(target, 0.0f);
}

// With a clip under x, the target is the latest start before that clip's start: for starts 0, 500
// and 800 with x in the last clip, it is 500. The earliest clip has no predecessor and goes to its
// own start. In a gap, the nearest clip's start is taken, even if it lies ahead.
void TimelineContainer::jumpToItemStart()
{
    const auto x = static_cast<int64_t>(wrapper_.engine().position(false));
    int64_t target = 0;
    {
        DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
        const JumpContext context = findJumpContext(reader.list(), x);
        if (context.under == nullptr && context.nearest == nullptr)
            return;
        if (context.under != nullptr) {
            const int64_t own = context.under->timelineStart();
            target = own;
            bool found = false;
            for (TimelineItem* clip : reader.list()) {
                const int64_t start = clip->timelineStart();
                // The target begins at own, which no accepted start can exceed, so the found flag
                // is needed to take the first candidate.
                if (start < own && (!found || start > target)) {
                    target = start;
                    found = true;
                }
            }
        } else {
            target = context.nearest->timelineStart();
        }
    }
    requestSeek(target, 0.0f);
}

} // namespace engine::timeline
