#pragma once

#include <QQuickImageProvider>

namespace sw::application
{

// The image provider "icons": answers "image://icons/<name>?color=%23rrggbb" with the skin icon <name> (the
// single-colour SVG ":/data/icons/<name>.svg") drawn at the requested size and tinted with the colour, so that an
// icon stays sharp at any size and takes any role colour. The icons are grey templates: grey 128 is where the colour
// shows fully. Without a colour the grey template is returned.
//
// Owned by the QML engine. Requests arrive on the GUI thread, or on the image loader's thread for an asynchronous
// Image; the provider keeps no state.
class IconImageProvider : public QQuickImageProvider
{
  public:
    IconImageProvider();

    // A null image for an unknown or malformed name. The requested size picks the drawing size (a missing width or
    // height keeps the icon's proportions); without one the icon's own size is used. The colour may be given as
    // "#rrggbb", "#aarrggbb", a colour name or percent-encoded ("%23rrggbb"); an invalid colour leaves the template
    // grey. Writes the image's size to `size` (when given).
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The resource path of an icon name, empty when the name has characters other than letters, digits, "_" and "-".
    [[nodiscard]] static QString pathOf(const QString& name);
};

} // namespace sw::application
