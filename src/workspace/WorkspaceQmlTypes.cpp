#include "workspace/WorkspaceQmlTypes.h"

#include "workspace/Gear.h"

#include <QtQml/qqml.h>

namespace workspace
{

void registerQmlTypes()
{
    qmlRegisterUncreatableType<Gear>("IXO", 1, 0, "Gear", QStringLiteral("Gear cannot be created from QML"));
}

} // namespace workspace
