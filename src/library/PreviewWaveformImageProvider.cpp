/*
 * Turns an image id into the preview image of one browser gear, looked up by number in the
 * factory.
 */
#include "library/PreviewWaveformImageProvider.h"

#include "library/BrowserGear.h"
#include "workspace/GearFactory.h"

#include <QDebug>
#include <QThread>

PreviewWaveformImageProvider::PreviewWaveformImageProvider(GearFactory* factory)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , factory_(factory)
{}

QImage PreviewWaveformImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    Q_UNUSED(size);
    Q_UNUSED(requestedSize);
    // For "3/1700000000" this reads 3; the part after the slash plays no role in the lookup.
    const int typeIndex = id.section(QLatin1Char('/'), 0, 0).toInt();
    if (typeIndex < 0 || factory_ == nullptr)
        return {};
    if (QThread::currentThread() != factory_->thread()) {
        qDebug() << "previewwaveform: asked off the gears' thread for" << id;
        return {};
    }
    // The cast gives null for a missing gear and for one of another class, so one check covers
    // both.
    auto* gear = qobject_cast<BrowserGear*>(factory_->findGear(typeIndex, GEARTYPE_BROWSER));
    return gear != nullptr ? gear->coverImage() : QImage();
}
