/*
 * Makes the workspace's C++ classes known to QML under one module name, so that components
 * importing it can name them; the anonymous type gets no name but can still be used through
 * properties that return it.
 */
#include "workspace/WorkspaceQmlTypes.h"

#include "workspace/BufferSizeParameters.h"
#include "workspace/ContextMenu.h"
#include "workspace/Gear.h"
#include "workspace/KavelWindow.h"
#include "workspace/OutputDeviceSettingsTableModel.h"
#include "workspace/OutputExternalListModel.h"
#include "workspace/OutputInternalListModel.h"

#include <QtQml/qqml.h>

namespace workspace
{

void registerQmlTypes()
{
    // QML may still use this name, for example as a property type; an attempt to create one fails
    // with the message.
    qmlRegisterUncreatableType<Gear>("IXO", 1, 0, "Gear", QStringLiteral("Gear cannot be created from QML"));
    qmlRegisterType<OutputExternalListModel>("IXO", 1, 0, "OutputExternalListModel");
    qmlRegisterType<OutputInternalListModel>("IXO", 1, 0, "OutputInternalListModel");
    qmlRegisterType<OutputDeviceSettingsTableModel>("IXO", 1, 0, "OutputDeviceSettingsTableModel");
    // Handed out by the settings model only.
    qmlRegisterAnonymousType<BufferSizeParameters>("IXO", 1);
    qmlRegisterUncreatableType<KavelWindow>("IXO", 1, 0, "KavelWindow",
                                            QStringLiteral("Windows are made by the window manager"));
    qmlRegisterUncreatableType<ContextMenu>("IXO", 1, 0, "ContextMenu",
                                            QStringLiteral("Menus are made by the windows and the window manager"));
}

} // namespace workspace
