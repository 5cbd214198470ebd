// A deck window's clip effects end to end: its actions switch a clip's lanes and effects, the clip's effects panel is
// the real add-effects window of the workspace, and the lane menu opens on the window manager and sends its toggles
// back to the window.
#include "../engine/timeline/TimelineTestSupport.h"
#include "../workspace/FakeDeviceListModel.h"
#include "deck/PlayerGear.h"
#include "deck/PlayerWindow.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineQmlTypes.h"
#include "engine/cache/CacheSystem.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "mixer/UiEffectModel.h"
#include "support/AudioFixtures.h"
#include "support/WorkspaceFixture.h"
#include "workspace/ContextMenu.h"
#include "workspace/SourceGearRegistry.h"
#include "workspace/UtilityWindow.h"

#include <QPointer>
#include <QSettings>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using sw::application::ClipView;
using sw::application::Timeline;

// Builds a whole deck for each test: a cache, a gear and a window showing it. The gear and the
// window hold plain pointers to one another's surroundings, so the order in TearDown matters as
// much as the one in SetUp.
class ClipEffectsWindowTest : public kestro::test::WorkspaceTest
{
  protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        // A skip in the base class only returns from its own SetUp, so this one has to stop by
        // itself before it builds a deck.
        if (IsSkipped())
            return;
        // A static local, so the QML types are registered once per process although SetUp runs for
        // each test.
        static const bool registered = [] {
            sw::application::registerTimelineQmlTypes();
            return true;
        }();
        static_cast<void>(registered);
        std::vector<String> names;
        // The registry is a singleton that outlives a test. The standard factories are added only
        // when it lists nothing, so a second test does not add them again.
        FxFactoryRegistry::instance()->listEffectNames(names, 2, 4);
        if (names.empty())
            FxFactoryRegistry::instance()->addStandardFactories();
        cache = engine::timeline::test::makeTimelineCache(nullptr);
        // Settings stored for player gear 0, the one makeDeck() creates, would otherwise be read
        // by its loadSettings() and leak from one run into the next.
        QSettings().remove(gearSettingsGroup(GEARTYPE_PLAYER, 0));
        makeDeck();
    }
    // Also runs after a skipped SetUp, hence the null checks. The clips leave the container before
    // they are destroyed, the window goes before the gear it shows, and the cache is shut down
    // last because the clips and the gear were given pointers to it.
    void TearDown() override
    {
        if (gear != nullptr) {
            for (auto& clip : clips)
                gear->timelineContainer()->removeItem(clip.get());
        }
        clips.clear();
        window.reset();
        gear.reset();
        if (cache)
            cache->shutdown();
        WorkspaceTest::TearDown();
    }

    // A deck gear and its window on the process's connection manager, where clip effects register.
    void makeDeck()
    {
        // Filled in before the gear is made, since the constructor takes it; the cache and the
        // registry are lent as plain pointers.
        PlayerGear::Services services;
        services.connections = ConnectionManager::instance();
        services.cache = cache.get();
        services.registry = &registry;
        services.makeDeviceListModel = kestro::test::recordingDeviceList(nullptr);
        gear = std::make_unique<PlayerGear>(0, nullptr, nullptr, nullptr, services);
        gear->loadSettings();
        gear->initialize();
        window = std::make_unique<PlayerWindow>(&manager(), QColor("#0d9aac"));
        window->setPosition(QPointF(100, 50));
        window->setGear(gear.get());
        window->loadSettings();
        settle();
    }
    // A clip with an Eq showing its lanes, and its view.
    ClipView* clipWithEq(int64_t position)
    {
        // The sound file is written for the first clip of a test and reused by later ones.
        if (track_.empty()) {
            track_ = home.file("clip.wav");
            std::vector<float> samples(2 * 44100, 0.1f);
            // EXPECT and not ASSERT: an ASSERT returns without a value, which does not compile in
            // a function that returns a pointer.
            EXPECT_TRUE(kestro::test::writeAudio(track_, samples, kestro::test::AudioSpec()));
        }
        clips.push_back(std::make_unique<engine::timeline::TimelineItem>(String(track_.c_str()), position, 0,
                                                                         cache.get(), nullptr));
        // The reference stays good when the vector grows, because the vector moves the unique_ptr
        // and not the clip it points to.
        engine::timeline::TimelineItem& clip = *clips.back();
        // The container gets a plain pointer while clips keeps the ownership, which is why
        // TearDown removes each clip from it by hand.
        gear->timelineContainer()->addItem(&clip, false);
        clip.setViewFlag(sw::application::kFlagLanesShown, 1);
        EXPECT_NE(clip.addEffect("Eq"), nullptr);
        // The refresh comes after the clip is in the container and has its effect, so that
        // viewOf() finds a view for it.
        timeline()->clipViews().refresh(true);
        return viewOf(clip);
    }
    Timeline* timeline() const { return window->timeline(); }
    // Searches the views between a begin and an end of access and gives null when none shows the
    // clip. The loop has no early return, so the access is ended whether or not a view was found.
    ClipView* viewOf(engine::timeline::TimelineItem& clip)
    {
        ClipView* found = nullptr;
        const auto& views = timeline()->beginClipViewAccess(false);
        for (ClipView* view : views)
            if (view->item() == &clip)
                found = view;
        timeline()->endClipViewAccess(false, false, false);
        return found;
    }
    // Looks at the first clip only, so a test must have made one before it asks.
    bool automated(const char* parameter) const
    {
        return clips.front()->isParameterAutomated(String("Eq"), String(parameter));
    }

    std::unique_ptr<engine::cache::CacheSystem> cache;
    // Declared before the gear, which is given its address, so it is destroyed after it.
    SourceGearRegistry registry;
    std::unique_ptr<PlayerGear> gear;
    std::unique_ptr<PlayerWindow> window;
    std::vector<std::unique_ptr<engine::timeline::TimelineItem>> clips;

  private:
    std::string track_;
};

TEST_F(ClipEffectsWindowTest, WindowActionsSwitchLanesAndThePanelAddsEffectsAndCloses)
{
    ASSERT_NE(timeline(), nullptr);
    ClipView* view = clipWithEq(0);
    ASSERT_NE(view, nullptr);
    // The rest of the action after its prefix names the effect and the parameter, here Eq and
    // GainMid. The value true is not the wanted state: the lane was on, and the action turns it
    // over to off.
    window->handleAction("ACTION_TOGGLE_PARAMETER_ENABLED_Eq_GainMid", true);
    EXPECT_FALSE(automated("GainMid"));
    window->handleAction("ACTION_TOGGLE_PARAMETER_ENABLED_Eq", true);
    EXPECT_FALSE(automated("GainMid")) << "a rest that is not two parts does nothing";
    // At this point GainMid is off and GainLow still on. One lane left on is enough for the
    // effect's own toggle to switch off, not on.
    window->handleAction("ACTION_TOGGLE_ENABLED_Eq", true);
    EXPECT_FALSE(automated("GainLow")) << "a partly shown effect goes off entirely";
    // From all off, the same action switches the lanes on again, including GainMid, which had been
    // switched off by itself.
    window->handleAction("ACTION_TOGGLE_ENABLED_Eq", true);
    EXPECT_TRUE(automated("GainMid"));

    // The panel is the workspace's add-effects window over the clip's own chain model.
    timeline()->toggleEffectsPanel(view);
    settle();
    // A utility window is looked up by the window it belongs to and the action that opens it.
    UtilityWindow* panel = manager().utilityWindow(window.get(), QStringLiteral("ACTION_ADDEFFECTS"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(view->effectsPanel, panel);
    // The same object and not a copy, so panel and clip view work on one model.
    EXPECT_EQ(panel->contentProperty("model").value<QObject*>(), view->effectsModel);
    EXPECT_EQ(panel->contentProperty("names").toStringList(), (QStringList{"Eq", "Volume"}));

    // Its toggle reaches the clip through the deck window.
    panel->handleAction("ACTION_TOGGLE_Volume", true);
    settle();
    // Eq was added by clipWithEq(), so Volume comes second. The assertion also guards the index 1
    // used in the next line.
    ASSERT_EQ(clips.front()->effects().size(), 2u);
    EXPECT_EQ(clips.front()->effects()[1]->name(), String("Volume"));

    // Closing the window by its id releases the clip's panel, and the window goes.
    const QPointer<UtilityWindow> closed(panel);
    // The plain pointer panel is good up to this call; after the settle below only the QPointer
    // may be asked.
    window->handleAction("ACTION_REMOVE_UTILITY_WINDOW", panel->objectId());
    settle();
    EXPECT_EQ(view->effectsPanel, nullptr);
    EXPECT_EQ(view->effectsModel, nullptr);
    EXPECT_EQ(manager().utilityWindow(window.get(), QStringLiteral("ACTION_ADDEFFECTS")), nullptr);
    EXPECT_TRUE(closed.isNull()) << "a closed panel is deleted";

    // The clip's own toggle closes the panel it opened, and that window goes too.
    timeline()->toggleEffectsPanel(view);
    settle();
    // Looked up afresh, because the first panel has been deleted and this toggle made a new one.
    const QPointer<UtilityWindow> toggled(manager().utilityWindow(window.get(), QStringLiteral("ACTION_ADDEFFECTS")));
    ASSERT_FALSE(toggled.isNull());
    // The same call that opened the panel closes it when the view already has one.
    timeline()->toggleEffectsPanel(view);
    settle();
    EXPECT_EQ(view->effectsPanel, nullptr);
    EXPECT_EQ(manager().utilityWindow(window.get(), QStringLiteral("ACTION_ADDEFFECTS")), nullptr);
    EXPECT_TRUE(toggled.isNull()) << "a panel toggled off is deleted, not left hidden";
}

TEST_F(ClipEffectsWindowTest, LaneMenuOpensOnTheWorkspaceAndItsRowsToggleLanes)
{
    ASSERT_NE(timeline(), nullptr);
    ClipView* view = clipWithEq(0);
    ASSERT_NE(view, nullptr);
    // QPointers turn null when their object is deleted, so the list can be counted at the end
    // without touching a dead menu or model.
    std::vector<QPointer<QObject>> made;
    // The number of calls is even and one menu is still expected open afterwards, so a call on a
    // clip whose menu is open does not simply close it.
    for (int i = 0; i < 200; ++i) {
        // Set again in each round, since the call takes their addresses and could change them.
        int x = 200;
        int y = 100;
        timeline()->onEffectsViewToggle(view, &x, &y);
        made.emplace_back(view->laneMenu.data());
        made.emplace_back(view->laneMenuModel.data());
        settle(0);
    }
    ASSERT_EQ(manager().openMenus().size(), 1);
    ContextMenu* menu = manager().openMenus().front();
    EXPECT_EQ(menu, view->laneMenu);
    // The deck window owns the menu, and it is this window that a row's action must reach.
    EXPECT_EQ(menu->owner(), window.get());
    QQuickItem* content = menu->content();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->property("model").value<QObject*>(), view->laneMenuModel);

    // A row's toggle travels to the deck window, which switches the lane and the menu's tick.
    QMetaObject::invokeMethod(content, "actionPerformed", Q_ARG(QString, "ACTION_TOGGLE_PARAMETER_ENABLED_Eq_GainLow"),
                              Q_ARG(QVariant, true));
    settle();
    EXPECT_FALSE(automated("GainLow"));
    auto* model = qobject_cast<UiEffectModel*>(view->laneMenuModel.data());
    ASSERT_NE(model, nullptr);
    // The tick is read from the menu's own model, separately from the clip, so both ends of the
    // toggle are checked.
    EXPECT_FALSE(model->getEffect("Eq")->getParameterByName("GainLow")->getGlobalPropertyValue(0).toBool());

    // Closed, every menu and model made on the way is gone.
    manager().hideContextMenus();
    // The menus are deleted once the event loop runs, so the count must wait for this; menu,
    // content and model are not to be used after it.
    settle();
    int alive = 0;
    for (const QPointer<QObject>& object : made)
        alive += object != nullptr ? 1 : 0;
    // Covers 400 entries, a menu and a model for each of the 200 rounds, so one left behind by an
    // early round fails as well as the last.
    EXPECT_EQ(alive, 0);
}

} // namespace
