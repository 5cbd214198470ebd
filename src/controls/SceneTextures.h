#pragma once

#include <QImage>
#include <QSGImageNode>
#include <QSGTexture>

#include <memory>

class QQuickWindow;

namespace sw::application
{

// Shows `image` in `node` through a new texture of `window`, which `owner` keeps; the texture it held before is
// freed once the node no longer shows it. A null image shows as one transparent pixel. The drawn controls keep their
// textures beside their nodes this way, so a texture lives exactly as long as its node shows it. Render side of a
// scene-graph item (updatePaintNode).
void showImage(QQuickWindow& window, QSGImageNode& node, std::unique_ptr<QSGTexture>& owner, const QImage& image);

} // namespace sw::application
