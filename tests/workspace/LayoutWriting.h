#pragma once

// Writes layout files with items into the per-user layouts folder, for the layout tests and the layout demo.

#include "os/file/AppLocations.h"
#include "workspace/GearType.h"
#include "workspace/Layout.h"
#include "workspace/LayoutFile.h"
#include "workspace/LayoutItem.h"

#include <QDir>
#include <QFile>
#include <QRectF>

namespace kestro::test
{

struct PlannedItem
{
    GearType type;
    int typeIndex;
    QRectF fractions;
    bool maximized = false;
    QString output;
    QString color; // empty: the file holds an invalid colour's name
};

// Writes `fileName` in the layouts folder: a layout named `name` whose items keep the given order (z 0, 1, 2...).
// Returns the layout's id, or an empty text when the file could not be written.
inline QString writeLayoutWithItems(const QString& fileName, const QList<PlannedItem>& items,
                                    const QString& name = QStringLiteral("Set"))
{
    Layout layout;
    layout.setName(name);
    int z = 0;
    for (const PlannedItem& planned : items) {
        auto* item = new LayoutItem(); // the layout owns it
        item->setGearType(planned.type);
        item->setTypeIndex(planned.typeIndex);
        item->setX(planned.fractions.x());
        item->setY(planned.fractions.y());
        item->setWidth(planned.fractions.width());
        item->setHeight(planned.fractions.height());
        item->setMaximized(planned.maximized);
        item->setOutput(planned.output);
        item->setColor(planned.color.isEmpty() ? QColor() : QColor(planned.color));
        item->setZ(z++);
        layout.addItem(item);
    }
    const QString folder = os::file::dataLocation() + QStringLiteral("/layouts/");
    QDir().mkpath(folder);
    QFile file(folder + fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(layoutToBytes(layout)) < 0)
        return QString();
    return layout.id().toString();
}

} // namespace kestro::test
