// The timeline controller's beat-grid editing: the grid toolbar, grid markers made, moved, stretched, flagged,
// halved, doubled and deleted, the marker-less grid shifted, and the clip's beat list rebuilt from its markers.
#include "deck/timeline/TimelineController.h"

#include "deck/timeline/ClipView.h"
#include "deck/timeline/TimelineInterfaces.h"
#include "engine/cache/BeatGenerator.h"
#include "engine/cache/CacheItem.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace sw::application
{

using engine::timeline::BeatGridAnchor;
using engine::timeline::TimelineItem;

namespace
{

engine::cache::BeatGenerator* beatList(TimelineItem* item)
{
    return item != nullptr ? dynamic_cast<engine::cache::BeatGenerator*>(item->beatGenerator()) : nullptr;
}

double markerTempo(const BeatGridAnchor& marker)
{
    return 60.0 / (marker.shift / marker.length) / marker.scale;
}

// Changes marker `index` of the clip through one edit of the list; false when there is no such marker.
template <class Change> bool editMarker(TimelineItem* item, int index, Change change)
{
    auto& markers = item->beatGridAnchors();
    std::vector<BeatGridAnchor>& list = markers.beginEdit();
    const bool found = index >= 0 && index < static_cast<int>(list.size());
    if (found)
        change(list[static_cast<size_t>(index)]);
    markers.commit();
    return found;
}

// A whole number of frames once |d| exceeds 1, the rest carried in `fraction`; 0 while |d| stays within 1.
double carryFrames(double d, double& fraction)
{
    double whole = 0.0;
    if (d > 1.0)
        whole = std::floor(d);
    else if (d < -1.0)
        whole = std::ceil(d);
    fraction = d - whole;
    return whole;
}

} // namespace

void TimelineController::markTrackDataModified(TimelineItem* item)
{
    if (item != nullptr && item->getCacheItem() != nullptr)
        item->getCacheItem()->markModified();
}

void TimelineController::showMarkerTempo(TimelineControllerNotificationIf* notifications, TimelineItem* item,
                                         const BeatGridAnchor& marker)
{
    engine::cache::BeatGenerator* beats = beatList(item);
    if (beats == nullptr)
        return;
    const auto tempo = static_cast<float>(markerTempo(marker));
    if (notifications != nullptr)
        notifications->setBpmText(tempo);
    beats->setBpm(tempo);
}

void TimelineController::leaveGridEdit(TimelineItem* item)
{
    item->setViewFlag(kFlagGridEdit, 0);
    size_t clips = 0;
    if (engine::timeline::TimelineContainer* container = container_.load()) {
        DoubleBufferedList<TimelineItem*>::Reader reader(container->items());
        clips = reader.list().size();
    }
    // The edited beats go to the deck: as its only clip's, or through a tempo sync.
    if (clips == 1)
        item->notifyReady();
    else
        item->requestTempoSync(false);
}

// ---- press ----------------------------------------------------------------------------------------------------------

void TimelineController::toolbarPress(TimelineItem* item, int code)
{
    switch (code) {
    case kHitMeasure:
    case kHitClearMarker: {
        // Measure mode and clear-marker mode exclude each other.
        const int flag = code == kHitMeasure ? kFlagMeasureMode : kFlagClearMarkerMode;
        const bool on = item->viewFlag(flag) == 0;
        item->setViewFlag(flag, on ? 1 : 0);
        if (on)
            item->setViewFlag(code == kHitMeasure ? kFlagClearMarkerMode : kFlagMeasureMode, 0);
        break;
    }
    case kHitClearGrid:
        item->setViewFlag(kFlagClearGridPressed, 1);
        if (engine::cache::BeatGenerator* beats = beatList(item)) {
            // Both lists read as empty until the next edit is committed.
            beats->beats().clear();
            item->beatGridAnchors().clear();
            markTrackDataModified(item);
        }
        break;
    case kHitDetect:
        item->setViewFlag(kFlagDetectPressed, 1);
        item->ensureBeatData();
        break;
    case kHitExitGrid:
        item->setViewFlag(kFlagExitGridEditPressed, 1);
        leaveGridEdit(item);
        viewport_->markChanged();
        if (callbacks_ != nullptr)
            callbacks_->requestClipViewRefresh();
        break;
    default:
        break;
    }
}

void TimelineController::gridPress(TimelineItem* item, int code, const ClipHit& hit, double x, double y)
{
    if (hit.markerIndex >= 0 && hit.kind <= ClipHit::kDoubleButton) {
        editMarker(item, hit.markerIndex, [&hit](BeatGridAnchor& marker) {
            switch (hit.kind) {
            case ClipHit::kStartEdge:
                marker.flagA = marker.flagA != 0 ? 0 : 1;
                break;
            case ClipHit::kEndEdge:
                marker.flagB = marker.flagB != 0 ? 0 : 1;
                break;
            case ClipHit::kHalveButton:
                // Halving stops at a step of 2,205 frames (20 beats a second): the beat list stays bounded.
                if (marker.scale * 0.5 * marker.shift >= kMinimumGridStep)
                    marker.scale *= 0.5;
                break;
            default:
                marker.scale *= 2.0;
                break;
            }
        });
        // A halved or doubled tempo is the track's, as a measured or typed one is.
        if (hit.kind == ClipHit::kHalveButton || hit.kind == ClipHit::kDoubleButton) {
            DoubleBufferedVector<BeatGridAnchor>::Reader reader(item->beatGridAnchors());
            if (hit.markerIndex < static_cast<int>(reader.list().size()))
                showMarkerTempo(notifications_, item, reader.list()[static_cast<size_t>(hit.markerIndex)]);
        }
        rebuildBeats(item);
        gridEdited_ = true;
        return;
    }
    if (code != kHitBody)
        return;
    if (item->viewFlag(kFlagMeasureMode) != 0) {
        const double ratio = item->stretchRatio();
        const int64_t pointer = pointerToTimeline(x, y, false).position;
        const auto start = static_cast<int64_t>(static_cast<double>(pointer - item->position()) * ratio);
        auto& markers = item->beatGridAnchors();
        std::vector<BeatGridAnchor>& list = markers.beginEdit();
        bool endingBeforeFlagged = false;
        bool startingAfterFlagged = false;
        for (const BeatGridAnchor& marker : list) {
            if (static_cast<double>(marker.position) + marker.shift < static_cast<double>(start) && marker.flagB != 0)
                endingBeforeFlagged = true;
            if (marker.position > start && marker.flagA != 0)
                startingAfterFlagged = true;
        }
        // The span starts at its shortest, so that a press released without a drag leaves a usable marker.
        list.push_back(BeatGridAnchor{start, kMinimumSpanFrames, kMarkerSampleRate, 1.0,
                                      static_cast<uint8_t>(endingBeforeFlagged ? 0 : 1),
                                      static_cast<uint8_t>(startingAfterFlagged ? 0 : 1), 0, item});
        markers.commit();
        markTrackDataModified(item);
        os::thread::ScopedCriticalSection lock(dragLock_);
        gridDragClip_ = item;
        return;
    }
    if (item->viewFlag(kFlagClearMarkerMode) != 0) {
        if (hit.kind == ClipHit::kInsideSpan && hit.markerIndex >= 0) {
            auto& markers = item->beatGridAnchors();
            std::vector<BeatGridAnchor>& list = markers.beginEdit();
            if (hit.markerIndex < static_cast<int>(list.size()))
                list.erase(list.begin() + hit.markerIndex);
            markers.commit();
            rebuildBeats(item);
        }
        gridEdited_ = true;
        return;
    }
    if (item->viewFlag(kFlagGridEdit) == 0)
        return;
    const bool withMarker = hit.markerIndex >= 0 && (hit.kind == ClipHit::kTempoBox || hit.kind == ClipHit::kBeat ||
                                                     hit.kind == ClipHit::kInsideSpan);
    if (withMarker || (hit.markerIndex < 0 && hit.kind == ClipHit::kBeat)) {
        {
            os::thread::ScopedCriticalSection lock(dragLock_);
            markerDragClip_ = item;
            markerDrag_ = std::make_unique<ClipHit>(hit);
        }
        gridEdited_ = true;
        if (hit.kind == ClipHit::kTempoBox && callbacks_ != nullptr)
            callbacks_->showBpmTextBox(GridMarkerRef{item, hit.markerIndex});
    }
}

// ---- drag -----------------------------------------------------------------------------------------------------------

void TimelineController::spanDrag(int x, int y)
{
    TimelineItem* item = gridDragClip_;
    const int64_t pointer = pointerToTimeline(x, y, false).position;
    const double s = static_cast<double>(pointer - item->position()) * item->stretchRatio();
    BeatGridAnchor changed;
    auto& markers = item->beatGridAnchors();
    std::vector<BeatGridAnchor>& list = markers.beginEdit();
    const bool any = !list.empty();
    if (any) {
        BeatGridAnchor& marker = list.back();
        marker.shift = std::max(kMinimumSpanFrames, s - static_cast<double>(marker.position));
        changed = marker;
    }
    markers.commit();
    if (any)
        showMarkerTempo(notifications_, item, changed);
    viewport_->markChanged();
    if (callbacks_ != nullptr)
        callbacks_->requestRepaint();
}

void TimelineController::markerDragStep(int dx)
{
    TimelineItem* item = markerDragClip_;
    ClipHit& hit = *markerDrag_;
    if (item == nullptr)
        return;
    const double ratio = item->stretchRatio();
    const double zoom = viewport_->zoom();
    // The hit's position is in source terms plus the clip's position times its ratio.
    const auto clipOffset = static_cast<int64_t>(static_cast<double>(item->position()) * ratio);
    if (hit.kind == ClipHit::kBeat) {
        const double d = carryFrames(zoom * dx * ratio + dragFraction_, dragFraction_);
        if (d != 0.0 && hit.markerIndex < 0) {
            // The marker-less grid shifts, wrapping within its first interval.
            engine::cache::BeatGenerator* beats = beatList(item);
            if (beats != nullptr) {
                std::vector<int64_t>& list = beats->beats().beginEdit();
                if (list.size() >= 2) {
                    const int64_t interval = list[1] - list[0];
                    auto shift = static_cast<int64_t>(d);
                    if (interval > 0) {
                        if (shift > interval)
                            shift = shift % interval;
                        else if (shift < -interval)
                            shift = -((-shift) % interval);
                        if (shift <= 0 && list[0] + shift < 0)
                            shift += interval;
                        else if (shift > 0 && list[0] + shift > interval)
                            shift -= interval;
                        for (int64_t& beat : list)
                            beat += shift;
                        const int64_t length = item->sourceLength();
                        if (list.back() > length)
                            list.pop_back();
                        else if (length - list.back() > interval)
                            list.push_back(list.back() + interval);
                    }
                }
                beats->beats().commit();
                markTrackDataModified(item);
            }
        } else if (d != 0.0) {
            const int64_t o = hit.position - clipOffset;
            BeatGridAnchor changed;
            const bool found = editMarker(item, hit.markerIndex, [&](BeatGridAnchor& m) {
                const auto t = static_cast<double>(m.position);
                const double u = m.shift;
                const auto grabbed = static_cast<double>(o);
                if (t < grabbed) {
                    const auto n = static_cast<int64_t>(std::trunc(((grabbed - t) + u / 2.0) / u));
                    if (n != 0) {
                        const double moved = std::max(0.0, grabbed + d);
                        m.shift = std::max(kMinimumSpanFrames, (moved - t) / static_cast<double>(n));
                        hit.position = static_cast<int64_t>(moved) + clipOffset;
                    }
                } else {
                    const auto n = static_cast<int64_t>(std::trunc(((t - grabbed) + u / 2.0) / u));
                    if (n == 0) {
                        const double start = std::max(0.0, t + d);
                        m.shift = std::max(kMinimumSpanFrames, u - d);
                        m.position = static_cast<int64_t>(start);
                        hit.position = m.position + clipOffset;
                    } else {
                        const double moved = grabbed + d;
                        m.shift = std::max(kMinimumSpanFrames, (t - moved) / static_cast<double>(n));
                        hit.position = static_cast<int64_t>(std::max(0.0, moved)) + clipOffset;
                    }
                }
                changed = m;
            });
            if (found)
                showMarkerTempo(notifications_, item, changed);
            markTrackDataModified(item);
        }
    } else if (hit.kind == ClipHit::kInsideSpan) {
        editMarker(item, hit.markerIndex, [&](BeatGridAnchor& m) {
            m.position = std::max<int64_t>(
                0, static_cast<int64_t>(std::trunc(zoom * dx * ratio + static_cast<double>(m.position))));
        });
        markTrackDataModified(item);
    }
    rebuildBeats(item);
    viewport_->markChanged();
    if (callbacks_ != nullptr)
        callbacks_->requestRepaint();
}

// ---- release --------------------------------------------------------------------------------------------------------

void TimelineController::endGridRelease()
{
    TimelineItem* item = nullptr;
    {
        os::thread::ScopedCriticalSection lock(dragLock_);
        item = markerDrag_ != nullptr ? markerDragClip_ : nullptr;
        markerDrag_.reset();
        markerDragClip_ = nullptr;
        gridDragClip_ = nullptr;
    }
    if (item != nullptr)
        rebuildBeats(item);
    gridEdited_ = false;
}

// ---- the beat list --------------------------------------------------------------------------------------------------

namespace
{

// Two intervals of one piece of constant tempo differ by no more than this (frames, or a share of the interval): the
// beats of a grid of any tempo are whole frames.
constexpr int64_t kPieceIntervalFrames = 3;
constexpr double kPieceIntervalShare = 0.0005;

// The pieces of constant tempo of `beats`: each piece's first beat index and its interval (the mean over its run).
// Empty when a run shorter than `minBeats` beats lies between two others (beats that wander, not pieces); a short
// run at either end, and a single odd interval between two pieces (a phase break), belong to their neighbour.
struct Piece
{
    size_t first = 0;
    double interval = 0.0;
};

std::vector<Piece> constantPieces(const std::vector<int64_t>& beats, size_t minBeats)
{
    std::vector<Piece> pieces;
    size_t start = 0; // the first beat of the run
    auto close = [&](size_t end) {
        // beats[start..end] is a run of end - start intervals.
        const size_t intervals = end - start;
        if (intervals + 1 >= minBeats) {
            pieces.push_back({start, static_cast<double>(beats[end] - beats[start]) / static_cast<double>(intervals)});
            return true;
        }
        // A short run: the list's first or last few beats, or the odd interval of a phase break.
        return start == 0 || end + 1 == beats.size() || intervals == 1;
    };
    for (size_t k = 1; k + 1 < beats.size(); ++k) {
        const int64_t run = beats[start + 1] - beats[start];
        const int64_t next = beats[k + 1] - beats[k];
        const auto tolerance = std::max<int64_t>(kPieceIntervalFrames,
                                                 static_cast<int64_t>(kPieceIntervalShare * static_cast<double>(run)));
        if (std::llabs(next - run) <= tolerance)
            continue;
        if (!close(k))
            return {};
        start = k;
    }
    if (beats.size() >= 2 && !close(beats.size() - 1))
        return {};
    return pieces;
}

} // namespace

void TimelineController::markPieces(TimelineItem* item)
{
    engine::cache::BeatGenerator* beats = beatList(item);
    if (beats == nullptr)
        return;
    {
        DoubleBufferedVector<BeatGridAnchor>::Reader markers(item->beatGridAnchors());
        if (!markers.list().empty())
            return;
    }
    std::vector<int64_t> list;
    {
        DoubleBufferedVector<int64_t>::Reader reader(beats->beats());
        list = reader.list();
    }
    const std::vector<Piece> pieces = constantPieces(list, kPieceMarkerBeats);
    if (pieces.empty())
        return;
    std::vector<BeatGridAnchor>& markers = item->beatGridAnchors().beginEdit();
    for (const Piece& piece : pieces) {
        const bool first = markers.empty();
        markers.push_back(BeatGridAnchor{list[piece.first], piece.interval, kMarkerSampleRate, 1.0,
                                         static_cast<uint8_t>(first ? 1 : 0), 1, 0, item});
    }
    item->beatGridAnchors().commit();
}

void TimelineController::rebuildBeats(TimelineItem* item)
{
    engine::cache::BeatGenerator* beats = beatList(item);
    if (beats == nullptr)
        return;
    std::vector<BeatGridAnchor> markers;
    {
        DoubleBufferedVector<BeatGridAnchor>::Reader reader(item->beatGridAnchors());
        markers = reader.list();
    }
    const auto sourceLength = static_cast<double>(item->sourceLength());
    // However far a marker lies or however short its step, one marker adds no more beats than the source holds at
    // the shortest step.
    const double mostBeats = std::max(0.0, sourceLength) / kMinimumGridStep + 2.0;
    auto beatCount = [mostBeats](double count) {
        return static_cast<int64_t>(std::clamp(std::trunc(count), 0.0, mostBeats));
    };
    std::vector<int64_t>& list = beats->beats().beginEdit();
    auto removeRange = [&list](double from, double to) {
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [from, to](int64_t v) {
                                      const auto value = static_cast<double>(v);
                                      return value >= from && value < to;
                                  }),
                   list.end());
    };
    for (const BeatGridAnchor& m : markers) {
        // A marker without a usable step (a span or factor of 0, a value read from a damaged file) adds no beats; a
        // step shorter than the shortest grid step (a typed or damaged tempo) is bounded to it.
        const double markerStep = m.scale * m.shift;
        if (!(markerStep > 0.0) || !std::isfinite(markerStep))
            continue;
        const double step = std::max(markerStep, kMinimumGridStep);
        const auto position = static_cast<double>(m.position);
        if (m.flagA != 0) {
            double before = 0.0;
            for (const BeatGridAnchor& other : markers) {
                const double end = static_cast<double>(other.position) + other.shift;
                if (end < position)
                    before = std::max(before, end);
            }
            removeRange(before + 1.0, position);
            const int64_t count = beatCount((position - before) / step);
            const double first = position - static_cast<double>(count) * step;
            for (int64_t i = 0; i < count; ++i)
                list.push_back(static_cast<int64_t>(std::trunc(first + static_cast<double>(i) * step)));
        }
        if (m.flagB != 0) {
            double next = sourceLength;
            bool found = false;
            for (const BeatGridAnchor& other : markers) {
                const auto start = static_cast<double>(other.position);
                if (start > position + m.shift && (!found || start < next)) {
                    next = start;
                    found = true;
                }
            }
            removeRange(position, next);
            const int64_t count = beatCount((next - (position + step)) / step + 2.0);
            for (int64_t i = 0; i < count; ++i)
                list.push_back(static_cast<int64_t>(std::trunc(position + static_cast<double>(i) * step)));
        }
    }
    // A beat a marker adds where one stands already (the source end, kept by a range that ends before it) is not
    // added twice: rebuilding again and again, as a drag does, leaves the list as long as rebuilding once.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    beats->beats().commit();
    markTrackDataModified(item);
}

} // namespace sw::application
