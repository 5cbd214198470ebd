#pragma once

#include "base/primitives/String.h"
#include "skin/IxoColor.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLine>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QRectF>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

namespace sw::application
{

// A drawing surface of the drawn items: an image of fixed size into which pieces of other surfaces, images, lines, a
// fill and text are drawn, and which can be tinted.
//
// The back end in use is the QPixmap one (type 1, KestroQPixmap): the drawn items always run in acceleration mode 1,
// in which they paint with the painter the toolkit hands them. The native back ends that types 2 to 4 name are not
// built; create() answers them with a QPixmap surface.
//
// Surfaces are made, drawn and deleted on the GUI thread.
class KestroPixmap
{
  public:
    // Back-end types.
    static constexpr int kTypeQPixmap = 1;
    static constexpr int kTypeDirectDraw = 2;
    static constexpr int kTypeDirect3D = 3;
    static constexpr int kTypeDirect2D = 4;

    virtual ~KestroPixmap() = default;
    KestroPixmap(const KestroPixmap&) = delete;
    KestroPixmap& operator=(const KestroPixmap&) = delete;

    // The acceleration mode the drawn items run in: always 1 (no native surface, surfaces of type 1, drawing with
    // the toolkit's painter).
    [[nodiscard]] static int accelerationMode() { return 1; }

    // A new surface, owned by the caller. With a path, the image file at that path (its format read from the file,
    // resource paths ":/..." included) at the image's own size; a file that cannot be read gives a 0 x 0 surface
    // that draws nothing. Without a path, a transparent surface of width x height (0 x 0 for a size that is not
    // positive). The colour key, its flag and the native device belong to the native back ends and are not used;
    // every type gives a QPixmap surface of type 1.
    [[nodiscard]] static std::unique_ptr<KestroPixmap> create(const String& path, int width, int height,
                                                              const QColor& colorKey, bool useColorKey, int type,
                                                              void* nativeDevice = nullptr);

    [[nodiscard]] int width() const { return width_; }
    [[nodiscard]] int height() const { return height_; }
    [[nodiscard]] int type() const { return type_; }
    // A number the surface takes when it is made and again after every drawing into it, never the same for two
    // surfaces or two states of one: an equal number means the same pixels.
    [[nodiscard]] uint64_t revision() const { return revision_; }

    // Draws the source rectangle of another surface into the target rectangle, scaled when the sizes differ.
    virtual void drawPixmap(const KestroPixmap* source, const QRectF& sourceRect, const QRectF& targetRect) = 0;
    virtual void drawPixmap(const KestroPixmap* source, const QRect& sourceRect, const QRect& targetRect) = 0;
    // Draws the source rectangle of the image into the target rectangle (colours converted as the toolkit does).
    virtual void drawImage(const QImage& image, const QRect& sourceRect, const QRect& targetRect) = 0;
    // Draws the first `count` lines (-1: all of them) with the pen, moved by the offset.
    virtual void drawLines(const QPoint& offset, const QPen& pen, const std::vector<QLine>& lines, int count) = 0;
    // Fills the whole surface with the colour.
    virtual void fill(const QColor& color) = 0;
    // Clears the whole surface to transparent, then draws the text into the rectangle (left-aligned, word wrap).
    virtual void drawText(const QRectF& rect, const QFont& font, const QColor& color, const String& text) = 0;
    // Tints the surface: each pixel becomes the colour's shade of its grey level and keeps its alpha.
    virtual void colorize(const tools::IxoColor& color) = 0;

  protected:
    KestroPixmap(int width, int height, int type)
        : width_(width)
        , height_(height)
        , type_(type)
        , revision_(nextRevision())
    {}
    // A back end calls this after each drawing into the surface.
    void changed() { revision_ = nextRevision(); }

  private:
    [[nodiscard]] static uint64_t nextRevision();

    int width_;
    int height_;
    int type_;
    uint64_t revision_;
};

// Draws the source rectangle of the surface into the target rectangle with the painter (a QPixmap surface). Surfaces
// of the native back ends, an empty rectangle and a null painter draw nothing. The target surface belongs to the
// native back ends and is not used.
void drawKestroPixmap(const KestroPixmap* surface, const QRect& source, const QRect& target,
                      KestroPixmap* targetSurface, QPainter* painter);

// Nine-slice drawing of a surface (see sw::tools::drawBorderPixmap), with one difference: a piece whose target is
// narrower than its source has its source cut on the right to the target's width instead of being squeezed, so a
// target narrower than the surface crops the middle column while a wider one stretches it. Heights always scale.
void drawBorderKestroPixmap(const KestroPixmap* surface, const QRect& inner, const QRect& target, const QRect& clip,
                            KestroPixmap* targetSurface, QPainter* painter);

} // namespace sw::application
