/*
 * Makes the deck known to Qt's type system and to the factories. registerDeckQmlTypes lets QML
 * refer to PlayerGear without creating one, while the installDeckMakers overloads hand over
 * functions that build a new gear or window on each call.
 */
#include "deck/DeckQmlTypes.h"

#include "deck/PlayerGear.h"
#include "deck/PlayerWindow.h"
#include "workspace/GearFactory.h"
#include "workspace/WindowCache.h"

#include <QMetaType>
#include <QtQml>

void registerDeckQmlTypes()
{
    qRegisterMetaType<os::mapping::Actions>("os::mapping::Actions");
    qRegisterMetaType<qint64>("Int64");
    qmlRegisterUncreatableType<PlayerGear>("IXO", 1, 0, "PlayerGear",
                                           QStringLiteral("PlayerGear cannot be created from QML"));
}

void installDeckMakers(GearFactory& factory)
{
    factory.setGearMaker(GEARTYPE_PLAYER, [](int typeIndex, GearFactory* gearFactory, QQmlContext* rootContext) {
        return new PlayerGear(typeIndex, gearFactory, rootContext);
    });
}

void installDeckMakers(GearFactory& factory, WindowCache& windows)
{
    // Sets the gear maker too, so a caller with a window cache needs only this overload.
    installDeckMakers(factory);
    windows.setWindowMaker(GEARTYPE_PLAYER, [](WindowManager* windowManager, const QColor& colour) {
        return new PlayerWindow(windowManager, colour);
    });
}
