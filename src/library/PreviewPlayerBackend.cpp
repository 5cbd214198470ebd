/*
 * Holds the preview player's values for QML and signals their changes; the volume and position
 * setters stay silent on an equal value, which ends the echo between two-way bindings, while the
 * other setters notify on each call.
 */
#include "library/PreviewPlayerBackend.h"

#include <QDateTime>
#include <QDebug>

namespace sw::application
{

PreviewPlayerBackend::PreviewPlayerBackend(QObject* parent)
    : QObject(parent)
{
    // The keys exist from the start, so a binding finds an empty text or 0 before a track is set.
    for (const char* key : {"artist", "track", "type", "path"})
        trackInfo_.insert(QString::fromLatin1(key), QString());
    for (const char* key : {"bpm", "played", "rating"})
        trackInfo_.insert(QString::fromLatin1(key), 0);
}

void PreviewPlayerBackend::setVolume(double volume)
{
    if (volume == volume_)
        return;
    volume_ = volume;
    emit volumeChanged();
}

void PreviewPlayerBackend::setPosition(double position)
{
    if (position == position_)
        return;
    position_ = position;
    emit positionChanged();
}

void PreviewPlayerBackend::setTrackInfo(const QVariantMap& trackInfo)
{
    trackInfo_ = trackInfo;
    emit trackInfoChanged();
}

void PreviewPlayerBackend::setWaveform(const QString& waveform)
{
    qDebug() << "setting waveform";
    // "3" set at second 1700000000 becomes "3/1700000000".
    waveform_ = waveform + QLatin1Char('/') + QString::number(QDateTime::currentSecsSinceEpoch());
    emit waveformChanged();
}

} // namespace sw::application
