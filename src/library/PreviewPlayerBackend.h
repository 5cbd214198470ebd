#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace sw::application
{

// The state behind the browser's preview player (the QML type "PreviewPlayerBackend"): the volume and the relative
// position the player shows, the track being previewed (the map the track table reports for a clicked row) and the
// name of its waveform picture ("<browser index>/<seconds since 1970>", served by the "previewwaveform" provider).
//
// Every property notifies when its value changes, so that bindings on the volume and the position follow writes
// made from QML or from the browser window. The cover image is not kept here: the footer shows the track's cover
// through the "coverimages" provider from the map's "art" entry, and coverImage stays empty.
//
// GUI thread only.
class PreviewPlayerBackend : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(double position READ position WRITE setPosition NOTIFY positionChanged)
    Q_PROPERTY(QString coverImage READ coverImage NOTIFY coverImageChanged)
    Q_PROPERTY(QVariantMap trackInfo READ trackInfo WRITE setTrackInfo NOTIFY trackInfoChanged)
    Q_PROPERTY(QString waveform READ waveform WRITE setWaveform NOTIFY waveformChanged)

  public:
    explicit PreviewPlayerBackend(QObject* parent = nullptr);

  signals:
    void volumeChanged();
    void positionChanged();
    // Declared for the skin; the cover image never changes.
    void coverImageChanged();
    void trackInfoChanged();
    void waveformChanged();

  public slots:
    double volume() const { return volume_; }
    void setVolume(double volume);
    double position() const { return position_; }
    void setPosition(double position);
    void setTrackInfo(const QVariantMap& trackInfo);
    // The text, "/" and the current time in whole seconds since 1970 (UTC): a new name each time, so that the
    // picture is asked for again.
    void setWaveform(const QString& waveform);
    QString waveform() const { return waveform_; }
    // Always empty (see the class comment).
    QString coverImage() const { return {}; }
    QVariantMap trackInfo() const { return trackInfo_; }

  private:
    double volume_ = 0.5;
    double position_ = 0.0;
    QVariantMap trackInfo_;
    QString waveform_;
};

} // namespace sw::application
