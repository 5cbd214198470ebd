#include "workspace/LayoutItem.h"

#include "app/JsonReader.h"

#include <QVariantList>
#include <QVariantMap>

LayoutItem::LayoutItem() = default;

bool LayoutItem::outputSection(const QString& section) const
{
    QVariantMap routing;
    if (!app::JsonReader::parse(output_, routing))
        return false;
    const auto found = routing.constFind(section);
    if (found == routing.constEnd())
        return false;
    const QVariantList entries = found->toList();
    for (const QVariant& entry : entries) {
        const QVariant selected = entry.toMap()
                                      .value(QStringLiteral("selections"))
                                      .toMap()
                                      .value(QStringLiteral("Master"))
                                      .toMap()
                                      .value(QStringLiteral("selected"));
        if (selected.typeId() == QMetaType::Bool ? selected.toBool() : selected.toString() == QLatin1String("true"))
            return true;
    }
    return false;
}
