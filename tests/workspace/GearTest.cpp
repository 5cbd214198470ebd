/*
 * Checks a gear on its own, without a window: the identity it presents, the values it stores, what
 * it does without options, and the signal its destructor sends. The last test looks at the gear
 * from QML. Each test builds its own gears, so none depends on another. TestGear notes the routing
 * texts and learn commands it is given, and the tests compare those lists to see what was called
 * and in which order.
 */
#include "GuiApplication.h"
#include "TestGear.h"
#include "workspace/WorkspaceQmlTypes.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace
{

using kestro::test::TestGear;

TEST(GearTest, UuidIsABracedUuidTextOfItsOwn)
{
    TestGear first(GEARTYPE_PLAYER, 0, nullptr);
    TestGear second(GEARTYPE_PLAYER, 0, nullptr);
    // Pins the exact spelling, with braces and lower-case digits. The parse by QUuid below would
    // also take upper case or a text without braces.
    const QRegularExpression braced(
        QStringLiteral("^\\{[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\}$"));
    EXPECT_TRUE(braced.match(first.uuid()).hasMatch()) << first.uuid().toStdString();
    EXPECT_FALSE(QUuid::fromString(first.uuid()).isNull());
    EXPECT_NE(first.uuid(), second.uuid());

    // A layout restores the stored uuid.
    first.setUuid(second.uuid());
    EXPECT_EQ(first.uuid(), second.uuid());
}

TEST(GearTest, IconUrlWithoutWindowIsTheGreyIconOfTheTypeFolder)
{
    // The folder names do not follow the type names: the browser uses "library" and the effects
    // "fx". The dummy type has no folder name, so its path starts right at the underscore.
    const std::pair<GearType, const char*> cases[] = {
        {GEARTYPE_DUMMY, "image://geariconprovider/_#555555"},
        {GEARTYPE_PLAYER, "image://geariconprovider/player_#555555"},
        {GEARTYPE_MIXER, "image://geariconprovider/mixer_#555555"},
        {GEARTYPE_BROWSER, "image://geariconprovider/library_#555555"},
        {GEARTYPE_EFFECTS, "image://geariconprovider/fx_#555555"},
    };
    for (const auto& [type, url] : cases) {
        TestGear gear(type, 0, nullptr);
        EXPECT_EQ(gear.iconUrl().toString(), QString::fromLatin1(url));
    }
}

TEST(GearTest, SettingsGroupNameFollowsTypeAndIndex)
{
    TestGear gear(GEARTYPE_MIXER, 1, nullptr);
    EXPECT_EQ(gear.settingsGroupName(), QStringLiteral("GearTypeMixer_1"));
    // The group name is put together from the current index, so changing the index from 1 to 4
    // moves the gear to another settings group.
    gear.setTypeIndex(4);
    EXPECT_EQ(gear.typeIndex(), 4);
    EXPECT_EQ(gear.settingsGroupName(), QStringLiteral("GearTypeMixer_4"));
}

TEST(GearTest, WheelSettersStoreWithoutWindow)
{
    TestGear gear(GEARTYPE_PLAYER, 0, nullptr);
    ASSERT_EQ(gear.window(), nullptr);
    gear.setWheelResolution(2048);
    gear.setWheelMode(QStringLiteral("WHEELMODE_3F41"));
    gear.setLoopWheelMode(QStringLiteral("WHEELMODE_7F01"));
    // No value is compared for this one; the call just has to get by without a window.
    gear.setTouchInformation(QStringLiteral("touched"));
    EXPECT_EQ(gear.wheelResolution(), 2048);
    EXPECT_EQ(gear.wheelMode(), QStringLiteral("WHEELMODE_3F41"));
    EXPECT_EQ(gear.loopWheelMode(), QStringLiteral("WHEELMODE_7F01"));
}

TEST(GearTest, WithoutOptionsRoutingAndControllersAreEmpty)
{
    struct BaseRoutingGear : TestGear
    {
        using TestGear::TestGear;
        // TestGear records routing texts in its own override. Going straight to the base class
        // makes the test exercise Gear's handling of a text when there are no options to pass it
        // to.
        void setRoutingText(const QString& text) override { Gear::setRoutingText(text); }
    };
    BaseRoutingGear gear(GEARTYPE_PLAYER, 0, nullptr);
    gear.setRoutingText(QStringLiteral("{\"external\":\"ANY\"}"));
    gear.setOutputChannel(0, 0, false, 1);
    EXPECT_EQ(gear.options(), nullptr);
    EXPECT_EQ(gear.routingText(), QString());
    EXPECT_EQ(gear.deviceListModel(), nullptr);
    // The list is not stored either: without options it still reads back empty.
    gear.setSubcomponents({QStringLiteral("a")});
    EXPECT_TRUE(gear.subcomponents().isEmpty());
}

TEST(GearTest, ApplyPendingRoutingTextAppliesItOnceAndEmptiesIt)
{
    for (const QString& text : {QString(), QStringLiteral("{\"external\":\"ANY\"}")}) {
        TestGear gear(GEARTYPE_MIXER, 0, nullptr);
        gear.setPendingRoutingText(text);
        EXPECT_EQ(gear.pendingRoutingText(), text);
        gear.applyPendingRoutingText();
        // An empty text is applied too: it stands for the default routing.
        EXPECT_EQ(gear.routingTexts, QStringList{text});
        EXPECT_TRUE(gear.pendingRoutingText().isEmpty());
        // The second call does apply something, but it is the emptied text. For the ANY text the
        // record is then that text followed by an empty one, not the same text twice.
        gear.applyPendingRoutingText();
        EXPECT_EQ(gear.routingTexts, (QStringList{text, QString()}));
    }
}

TEST(GearTest, DestructorAnnouncesTheGearWhileItsFieldsAreIntact)
{
    auto gear = std::make_unique<TestGear>(GEARTYPE_PLAYER, 3, nullptr);
    gear->setName(QStringLiteral("Player"));
    Gear* const announced = gear.get();
    QStringList seen;
    // The slot reads the name and index during destruction, which works if the signal is sent
    // before the gear's fields are gone. QObject's own destroyed signal would come too late for
    // that.
    QObject::connect(gear.get(), &Gear::aboutToBeDestroyed, [&](Gear* which) {
        EXPECT_EQ(which, announced);
        seen.append(which->name() + QLatin1Char(' ') + QString::number(which->typeIndex()));
    });
    gear.reset();
    EXPECT_EQ(seen, QStringList{QStringLiteral("Player 3")});
}

TEST(GearQmlTest, QmlCannotCreateAGearButCallsItsLearnSlots)
{
    KESTRO_SKIP_QML_UNDER_TSAN();
    // The type has to be registered before a document that imports IXO 1.0 is loaded.
    workspace::registerQmlTypes();
    QQmlEngine engine;

    QQmlComponent creating(&engine);
    creating.setData("import QtQml 2.0\nimport IXO 1.0\nGear {}\n", QUrl(QStringLiteral("qrc:/creating.qml")));
    std::unique_ptr<QObject> created(creating.create());
    EXPECT_EQ(created, nullptr);
    EXPECT_TRUE(creating.errorString().contains(QStringLiteral("Gear cannot be created from QML")))
        << creating.errorString().toStdString();

    TestGear gear(GEARTYPE_PLAYER, 0, nullptr);
    // The engine does not take ownership of a context property. The gear is a local declared after
    // the engine, so it goes first, and no QML may call it after that.
    engine.rootContext()->setContextProperty(QStringLiteral("gear"), &gear);
    QQmlComponent calling(&engine);
    calling.setData("import QtQml 2.0\n"
                    "QtObject { Component.onCompleted: { gear.onMidiLearnButton('ACTION_PLAY');"
                    " gear.onMidiLearnButtonCancel('ACTION_CUE'); gear.onMidiLearnButtonClear('ACTION_SYNC') } }\n",
                    QUrl(QStringLiteral("qrc:/calling.qml")));
    // Component.onCompleted runs inside create(), so all three commands are recorded, in call
    // order, by the time it returns.
    std::unique_ptr<QObject> caller(calling.create());
    ASSERT_NE(caller, nullptr) << calling.errorString().toStdString();
    EXPECT_EQ(gear.learnCommands, (QStringList{QStringLiteral("learn ACTION_PLAY"), QStringLiteral("cancel ACTION_CUE"),
                                               QStringLiteral("clear ACTION_SYNC")}));
}

} // namespace
