#include "deck/DeckQmlTypes.h"

#include "deck/PlayerGear.h"
#include "workspace/GearFactory.h"

#include <QMetaType>
#include <QtQml>

void registerDeckQmlTypes()
{
    qRegisterMetaType<os::mapping::Actions>("os::mapping::Actions");
    qmlRegisterUncreatableType<PlayerGear>("IXO", 1, 0, "PlayerGear",
                                           QStringLiteral("PlayerGear cannot be created from QML"));
}

void installDeckMakers(GearFactory& factory)
{
    factory.setGearMaker(GEARTYPE_PLAYER, [](int typeIndex, GearFactory* gearFactory, QQmlContext* rootContext) {
        return new PlayerGear(typeIndex, gearFactory, rootContext);
    });
}
