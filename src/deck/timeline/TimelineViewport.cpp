/*
 * Holds a window of the timeline, its start and length in frames, and maps it to pixels and rows
 * and back. The zoom is derived from length and width instead of being stored, so a change of
 * either one rescales the mappings at once. Setting the start, the length or the bounds ends in
 * applyBounds(), which may raise the start and shorten the length; following the play position
 * moves the start without that step.
 */
#include "deck/timeline/TimelineViewport.h"

#include "os/file/LogFile.h"

#include <algorithm>
#include <cmath>

namespace sw::application
{

// Pitch, tempo, loop and bounds are not parameters and keep their default member values; with both
// bounds 0 the new view is unbounded.
TimelineViewport::TimelineViewport(double start, double length, double width, double height, bool editMode,
                                   double anchor, int64_t playPosition, bool collapsedRows, int changeCount,
                                   double rowsVisible, double firstRow)
    : start_(start)
    , length_(length)
    , width_(width)
    , height_(height)
    , playPosition_(playPosition)
    , anchor_(anchor)
    , editMode_(editMode)
    , collapsedRows_(collapsedRows)
    , changeCount_(changeCount)
    , rowsVisible_(rowsVisible)
    , firstRow_(firstRow)
{
    check();
}

// std::atomic cannot be copied, so the copy begins with the default member values and goes through
// the assignment, which has to name a newly added field or the copy loses it.
TimelineViewport::TimelineViewport(const TimelineViewport& other)
{
    *this = other;
}

TimelineViewport& TimelineViewport::operator=(const TimelineViewport& other)
{
    if (this == &other)
        return *this;
    start_ = other.start_;
    length_ = other.length_;
    width_ = other.width_;
    height_ = other.height_;
    playPosition_ = other.playPosition_;
    anchor_ = other.anchor_;
    editMode_ = other.editMode_;
    collapsedRows_ = other.collapsedRows_;
    changeCount_.store(other.changeCount_.load());
    rowsVisible_ = other.rowsVisible_;
    firstRow_ = other.firstRow_;
    pitch_ = other.pitch_;
    tempo_ = other.tempo_;
    looping_ = other.looping_;
    loopStart_ = other.loopStart_;
    loopEnd_ = other.loopEnd_;
    lowerBound_ = other.lowerBound_;
    upperBound_ = other.upperBound_;
    check();
    return *this;
}

int TimelineViewport::rowHeight() const
{
    // The negated comparison also catches NaN. A height of 400 with 3 rows gives 133.
    if (!(rowsVisible_ > 0.0))
        return 0;
    return static_cast<int>(height_ / rowsVisible_);
}

void TimelineViewport::check() const
{
    if (length_ < 0 || width_ < 0 || height_ < 0 || rowsVisible_ < 0 || firstRow_ < 0 || tempo_ < 0 ||
        loopStart_ < 0 || loopEnd_ < 0)
        debugMessage("TimelineViewport", "whaaat?!?");
}

void TimelineViewport::setStart(double start)
{
    start_ = start;
    check();
    applyBounds();
}

void TimelineViewport::setLength(double length)
{
    const double before = zoom() * anchor_;
    const double anchorPosition = start_ + before;
    check();
    // The share of the view left of the anchor. With start 1000, length 800, width 400 and anchor
    // 100 the anchor is over 1200 and the share is 0.25; a new length of 400 then gives start 1200
    // - 100 = 1100.
    const double fraction = length_ != 0.0 ? before / length_ : (length != 0.0 ? before / length : 0.0);
    length_ = length;
    check();
    start_ = anchorPosition - length_ * fraction;
    check();
    applyBounds();
}

void TimelineViewport::setWidth(double width)
{
    width_ = width;
    check();
}

void TimelineViewport::setHeight(double height)
{
    height_ = height;
    check();
}

void TimelineViewport::setAnchor(double anchor)
{
    anchor_ = anchor;
    check();
}

void TimelineViewport::setRowsVisible(double rows)
{
    rowsVisible_ = rows;
    check();
}

void TimelineViewport::setFirstRow(double row)
{
    firstRow_ = row;
    check();
}

void TimelineViewport::setPitch(double pitch)
{
    pitch_ = pitch;
    check();
}

void TimelineViewport::setTempo(double tempo)
{
    tempo_ = tempo;
    check();
}

void TimelineViewport::setCollapsedRows(bool collapsed)
{
    collapsedRows_ = collapsed;
    check();
}

void TimelineViewport::setLoop(bool looping, int64_t loopStart, int64_t loopEnd)
{
    looping_ = looping;
    loopStart_ = loopStart;
    loopEnd_ = loopEnd;
}

void TimelineViewport::setPlayPosition(int64_t position, bool follow)
{
    playPosition_ = position;
    check();
    // The edit view stays put while playing. With zoom 2 and anchor 150, position 44100 gives
    // start 43800.
    if (!editMode_ && follow)
        start_ = static_cast<double>(position) - zoom() * anchor_;
    check();
}

void TimelineViewport::setBounds(double lower, double upper)
{
    lowerBound_ = lower;
    upperBound_ = upper;
    check();
    applyBounds();
}

void TimelineViewport::applyBounds()
{
    if (lowerBound_ == 0.0 && upperBound_ == 0.0)
        return;
    if (lowerBound_ > start_)
        start_ = lowerBound_;
    // Has to follow the raising of the start, which also moves the end. Shortening the length at a
    // fixed width lowers the zoom as well.
    if (start_ + length_ > upperBound_)
        length_ = std::max(0.0, upperBound_ - start_);
    check();
}

int TimelineViewport::visibleRowSpan() const
{
    // First row 1.5 with 3 rows visible touches rows 1 to 4: ceil(4.5) - floor(1.5) = 4.
    return static_cast<int>(std::ceil(firstRow_ + rowsVisible_) - std::floor(firstRow_));
}

bool TimelineViewport::isRowVisible(double row) const
{
    if (collapsedRows_)
        row = 0.0;
    return std::floor(firstRow_) <= row && row < std::ceil(firstRow_ + rowsVisible_);
}

double TimelineViewport::columnOf(double position) const
{
    const double z = zoom();
    return z != 0.0 ? (position - start_) / z : 0.0;
}

TimelineViewport::PointerPosition TimelineViewport::pointerToTimeline(double x, double y, bool withinRow) const
{
    PointerPosition result;
    result.position = static_cast<int64_t>(start_ + zoom() * x);
    const int rowPixels = rowHeight();
    if (rowPixels <= 0)
        return result;
    // With rows of 100 pixels, first row 1.5 and y 100 the row value is 2.5; within the row that
    // becomes 2 + (50 - 21) / 79, about 2.37. On the caption strip the fraction is clamped to 0.
    const double scrolled = std::trunc(firstRow_ * rowPixels);
    float rowValue = static_cast<float>((scrolled + y) / rowPixels);
    if (withinRow) {
        const float whole = std::trunc(rowValue);
        float fraction = 0.0f;
        if (rowPixels > kRowCaptionPixels)
            fraction = static_cast<float>(((rowValue - whole) * rowPixels - kRowCaptionPixels) /
                                          (rowPixels - kRowCaptionPixels));
        rowValue = whole + std::clamp(fraction, 0.0f, 1.0f);
    }
    result.row = rowValue;
    return result;
}

TimelineViewport::Rect TimelineViewport::clipRect(int64_t timelineStart, int64_t timelineLength, int row) const
{
    const double z = zoom();
    Rect rect;
    if (z == 0.0)
        return rect;
    const int rowPixels = rowHeight();
    // Both edges are floored from absolute positions, so a clip that begins where another ends
    // shares its edge column, without gap or overlap.
    rect.left = std::floor((static_cast<double>(timelineStart) - start_) / z);
    rect.right = std::floor((static_cast<double>(timelineStart + timelineLength) - start_) / z);
    rect.top = (collapsedRows_ ? 0.0 : static_cast<double>(row) * rowPixels) - std::trunc(firstRow_ * rowPixels);
    rect.bottom = rect.top + rowPixels;
    return rect;
}

} // namespace sw::application
