#pragma once

#include <QQuickImageProvider>

namespace sw::application
{

// The QML image provider "coverimages": the id is a track's path (a "/" is put in front when it has none) and the
// image is the first picture of the file's ID3v2 tag. Null for an empty id, a missing file, a file without such a
// tag or picture (every file but MP3) and data that is no image. The requested size is not applied.
//
// Holds no state: it runs on the engine's image thread.
class CoverArtImageProvider : public QQuickImageProvider
{
  public:
    CoverArtImageProvider();
    ~CoverArtImageProvider() override;

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // The cover of the file at `path` (as requestImage finds it), on any thread.
    [[nodiscard]] static QImage coverOf(const QString& path);
};

} // namespace sw::application
