#pragma once

#include <QQuickImageProvider>

class GearFactory;

// The QML image provider "previewwaveform": the id "<n>/<anything>" names the browser gear with type index n, and
// the picture is a copy of that gear's preview image (BrowserGear::coverImage). A negative or unreadable number, no
// factory, no such gear: a null image. The requested size is not looked at.
//
// The gears live on the factory's thread: asked from there (a QML Image that is not asynchronous), the provider
// answers; asked from an image-loading thread it cannot look the gear up safely and answers a null image.
class PreviewWaveformImageProvider : public QQuickImageProvider
{
  public:
    // `factory` is borrowed and outlives the provider (the QML engine owns the provider).
    explicit PreviewWaveformImageProvider(GearFactory* factory);

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

  private:
    GearFactory* factory_;
};
