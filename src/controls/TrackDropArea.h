#pragma once

#include <QList>
#include <QQuickItem>
#include <QString>
#include <QVariant>

// The drop target for tracks dragged in from the desktop's file manager (QML type "TrackDropArea", IXO 1.0). It takes
// every drag that enters or moves over it; a drop reports the dragged URLs, in order and as they came (the receiver
// decides which it can load), with the drag's text as the title, or "Untitled" when it carries none. A drop without
// data is taken and ignored. Draws nothing. GUI thread only.
class TrackDropArea : public QQuickItem
{
    Q_OBJECT

  public:
    explicit TrackDropArea(QQuickItem* parent = nullptr);

  signals:
    // `tracks`: one QUrl per dragged URL.
    void tracksDropped(QList<QVariant> tracks, QString title);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
};
