#pragma once

#include <QPixmap>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

// The image provider "geariconprovider": answers "image://geariconprovider/<icon name>_<colour>" (such as
// "player_#0d9aac") with the gear icon template ":/data/materials/textures/skin/icon_<icon name>.png" tinted in the
// colour. An id without "_" gives a null pixmap; the requested size is ignored (the icon keeps its file's size).
//
// Owned by the QML engine; keeps no state, so requests may come from any thread.
class GearIconProvider : public QQuickImageProvider
{
  public:
    GearIconProvider();

    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};
