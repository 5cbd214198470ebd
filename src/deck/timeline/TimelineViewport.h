#pragma once

#include <atomic>
#include <cstdint>

namespace sw::application
{

// Which part of a deck's timeline the timeline view shows, and how: the frame range across the view (start and
// length in sample frames at 44,100 Hz), the view's pixel size, the clip rows in view, following of the play
// position, and the display values the painters read (pitch, tempo, loop).
//
// A plain record copied whole (the repaint count included). The Timeline item owns the live viewport; the controller
// keeps its stored views as further viewports; painters and the overview strip read copies.
//
// Threads: every field but `changeCount` belongs to the GUI thread. markChanged() and takeChange() are atomic and may
// be called from any thread (a repaint request from a notification thread).
//
// Values that must not be negative (length, width, height, rows visible, first row, tempo, loop points) are not
// rejected: a negative value is stored as given and only reported to the disabled debug level.
class TimelineViewport
{
  public:
    // Height of the caption strip at the top of each row that the within-row value of pointerToTimeline skips.
    static constexpr double kRowCaptionPixels = 21.0;
    static constexpr int kMaxChangeCount = 4;

    TimelineViewport() = default;
    TimelineViewport(double start, double length, double width, double height, bool editMode, double anchor,
                     int64_t playPosition, bool collapsedRows, int changeCount, double rowsVisible, double firstRow);
    TimelineViewport(const TimelineViewport& other);
    TimelineViewport& operator=(const TimelineViewport& other);

    [[nodiscard]] double start() const { return start_; }
    [[nodiscard]] double length() const { return length_; }
    [[nodiscard]] double width() const { return width_; }
    [[nodiscard]] double height() const { return height_; }
    [[nodiscard]] int64_t playPosition() const { return playPosition_; }
    [[nodiscard]] double anchor() const { return anchor_; }
    [[nodiscard]] bool editMode() const { return editMode_; }
    [[nodiscard]] bool collapsedRows() const { return collapsedRows_; }
    [[nodiscard]] int changeCount() const { return changeCount_.load(); }
    [[nodiscard]] double rowsVisible() const { return rowsVisible_; }
    [[nodiscard]] double firstRow() const { return firstRow_; }
    [[nodiscard]] double pitch() const { return pitch_; }
    [[nodiscard]] double tempo() const { return tempo_; }
    [[nodiscard]] bool looping() const { return looping_; }
    [[nodiscard]] int64_t loopStart() const { return loopStart_; }
    [[nodiscard]] int64_t loopEnd() const { return loopEnd_; }
    [[nodiscard]] double lowerBound() const { return lowerBound_; }
    [[nodiscard]] double upperBound() const { return upperBound_; }

    // Frames per pixel; 0 while the width is 0.
    [[nodiscard]] double zoom() const { return width_ != 0.0 ? length_ / width_ : 0.0; }
    // The height of one row, truncated to whole pixels (0 while no row is visible).
    [[nodiscard]] int rowHeight() const;

    // Stores the start, then keeps it inside the bounds.
    void setStart(double start);
    // Changes the length keeping the timeline position under the anchor column in place, then applies the bounds.
    void setLength(double length);
    void setWidth(double width);
    void setHeight(double height);
    void setAnchor(double anchor);
    void setRowsVisible(double rows);
    void setFirstRow(double row);
    void setPitch(double pitch);
    void setTempo(double tempo);
    void setCollapsedRows(bool collapsed);
    void setEditMode(bool editMode) { editMode_ = editMode; }
    void setLoop(bool looping, int64_t loopStart, int64_t loopEnd);
    // Stores the position; in the follow view with `follow` set the start moves so that it sits at the anchor column.
    // The bounds are not applied.
    void setPlayPosition(int64_t position, bool follow);
    // Both 0: unbounded. Otherwise the start stays at or above `lower` and the end (start + length) at or below
    // `upper`.
    void setBounds(double lower, double upper);
    // Raises the start to the lower bound, then shortens the length so that the view ends at the upper bound (never
    // below 0: a start above the upper bound leaves an empty view).
    void applyBounds();

    // Repaint countdown: a writer adds one after a change; the renderer takes one per frame.
    int markChanged() { return changeCount_.fetch_add(1) + 1; }
    int takeChange() { return changeCount_.fetch_sub(1) - 1; }
    void capChangeCount() { changeCount_.store(kMaxChangeCount); }

    // Rows touching the view: ceil(firstRow + rowsVisible) - floor(firstRow).
    [[nodiscard]] int visibleRowSpan() const;
    // Whether the row (row 0 while rows are collapsed) touches the view.
    [[nodiscard]] bool isRowVisible(double row) const;

    // Pixel column of a timeline position (0 while the zoom is 0).
    [[nodiscard]] double columnOf(double position) const;
    // The timeline position under pixel (x, y), truncated toward zero, and the row value under y: the row index with,
    // when `withinRow` is set, the height inside the row below the caption strip as a fraction 0..1 (0 for rows of
    // no more than the caption's height).
    struct PointerPosition
    {
        int64_t position = 0;
        float row = 0.0f;
    };
    [[nodiscard]] PointerPosition pointerToTimeline(double x, double y, bool withinRow) const;
    // The rectangle of a clip: left, top, right, bottom in item pixels.
    struct Rect
    {
        double left = 0.0, top = 0.0, right = 0.0, bottom = 0.0;
    };
    [[nodiscard]] Rect clipRect(int64_t timelineStart, int64_t timelineLength, int row) const;

  private:
    void check() const;

    double start_ = 0.0;
    double length_ = 0.0;
    double width_ = 0.0;
    double height_ = 0.0;
    int64_t playPosition_ = 0;
    double anchor_ = 150.0;
    bool editMode_ = false;
    bool collapsedRows_ = false;
    std::atomic<int> changeCount_{0};
    double rowsVisible_ = 1.0;
    double firstRow_ = 0.0;
    double pitch_ = 0.0;
    double tempo_ = 123.45;
    bool looping_ = false;
    int64_t loopStart_ = 0;
    int64_t loopEnd_ = 0;
    double lowerBound_ = 0.0;
    double upperBound_ = 0.0;
};

} // namespace sw::application
