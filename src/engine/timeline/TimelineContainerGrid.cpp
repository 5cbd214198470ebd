// TimelineContainer: the tempo grid and the clip-owner face (placement on the grid, tempo matching, the clips'
// reports).
#include "engine/timeline/BpmGrid.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <cmath>

namespace engine::timeline
{

namespace
{

// A clip tempo at or below this never sets the grid and is not matched.
constexpr double kLowestTempo = 5.0;

bool usableTempo(double tempo) noexcept
{
    return tempo > kLowestTempo && std::isfinite(tempo);
}

} // namespace

// ---- grid ---------------------------------------------------------------------------------------------------------

void TimelineContainer::setSnapToGridEnabled(bool enabled)
{
    grid_->setEnabled(enabled);
}

bool TimelineContainer::isSnapToGridEnabled() const
{
    return grid_->isEnabled();
}

double TimelineContainer::gridBpm() const
{
    return grid_->bpm();
}

double TimelineContainer::gridBaseBpm() const
{
    return grid_->baseBpm();
}

void TimelineContainer::setBpm(double bpm, bool notify)
{
    grid_->setBpm(bpm);
    if (notify)
        notifier_.post(TimelineNotification::onBpmGridChange(bpm));
}

int64_t TimelineContainer::quantizePosition(int64_t position, double a, double b)
{
    return grid_->snap(position, a, b);
}

void TimelineContainer::gridRatioChanged(double ratio)
{
    gridRatio_.store(ratio);
    wrapper_.engine().setRate(playbackRate_.load() * ratio);
    if (!grid_)
        return; // the grid's constructor: no clip yet
    DoubleBufferedList<TimelineItem*>::Reader reader(clips_);
    for (TimelineItem* item : reader.list())
        grid_->applyRatio(*item);
}

// ---- clip-owner face ----------------------------------------------------------------------------------------------

int64_t TimelineContainer::snapPosition(int64_t position, double a, double b)
{
    return grid_->isEnabled() ? grid_->snap(position, a, b) : position;
}

int64_t TimelineContainer::quantizePosition(int64_t position)
{
    return grid_->isEnabled() ? grid_->quantize(position) : position;
}

int64_t TimelineContainer::snapItemPosition(TimelineItem* item, int64_t position, double a, double b)
{
    int64_t out = 0;
    if (grid_->isEnabled() && item->isReady()) {
        // The clip's first audible beat lands on the grid.
        const int64_t offset = grid_->firstBeatOffset(*item);
        out = grid_->snap(position + offset, a, b) - offset;
    } else {
        out = snapPosition(position, a, b);
    }
    // The clip's timeline-scope hot cues keep their timeline points when the clip moves.
    for (int i = 0; i < TimelineItem::kHotcueCount; ++i) {
        if (item->hasHotcue(i, true))
            item->setHotcuePosition(i, item->hotcuePosition(i, true) + item->position() - out, true);
    }
    return out;
}

int64_t TimelineContainer::quantizeItemPosition(TimelineItem* item, int64_t position)
{
    if (grid_->isEnabled() && item->isReady())
        return grid_->quantize(position) - grid_->firstBeatOffset(*item);
    return quantizePosition(position);
}

void TimelineContainer::syncItemTempo(TimelineItem* item, bool force)
{
    grid_->syncItemTempo(*item, force);
}

void TimelineContainer::itemReady(TimelineItem* item)
{
    const double tempo = item->bpm();
    if (isFirstItem(item)) {
        // The first clip of the timeline gives the grid its tempo.
        if (usableTempo(tempo)) {
            grid_->setBaseBpm(tempo);
            grid_->setBpm(tempo);
            if (grid_->isEnabled())
                grid_->snapItemToBeat(*item);
            notifier_.post(TimelineNotification::onBpmGridChange(tempo));
        }
    } else if (grid_->isEnabled() && usableTempo(tempo)) {
        grid_->snapItemToBeat(*item);
    }
    notifier_.postContentsChanged(false);
    notifier_.post(TimelineNotification::onItemBpmChange(tempo, item->path()));
}

void TimelineContainer::refreshItem(TimelineItem* /*item*/, int64_t /*start*/, int64_t /*frames*/)
{
    // From cache and generator threads: a redraw hint is dropped rather than waited for when the queue is full.
    (void)notifier_.tryPost(TimelineNotification::onRefresh());
}

bool TimelineContainer::isItemOnGrid(TimelineItem* item)
{
    return item != nullptr && grid_->isItemOnGrid(*item);
}

void TimelineContainer::itemCreated(TimelineItem* item)
{
    grid_->applyRatio(*item);
}

void TimelineContainer::snapItemToBeat(TimelineItem* item)
{
    grid_->snapItemToBeat(*item);
}

void TimelineContainer::resetItemTempo(TimelineItem* item)
{
    grid_->resetItemTempo(*item);
}

} // namespace engine::timeline
