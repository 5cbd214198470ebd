/*
 * Tints grey template images through a per-pixel lookup: colorizeImage() reads a pixel's grey
 * level, shade() turns the level into a colour by blending towards black or white, and the
 * template's alpha is put back. The pixmap variant goes through the image variant, so both give
 * the same tint.
 */
#include "skin/IxoColor.h"

#include <QPainter>

namespace sw::tools
{

namespace
{
// Truncates instead of rounding: from 0 to 255 at t = 0.5 gives 127.5, so 127. With components in
// 0..255 and t between 0 and 1 the sum stays in range and the mask changes nothing.
int blendComponent(int from, int to, float t)
{
    const float scaledTo = static_cast<float>(to) * t;
    const double scaledFrom = static_cast<double>(from) * (1.0 - static_cast<double>(t));
    const auto sum = static_cast<long long>(static_cast<double>(scaledTo) + scaledFrom);
    return static_cast<int>(sum & 0xff);
}

// Paints the image over the device (filled with transparency before), replacing its pixels, alpha included.
void replaceWith(QPaintDevice& device, const QImage& image)
{
    QPainter painter(&device);
    // Source mode copies pixels; the default mode would blend them with what the device already
    // holds.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // A width and height of -1 take the whole image.
    painter.drawImage(0, 0, image, 0, 0, -1, -1, Qt::NoOpaqueDetection);
}
} // namespace

IxoColor::IxoColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
    : red_(red)
    , green_(green)
    , blue_(blue)
    , alpha_(alpha)
{}

IxoColor::IxoColor(const QColor& color)
    : IxoColor(static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
               static_cast<std::uint8_t>(color.blue()), static_cast<std::uint8_t>(color.alpha()))
{}

QColor IxoColor::blend(const QColor& from, const QColor& to, float t)
{
    if (t <= 0.0f)
        return from;
    if (t >= 1.0f)
        return to;
    QColor result;
    result.setRgb(blendComponent(from.red(), to.red(), t), blendComponent(from.green(), to.green(), t),
                  blendComponent(from.blue(), to.blue(), t), blendComponent(from.alpha(), to.alpha(), t));
    return result;
}

QColor IxoColor::shade(int v) const
{
    if (v < 0 || v > 255)
        return QColor(0, 0, 0, 0);
    const QColor own(red_, green_, blue_, alpha_);
    // Level 255 gives t = 127 / 128, so a channel of 0 rises to 253, not 255. Below 128, level 64
    // gives t = 0.5 and a channel of 200 falls to 100.
    if (v >= 128)
        return blend(own, QColor(255, 255, 255, 255), static_cast<float>(v - 128) / 128.0f);
    return blend(QColor(0, 0, 0, 255), own, static_cast<float>(v) / 128.0f);
}

QImage IxoColor::colorizeImage(const QImage& templateImage) const
{
    // Read the template unpremultiplied, so that grey level and alpha are the template's own values whatever its
    // format; the tinted pixels are written unpremultiplied too and converted once when painted.
    const QImage source = templateImage.convertToFormat(QImage::Format_ARGB32);
    QImage tinted(source.size(), QImage::Format_ARGB32);
    for (int x = 0; x < source.width(); ++x) {
        for (int y = 0; y < source.height(); ++y) {
            const QRgb pixel = source.pixel(x, y);
            QColor c = shade(qRed(pixel));
            // Overwrites the alpha that shade() computed, so this colour's own alpha has no effect
            // on the tinted image.
            c.setAlpha(qAlpha(pixel));
            tinted.setPixel(x, y, c.rgba());
        }
    }
    QImage result(templateImage.size(), QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    replaceWith(result, tinted);
    return result;
}

QPixmap IxoColor::colorizePixmap(const QPixmap& templateImage) const
{
    const QImage tinted = colorizeImage(templateImage.toImage());
    QPixmap result(templateImage.size());
    // Filling with a transparent colour gives the pixmap an alpha channel, which the copy below
    // needs to keep the template's transparency.
    result.fill(Qt::transparent);
    replaceWith(result, tinted);
    return result;
}

} // namespace sw::tools
