/*
 * Adjusts a requested window rectangle so that its moving edges line up with nearby windows and it
 * stays within the scene. snapWindowRect truncates the start and the request to whole pixels,
 * classifies the change and hands it to a Snapper that lives for one call. The Snapper starts from
 * the request and goes through the other windows in list order, writing snapped edges into one
 * shared result and pulling it back inside after each window. The snap tests read the request and
 * the window's current geometry, not that result, so an earlier snap cannot shift a later test.
 */
#include "workspace/WindowSnapping.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace workspace
{

namespace
{

// Bits tested in SnapRequest::edges on the move path. A set bit turns off aligning the right or
// bottom side with another window's far side and, while other windows exist, holding it at the
// scene's end.
constexpr int kLeftEdge = 16;
constexpr int kTopEdge = 4;

enum class SnapCase
{
    None,
    Move,
    ResizeLeftTop,
    ResizeRightBottom,
};

// Casts toward zero, position and size apart: a box at 10.6 with width 20.6 becomes 10 and 20, so
// its right side is 30, not 31.
QRect truncated(const QRectF& rect)
{
    return QRect(static_cast<int>(rect.x()), static_cast<int>(rect.y()), static_cast<int>(rect.width()),
                 static_cast<int>(rect.height()));
}

// The first match decides: when x moves with its width kept while y and height both change, the
// answer is Move.
SnapCase snapCase(const QRect& s, const QRect& p)
{
    if ((p.x() != s.x() && p.width() == s.width()) || (p.y() != s.y() && p.height() == s.height()))
        return SnapCase::Move;
    if ((p.x() != s.x() && p.width() != s.width()) || (p.y() != s.y() && p.height() != s.height()))
        return SnapCase::ResizeLeftTop;
    // x and y are both unchanged here, since a changed one has matched a test above, so this holds
    // when either size differs.
    if ((p.x() == s.x() && p.width() != s.width()) || (p.y() == s.y() && p.height() != s.height()))
        return SnapCase::ResizeRightBottom;
    return SnapCase::None;
}

// The edges of the result; width and height are those of the request.
struct Edges
{
    int left;
    int top;
    int right;
    int bottom;
};

class Snapper
{
  public:
    Snapper(const SnapRequest& request, const QRect& p)
        : p_(p)
        , distance_(request.snapDistance)
        , top_(request.topStrip)
        , sceneWidth_(request.scene.width())
        , sceneHeight_(request.scene.height())
        , edges_(request.edges)
        , cx_(static_cast<int>(request.position.x()))
        , cy_(static_cast<int>(request.position.y()))
        , cw_(request.size.width())
        , ch_(request.size.height())
        , result_{p.x(), p.y(), p.x() + p.width(), p.y() + p.height()}
    {}

    QRect run(SnapCase which, const QList<QRectF>& others)
    {
        for (const QRectF& otherRect : others) {
            const QRect o = truncated(otherRect);
            const Overlap overlap = windowOverlap(p_, o, QSize(sceneWidth_, sceneHeight_));
            // The overlap on the other axis decides whether edges are compared: height for the x
            // edges, width for the y edges. With distance 10, a gap of 9 (overlap -9) passes and a
            // gap of 10 does not.
            const bool testX = overlap.height > -distance_;
            const bool testY = overlap.width > -distance_;
            if (which == SnapCase::Move) {
                moveTo(o, testX, testY);
                keepMovedInside();
            } else if (which == SnapCase::ResizeLeftTop) {
                resizeLeftTopTo(o, testX, testY);
                keepLeftTopInside();
            } else {
                resizeRightBottomTo(o, testX, testY);
                keepRightBottomInside();
            }
        }
        if (others.isEmpty())
            keepInsideAlone(which);
        return QRect(result_.left, result_.top, result_.right - result_.left, result_.bottom - result_.top);
    }

  private:
    // The absolute difference in single precision, as the window placement has always measured it.
    [[nodiscard]] bool near(int a, int b) const
    {
        return std::fabs(static_cast<float>(a) - static_cast<float>(b)) < static_cast<float>(distance_);
    }
    // A moving edge keeps to where the window is until the request leaves it by more than the snap distance.
    [[nodiscard]] int referenceX() const { return std::abs(p_.x() - cx_) > distance_ ? p_.x() : cx_; }
    // For a window at 100 and distance 10, requests from 90 to 110 are measured from 100, so an
    // edge at 100 holds it; a request for 111 is measured from 111, is 11 away and gets free.
    [[nodiscard]] int referenceY() const { return std::abs(p_.y() - cy_) > distance_ ? p_.y() : cy_; }

    void setLeftKeepingWidth(int left)
    {
        result_.left = left;
        result_.right = left + p_.width();
    }
    void setTopKeepingHeight(int top)
    {
        result_.top = top;
        result_.bottom = top + p_.height();
    }

    void moveTo(const QRect& o, bool testX, bool testY)
    {
        if (testX) {
            const int rx = referenceX();
            // The first near candidate wins: left to left, left to right, right to left, right to
            // right. The right side is measured with the content width cw_, while the result keeps
            // the requested width.
            if (near(rx, o.x()))
                setLeftKeepingWidth(o.x());
            else if (near(rx, o.x() + o.width()))
                setLeftKeepingWidth(o.x() + o.width());
            else if (near(rx + cw_, o.x()))
                setLeftKeepingWidth(o.x() - cw_);
            else if ((edges_ & kLeftEdge) == 0 && near(rx + cw_, o.x() + o.width()))
                setLeftKeepingWidth(o.x() + o.width() - cw_);
        }
        if (testY) {
            const int ry = referenceY();
            if (near(ry, o.y()))
                setTopKeepingHeight(o.y());
            else if (near(ry, o.y() + o.height()))
                setTopKeepingHeight(o.y() + o.height());
            else if (near(ry + ch_, o.y()))
                setTopKeepingHeight(o.y() - ch_);
            else if ((edges_ & kTopEdge) == 0 && near(ry + ch_, o.y() + o.height()))
                setTopKeepingHeight(o.y() + o.height() - ch_);
        }
    }

    void keepMovedInside()
    {
        if (result_.left < 0)
            setLeftKeepingWidth(0);
        if ((edges_ & kLeftEdge) == 0 && result_.right > sceneWidth_)
            setLeftKeepingWidth(sceneWidth_ - p_.width());
        if ((edges_ & kTopEdge) == 0 && result_.bottom > sceneHeight_)
            setTopKeepingHeight(sceneHeight_ - p_.height());
        // Comes last, so the strip wins over the scene's bottom: a height of 590 in a scene of 600
        // is first put at top 10, then at 30 below a strip of 30.
        if (result_.top < top_)
            setTopKeepingHeight(top_);
    }

    void resizeLeftTopTo(const QRect& o, bool testX, bool testY)
    {
        if (testX) {
            const int rx = referenceX();
            if (near(rx, o.x()))
                result_.left = o.x();
            else if (near(rx, o.x() + o.width()))
                result_.left = o.x() + o.width();
        }
        // Vertically the bottom is a candidate too, tried when neither edge is near the top;
        // horizontally the left side alone moves.
        if (testY) {
            const int ry = referenceY();
            if (near(ry, o.y()))
                result_.top = o.y();
            else if (near(ry, o.y() + o.height()))
                result_.top = o.y() + o.height();
            else if (near(ry + ch_, o.y()))
                result_.bottom = o.y();
            else if (near(ry + ch_, o.y() + o.height()))
                result_.bottom = o.y() + o.height();
        }
    }

    // Limits one side and leaves the opposite one, so the rectangle shrinks instead of shifting:
    // left -5 and right 200 become 0 and 200.
    void keepLeftTopInside()
    {
        result_.left = std::max(result_.left, 0);
        result_.top = std::max(result_.top, top_);
    }

    void resizeRightBottomTo(const QRect& o, bool testX, bool testY)
    {
        const bool widthNear = std::abs(p_.width() - cw_) <= distance_;
        const bool heightNear = std::abs(p_.height() - ch_) <= distance_;
        int referenceRight = 0;
        int referenceBottom = 0;
        // With both sizes close to the current ones, the sides are measured where the window now
        // ends, which holds it to an edge it sits on: position 100 and width 200 give 300 even for
        // a requested width of 208.
        if (widthNear && heightNear) {
            referenceRight = cx_ + cw_;
            referenceBottom = cy_ + ch_;
        } else {
            referenceRight = (widthNear ? cx_ : p_.x()) + p_.width();
            referenceBottom = (heightNear ? cy_ : p_.y()) + p_.height();
        }
        if (testX) {
            if (near(referenceRight, o.x()))
                result_.right = o.x();
            else if (near(referenceRight, o.x() + o.width()))
                result_.right = o.x() + o.width();
        }
        if (testY) {
            if (near(referenceBottom, o.y()))
                result_.bottom = o.y();
            else if (near(referenceBottom, o.y() + o.height()))
                result_.bottom = o.y() + o.height();
        }
    }

    void keepRightBottomInside()
    {
        result_.right = std::min(result_.right, sceneWidth_);
        result_.bottom = std::min(result_.bottom, sceneHeight_);
    }

    // Covers the case where run() had no window to loop over and so has limited nothing yet. A
    // move ignores the edge bits here.
    void keepInsideAlone(SnapCase which)
    {
        if (which == SnapCase::Move) {
            if (result_.right > sceneWidth_)
                setLeftKeepingWidth(sceneWidth_ - p_.width());
            if (result_.bottom > sceneHeight_)
                setTopKeepingHeight(sceneHeight_ - p_.height());
            if (result_.left < 0)
                setLeftKeepingWidth(0);
            if (result_.top < top_)
                setTopKeepingHeight(top_);
        } else if (which == SnapCase::ResizeLeftTop) {
            keepLeftTopInside();
        } else {
            keepRightBottomInside();
        }
    }

    QRect p_;
    int distance_;
    int top_;
    int sceneWidth_;
    int sceneHeight_;
    int edges_;
    int cx_;
    int cy_;
    int cw_;
    int ch_;
    Edges result_;
};

} // namespace

Overlap windowOverlap(const QRect& requested, const QRect& other, const QSize& scene)
{
    // Right and bottom are x + width and y + height, because QRect::right() is one less. Spans 0
    // to 100 and 105 to 155 give 100 - 105 = -5, a gap of 5.
    const int right = std::min({scene.width(), requested.x() + requested.width(), other.x() + other.width()});
    const int left = std::max({0, requested.x(), other.x()});
    const int bottom = std::min({scene.height(), requested.y() + requested.height(), other.y() + other.height()});
    const int top = std::max({0, requested.y(), other.y()});
    return Overlap{right - left, bottom - top};
}

QRectF snapWindowRect(const SnapRequest& request)
{
    // A scene without an area would make the limits push the window to zero or beyond, so it is
    // turned away first.
    if (request.suppressed || request.scene.width() <= 0 || request.scene.height() <= 0)
        return request.requested;
    const QRect p = truncated(request.requested);
    const SnapCase which = snapCase(truncated(request.start), p);
    if (which == SnapCase::None)
        return request.requested;
    return QRectF(Snapper(request, p).run(which, request.others));
}

} // namespace workspace
