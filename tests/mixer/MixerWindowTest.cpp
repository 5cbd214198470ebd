// The mixer window in an offscreen workspace: the panel's actions, the layout's sections, the options window, the
// content contract of Mixer.qml and its options, and a picture of four strips fed by tones of different levels.

#include "ChannelModelFixture.h"
#include "MixerGearFixture.h"

#include "mixer/MixerCrossfaderEffect.h"
#include "mixer/MixerHeadphonesEffect.h"
#include "mixer/MixerQmlTypes.h"
#include "mixer/MixerWindow.h"
#include "workspace/LayoutItem.h"
#include "workspace/UtilityWindow.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <cmath>

namespace kestro::test
{
namespace
{

class MixerWindowTest : public ChannelModelTest
{
  protected:
    void SetUp() override
    {
        ChannelModelTest::SetUp();
        if (IsSkipped())
            return;
        static const bool registered = [] {
            registerMixerQmlTypes();
            return true;
        }();
        static_cast<void>(registered);
        MixerSignalModel::setDefaultWindowManager(&manager());
        QSettings().remove(QStringLiteral("GearTypeMixer_0"));
        item.setVisible(true);
        item.setColor(QColor("#3a4048"));
        item.setZ(100);
        item.setX(0.3);
        item.setWidth(0.3);
        item.setHeight(0.6);
        item.setSubcomponents({QStringLiteral("EQ"), QStringLiteral("Volume & Gain"), QStringLiteral("Headphones"),
                               QStringLiteral("Crossfader")});
        window = new MixerWindow(&manager(), QColor("#3a4048"));
        window->setLayoutItem(&item);
        gear = makeMixerGear(&connections, &registry, &journal, window);
        manager().addGearWindow(window, false);
        settle();
    }

    void TearDown() override
    {
        if (window != nullptr) {
            window->releaseBackend();
            window->setGear(nullptr);
        }
        gear.reset();
        for (auto& tone : tones)
            connections.unregisterItem(tone.get());
        dropChannels();
        delete window.data();
        MixerSignalModel::setDefaultWindowManager(nullptr);
        ChannelModelTest::TearDown();
    }

    // A deck window of that colour whose source is a sine at `dbfs`, routed into the mixer.
    void addDeck(const QColor& colour, double dbfs)
    {
        Channel& channel = addChannel(QStringLiteral("Player"), colour);
        auto& tone = tones.emplace_back(std::make_unique<ToneNode>(440.0, static_cast<float>(std::pow(10.0, dbfs / 20.0))));
        connections.registerItem(tone.get(), tone.get(), false, true, String("Player"), 33, 0, 2);
        registry[tone.get()] = channel.gear.data();
        connections.connect(tone.get(), gear->model());
    }

    [[nodiscard]] QObject* content() const { return window->content(); }
    [[nodiscard]] QStringList shownSections() const { return window->subcomponents(); }

    ConnectionManager connections;
    SourceGearRegistry registry;
    QStringList journal;
    LayoutItem item;
    QPointer<MixerWindow> window;
    std::unique_ptr<MixerGear> gear;
    std::vector<std::unique_ptr<ToneNode>> tones;
};

TEST_F(MixerWindowTest, ContentMeetsTheWindowContractAndGetsTheModel)
{
    ASSERT_NE(content(), nullptr);
    QmlHarness::expectContract(content(),
                               {{"model", "color", "windowId", "state", "titlebarVisible", "typeIndex"},
                                {"setMidiLearnEnabled(QVariant)", "setButtonState(QVariant,QVariant)"},
                                {"actionPerformed(QString,QVariant)"}},
                               QStringLiteral("Mixer.qml"));
    EXPECT_EQ(content()->property("model").value<QObject*>(), gear->model());
    EXPECT_EQ(gear->gearType(), GEARTYPE_MIXER);
    EXPECT_EQ(window->gearType(), GEARTYPE_MIXER);
    // The layout item's sections, shown one panel each.
    EXPECT_EQ(shownSections(), (QStringList{QStringLiteral("EQ"), QStringLiteral("Volume & Gain"),
                                            QStringLiteral("Headphones"), QStringLiteral("Crossfader")}));
    auto* root = qobject_cast<QQuickItem*>(content());
    ASSERT_NE(root, nullptr);
    EXPECT_NE(findItem(root, QStringLiteral("section_EQ")), nullptr);
    EXPECT_NE(findItem(root, QStringLiteral("section_Crossfader")), nullptr);
    EXPECT_EQ(findItem(root, QStringLiteral("section_Filter")), nullptr);

    window->releaseBackend();
    settle();
    EXPECT_EQ(content()->property("model").value<QObject*>(), nullptr);
}

TEST_F(MixerWindowTest, PanelActionsReachTheGear)
{
    window->handleAction(QStringLiteral("ACTION_TOGGLE_EQ"), true);
    EXPECT_FALSE(shownSections().contains(QStringLiteral("EQ")));
    window->handleAction(QStringLiteral("ACTION_TOGGLE_EQ"), QVariant());
    EXPECT_TRUE(shownSections().contains(QStringLiteral("EQ")));
    // Further text in front passes the window's test but not the gear's.
    window->handleAction(QStringLiteral("xACTION_TOGGLE_EQ"), true);
    EXPECT_TRUE(shownSections().contains(QStringLiteral("EQ")));

    // A learn click goes to the base window, which starts learning the control's action.
    journal.clear();
    window->handleAction(QStringLiteral("ACTION_TOGGLE_EQ"), QStringLiteral("midilearn"));
    EXPECT_TRUE(shownSections().contains(QStringLiteral("EQ")));
    window->handleAction(QStringLiteral("MIDI_LEARN_KNOB_FILTER_2"), QStringLiteral("midilearn_selected"));
    EXPECT_TRUE(journal.contains(QStringLiteral("addActionState 288"))) << journal.join('|').toStdString();

    window->handleAction(QStringLiteral("ACTION_CROSS_MIDI_REVERSE"), true);
    EXPECT_TRUE(gear->isCrossMidiReverse());
    window->handleAction(QStringLiteral("ACTION_CROSSOVER_CURVE"), 0.8);
    EXPECT_NEAR(gear->crossoverCurve(), 0.8f, 1e-6f);
    window->handleAction(QStringLiteral("ACTION_MIXER_OPTIONS"), true);
    settle();
    UtilityWindow* options = manager().utilityWindow(window, QStringLiteral("ACTION_MIXER_OPTIONS"));
    ASSERT_NE(options, nullptr);
    ASSERT_NE(options->content(), nullptr);
    QmlHarness::expectContract(options->content(),
                               {{"curveValue", "crossMidiReverse", "color", "gearColor", "windowId", "state"},
                                {},
                                {"actionPerformed(QString,QVariant)"}},
                               QStringLiteral("MixerOptionsWindow.qml"));
    EXPECT_NEAR(options->content()->property("curveValue").toDouble(), 0.8, 1e-6);
    EXPECT_TRUE(options->content()->property("crossMidiReverse").toBool());
    // The options window's own actions reach the mixer window as its owner.
    options->handleAction(QStringLiteral("ACTION_CROSSOVER_CURVE"), 0.3);
    EXPECT_NEAR(gear->crossoverCurve(), 0.3f, 1e-6f);
}

TEST_F(MixerWindowTest, AnEmptySectionListHidesEverySectionAndIsKeptInTheLayout)
{
    window->setSubcomponents({});
    EXPECT_TRUE(shownSections().isEmpty());
    EXPECT_TRUE(item.subcomponents().isEmpty());
    window->setSubcomponents({QStringLiteral("Filter"), QStringLiteral("Frequency Mix")});
    settle();
    EXPECT_EQ(item.subcomponents(), (QStringList{QStringLiteral("Filter"), QStringLiteral("Frequency Mix")}));
    EXPECT_TRUE(gear->model()->isFrequencyMixShown());
    auto* root = qobject_cast<QQuickItem*>(content());
    EXPECT_NE(findItem(root, QStringLiteral("section_Frequency Mix")), nullptr);
}

// Four strips at -3, -9, -15 and -21 dBFS, CUE on strip 2, the crossfader at 0.3: the picture is written to
// mixer_window.png in the test's working folder.
TEST_F(MixerWindowTest, FourStripsShowTheirLevels)
{
    const double levels[] = {-3.0, -9.0, -15.0, -21.0};
    const QColor colours[] = {QColor("#0d9aac"), QColor("#b59200"), QColor("#70a900"), QColor("#c10051")};
    for (int i = 0; i < 4; ++i)
        addDeck(colours[i], levels[i]);
    window->setSubcomponents({QStringLiteral("EQ"), QStringLiteral("Filter"), QStringLiteral("Volume & Gain"),
                              QStringLiteral("Headphones"), QStringLiteral("Crossfader")});
    manager().bringToFront(window);
    window->moveTo(QPointF(20, 60));
    window->setContentWidth(560);
    window->setContentHeight(620);
    settle();
    ASSERT_EQ(gear->model()->getSignalCount(), 4);

    // As the panel writes them.
    auto panelWrites = [this](MixerEffect::MixerEffectType type, int parameter, int channel, const QVariant& value) {
        QObject* section = gear->model()->getEffect(type);
        ASSERT_TRUE(QMetaObject::invokeMethod(content(), "setValue", Q_ARG(QVariant, QVariant::fromValue(section)),
                                              Q_ARG(QVariant, parameter), Q_ARG(QVariant, channel),
                                              Q_ARG(QVariant, value)));
    };
    panelWrites(MixerEffect::EffectHeadphones, MixerHeadphonesEffect::ParameterCue, 1, true);
    panelWrites(MixerEffect::EffectCrossfader, MixerCrossfaderEffect::ParameterPosition, 0, 0.3);
    panelWrites(MixerEffect::EffectEq, 0, 0, 0.8);
    int64_t lastRead = 0;
    EXPECT_TRUE(connections.findConnection(gear->model()->signalAt(1)->cueNode(), gear->model()->cueBusNode(), lastRead));
    EXPECT_NEAR(gear->model()->engineValue(1), 0.3, 1e-6);

    // A device pulls "Master" for a while; then the meter pass brings the levels into the panel.
    SinkNode master;
    connections.registerItem(&master, &master, true, false, String("Device"), 16, 2, 2);
    connections.connect(gear->model(), &master);
    std::vector<float> buffer(2 * 512);
    for (int period = 0; period < 40; ++period) {
        master.setPosition(512 * (period + 1));
        master.read(buffer.data(), static_cast<int>(buffer.size() * sizeof(float)));
    }
    gear->model()->vuTimerFired();
    settle(200);

    auto* root = qobject_cast<QQuickItem*>(content());
    ASSERT_NE(root, nullptr);
    const QImage picture = view->grabFramebuffer();
    picture.save(QDir::current().filePath(QStringLiteral("mixer_window.png")));
    connections.unregisterItem(&master);

    // The lit height of each strip's left meter, read from the picture (the meter's lit rows differ from its
    // groove).
    auto litRows = [&](const QString& name) {
        QQuickItem* meter = findItem(root, name);
        if (meter == nullptr)
            return -1;
        const QPointF top = meter->mapToScene(QPointF(3, 0));
        int lit = 0;
        for (int y = 0; y < static_cast<int>(meter->height()); ++y) {
            const QColor pixel = picture.pixelColor(static_cast<int>(top.x()), static_cast<int>(top.y()) + y);
            if (pixel.saturation() > 80 && pixel.value() > 80)
                ++lit;
        }
        return lit;
    };
    int previous = 1 << 20;
    for (int strip = 0; strip < 4; ++strip) {
        const int rows = litRows(QStringLiteral("meter%1").arg(strip));
        EXPECT_GT(rows, 10) << strip;
        EXPECT_LT(rows + 4, previous) << "strip " << strip << " is not clearly lower than the one before";
        previous = rows;
    }
    EXPECT_GT(litRows(QStringLiteral("masterMeter")), 10);
    // CUE 2 lit, the others not; the crossfader and the first HIGH knob at their values.
    EXPECT_TRUE(findItem(root, QStringLiteral("cue1"))->property("on").toBool());
    EXPECT_FALSE(findItem(root, QStringLiteral("cue0"))->property("on").toBool());
    EXPECT_NEAR(findItem(root, QStringLiteral("crossfader"))->property("value").toDouble(), 0.3, 1e-6);
    EXPECT_NEAR(findItem(root, QStringLiteral("eqHIGH0"))->property("value").toDouble(), 0.8, 1e-6);
}

} // namespace
} // namespace kestro::test
