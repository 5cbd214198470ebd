#pragma once

#include <QColor>
#include <QImage>
#include <QPixmap>

#include <cstdint>

namespace sw::tools
{

// A colour of four bytes (red, green, blue, alpha) used to tint the skin's grey template images. The tint is not a
// multiplication: a template's grey level picks a shade of the colour, from opaque black (0) through the colour
// itself (128) to nearly white (255), and the template's alpha passes through.
//
// A plain value; any thread that owns the images it is given (the GUI thread, or a render thread for its own images).
class IxoColor
{
  public:
    IxoColor() = default;
    IxoColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);
    // The colour's four 8-bit channels (an invalid QColor gives what QColor reports for it: opaque black).
    explicit IxoColor(const QColor& color);
    virtual ~IxoColor() = default;
    IxoColor(const IxoColor&) = default;
    IxoColor& operator=(const IxoColor&) = default;

    std::uint8_t& red() { return red_; }
    std::uint8_t& green() { return green_; }
    std::uint8_t& blue() { return blue_; }
    std::uint8_t& alpha() { return alpha_; }

    // from at t <= 0, to at t >= 1; between, each component is to * t (single precision) plus from * (1 - t)
    // (double precision), truncated toward zero, its low 8 bits kept. Does not read this colour.
    [[nodiscard]] static QColor blend(const QColor& from, const QColor& to, float t);

    // The shade of level v: opaque black at 0, this colour (its alpha included) at 128, nearly white at 255;
    // transparent black for a level outside 0..255.
    [[nodiscard]] QColor shade(int v) const;

    // The template tinted: each pixel becomes the shade of its grey level (its red component) with the pixel's own
    // alpha. The result has the template's size; an image result is ARGB32 premultiplied.
    [[nodiscard]] QImage colorizeImage(const QImage& templateImage) const;
    [[nodiscard]] QPixmap colorizePixmap(const QPixmap& templateImage) const;

  private:
    std::uint8_t red_ = 0;
    std::uint8_t green_ = 0;
    std::uint8_t blue_ = 0;
    std::uint8_t alpha_ = 0;
};

} // namespace sw::tools
