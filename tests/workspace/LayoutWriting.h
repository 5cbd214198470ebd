#pragma once

// Writes layout files with items into the per-user layouts folder, for the layout tests and the layout demo.

#include "app/AppLocations.h"
#include "workspace/GearType.h"
#include "workspace/Layout.h"
#include "workspace/LayoutFile.h"
#include "workspace/LayoutItem.h"

#include <QDir>
#include <QFile>
#include <QRectF>

namespace kestro::test
{

struct ItemSpec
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
inline QString writeLayoutWithItems(const QString& fileName, const QList<ItemSpec>& specs,
                                    const QString& name = QStringLiteral("Set"))
{
    Layout layout;
    layout.setName(name);
    int z = 0;
    for (const ItemSpec& spec : specs) {
        auto* item = new LayoutItem(); // the layout owns it
        item->setGearType(spec.type);
        item->setTypeIndex(spec.typeIndex);
        item->setX(spec.fractions.x());
        item->setY(spec.fractions.y());
        item->setWidth(spec.fractions.width());
        item->setHeight(spec.fractions.height());
        item->setMaximized(spec.maximized);
        item->setOutput(spec.output);
        item->setColor(spec.color.isEmpty() ? QColor() : QColor(spec.color));
        item->setZ(z++);
        layout.addItem(item);
    }
    const QString folder = app::dataLocation() + QStringLiteral("/layouts/");
    QDir().mkpath(folder);
    QFile file(folder + fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(layoutToBytes(layout)) < 0)
        return QString();
    return layout.id().toString();
}

} // namespace kestro::test
