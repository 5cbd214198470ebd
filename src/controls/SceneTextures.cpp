#include "controls/SceneTextures.h"

#include <QQuickWindow>

namespace sw::application
{

void showImage(QQuickWindow& window, QSGImageNode& node, std::unique_ptr<QSGTexture>& owner, const QImage& image)
{
    // A node must always hold a texture: an image that could not be made shows as one transparent pixel.
    QImage shown = image;
    if (shown.isNull()) {
        shown = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
    }
    std::unique_ptr<QSGTexture> texture(window.createTextureFromImage(shown));
    node.setOwnsTexture(false);
    node.setTexture(texture.get());
    node.setSourceRect(QRectF(shown.rect()));
    owner = std::move(texture);
}

} // namespace sw::application
