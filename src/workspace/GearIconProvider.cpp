/*
 * Turns an icon id into a tinted pixmap: splits off the name and the colour, loads the template
 * from the resources and recolours it.
 */
#include "workspace/GearIconProvider.h"

#include "skin/IxoColor.h"

#include <QColor>
#include <QImage>
#include <QStringList>

GearIconProvider::GearIconProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
{}

QPixmap GearIconProvider::requestPixmap(const QString& id, QSize* size, const QSize& /*requestedSize*/)
{
    const QStringList parts = id.split(QLatin1Char('_'));
    // Just the first two pieces count, so an icon name must not contain an underscore itself.
    if (parts.size() < 2)
        return QPixmap();
    const QString& name = parts.at(0);
    const QColor colour(parts.at(1));
    const QPixmap icon = QPixmap::fromImage(
        QImage(QStringLiteral(":/data/materials/textures/skin/icon_") + name + QStringLiteral(".png")));
    const QPixmap result =
        sw::tools::IxoColor(colour.red(), colour.green(), colour.blue(), colour.alpha()).colorizePixmap(icon);
    if (size != nullptr)
        *size = result.size();
    return result;
}
