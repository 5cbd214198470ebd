#pragma once

#include "controls/KestroPixmap.h"

#include <QPixmap>

namespace sw::application
{

// The QPixmap back end of the drawing surfaces (type 1). Each operation opens a painter on the pixmap for the call and
// ends it before returning. GUI thread.
class KestroQPixmap : public KestroPixmap
{
  public:
    // With a path: the image file (0 x 0 when it cannot be read). Without: a transparent surface of width x height.
    KestroQPixmap(const String& path, int width, int height);

    [[nodiscard]] const QPixmap& pixmap() const { return pixmap_; }
    [[nodiscard]] const String& path() const { return path_; }

    void drawPixmap(const KestroPixmap* source, const QRectF& sourceRect, const QRectF& targetRect) override;
    void drawPixmap(const KestroPixmap* source, const QRect& sourceRect, const QRect& targetRect) override;
    void drawImage(const QImage& image, const QRect& sourceRect, const QRect& targetRect) override;
    void drawLines(const QPoint& offset, const QPen& pen, const std::vector<QLine>& lines, int count) override;
    void fill(const QColor& color) override;
    void drawText(const QRectF& rect, const QFont& font, const QColor& color, const String& text) override;
    // The grey level is read from the unpremultiplied pixel, so a half-transparent pixel gets the same shade as an
    // opaque one of its grey; one 256-entry table of shades per call.
    void colorize(const tools::IxoColor& color) override;

  private:
    KestroQPixmap(QPixmap pixmap, const String& path);

    QPixmap pixmap_;
    String path_;
};

} // namespace sw::application
