// The gear options turning model changes into connections, and connections made elsewhere into model changes.

#include "GearOptionsFixture.h"
#include "GuiApplication.h"
#include "support/Waiting.h"

#include <atomic>
#include <thread>

namespace kestro::test
{
namespace
{

using GearOptionsRoutingTest = GearOptionsFixture;
using Nodes = std::vector<const engine::DataReadAbs*>;
using Channels = std::vector<std::vector<int>>;

bool settledUntil(const std::function<bool()>& condition)
{
    return eventually([&condition] {
        QCoreApplication::processEvents();
        return condition();
    });
}

// A deck gear whose options are made by the test.
class RoutedGear : public Gear
{
  public:
    explicit RoutedGear(std::unique_ptr<GearOptions> options)
        : Gear(0, nullptr)
        , owned_(std::move(options))
    {
        setOptions(owned_.get());
    }
    [[nodiscard]] GearType gearType() const override { return GEARTYPE_PLAYER; }
    void onMidiLearnButton(QString) override {}
    void onMidiLearnButtonCancel(QString) override {}
    void onMidiLearnButtonClear(QString) override {}

  private:
    std::unique_ptr<GearOptions> owned_;
};

TEST_F(GearOptionsRoutingTest, AnInternalRouteTakesTheSourceOffEveryDeviceButNotTheOtherWayRound)
{
    addInternal(0);
    addInternal(1);
    make();
    external().setSelectedOutput(0, 0, true);
    external().setSelectedOutput(1, 0, true);
    ASSERT_EQ(targets(&deck), (Nodes{&speakers, &usb}));

    internalModel().setSelectedOutput(1, 0, true);
    settle();
    EXPECT_EQ(targets(&deck), (Nodes{&internal[1]}));
    EXPECT_FALSE(externalSelected(0, 0));
    EXPECT_FALSE(externalSelected(1, 0));

    external().setSelectedOutput(1, 0, true);
    settle();
    EXPECT_EQ(targets(&deck), (Nodes{&internal[1], &usb}));
    EXPECT_TRUE(internalSelected(1, 0));

    // Another internal output replaces the first one (a source feeds at most one).
    internalModel().setSelectedOutput(0, 0, true);
    settle();
    EXPECT_EQ(targets(&deck), (Nodes{&internal[0]}));
    EXPECT_FALSE(internalSelected(1, 0));
    EXPECT_FALSE(externalSelected(1, 0));
}

// "None (sound devices)" in the output window deselects the gear the deck fed: the deck plays again on the devices
// (and channels) it left for that gear, or on the default device's first two channels when it never played on one.
// Moving from one gear to another never passes through the devices.
TEST_F(GearOptionsRoutingTest, FeedingNoGearAnyMorePlaysOnTheDevicesAgain)
{
    addInternal(0);
    addInternal(1);
    make();
    external().setLeftChannel(1, 0, 6);
    external().setRightChannel(1, 0, 7);
    external().setSelectedOutput(1, 0, true);
    internalModel().setSelectedOutput(0, 0, true);
    settle();
    ASSERT_EQ(targets(&deck), (Nodes{&internal[0]}));

    internalModel().setSelectedOutput(1, 0, true); // from the mixer to an effects unit
    settle();
    EXPECT_EQ(targets(&deck), (Nodes{&internal[1]})) << "no device on the way";

    internalModel().setSelectedOutput(1, 0, false); // "None (sound devices)"
    settle();
    EXPECT_EQ(targets(&deck), (Nodes{&usb}));
    EXPECT_TRUE(externalSelected(1, 0));
    EXPECT_EQ(routes(&deck, &usb), (Channels{{6, 7}}));

    // Never on a device: the default device (row 0 without a configured default).
    options.reset();
    make();
    internalModel().setSelectedOutput(0, 0, true);
    settle();
    ASSERT_EQ(targets(&deck), (Nodes{&internal[0]}));
    internalModel().setSelectedOutput(0, 0, false);
    settle();
    EXPECT_EQ(targets(&deck), (Nodes{&speakers}));
    EXPECT_EQ(routes(&deck, &speakers), (Channels{{0, 1}}));
}

TEST_F(GearOptionsRoutingTest, AChannelChangeReconnectsAConnectedCellAndOnlyChangesAnUnconnectedOne)
{
    make();
    external().setSelectedOutput(1, 0, true);
    external().setLeftChannel(1, 0, 2);
    EXPECT_EQ(routes(&deck, &usb), (Channels{{2, 1}}));
    external().setRightChannel(1, 0, 3);
    EXPECT_EQ(routes(&deck, &usb), (Channels{{2, 3}}));

    external().setLeftChannel(0, 0, 1);
    EXPECT_TRUE(routes(&deck, &speakers).empty());
    EXPECT_EQ(external().getSelectedLeftChannel(0, 0), 1);
    external().setSelectedOutput(0, 0, true);
    EXPECT_EQ(routes(&deck, &speakers), (Channels{{1, 1}}));
}

TEST_F(GearOptionsRoutingTest, TheGearReachesItsOptions)
{
    RoutedGear bare(nullptr);
    EXPECT_EQ(bare.routingText(), QString());
    EXPECT_EQ(bare.outputExternalListModel(), nullptr);
    EXPECT_FALSE(bare.property("outputInternalListModel").value<OutputInternalListModel*>());
    bare.setOutputChannel(0, 0, false, 3);
    bare.setRoutingText(QString());

    RoutedGear gear(std::make_unique<GearOptions>(nullptr, nullptr, nullptr, QStringLiteral("GearTypePlayer_0"), &deck,
                                                  1, 0, deckGear.uuid(), &manager, &registry));
    OutputExternalListModel* model = gear.options()->outputExternalListModel();
    EXPECT_EQ(gear.property("outputExternalListModel").value<OutputExternalListModel*>(), model);
    EXPECT_EQ(gear.property("outputInternalListModel").value<OutputInternalListModel*>(),
              gear.options()->outputInternalListModel());
    gear.setProperty("outputExternalListModel", QVariant::fromValue<OutputExternalListModel*>(nullptr));
    EXPECT_EQ(gear.outputExternalListModel(), model) << "writing has no effect";

    // The window counts channels from 1.
    struct Case
    {
        bool right;
        int shown;
        int role;
        int stored;
    };
    for (const Case& c : {Case{false, 1, 36, 0}, Case{true, 2, 37, 1}, Case{false, 5, 36, 4}, Case{true, 8, 37, 7}}) {
        gear.setOutputChannel(1, 0, c.right, c.shown);
        EXPECT_EQ(model->index(1, 0).data(c.role), QVariant(c.stored)) << c.shown;
    }

    gear.setRoutingText(QString());
    EXPECT_TRUE(model->isOutputSelected(0, 0));
    EXPECT_EQ(targets(&deck), (Nodes{&speakers}));
    EXPECT_FALSE(gear.routingText().isEmpty());
    EXPECT_EQ(gear.routingText(), gear.options()->routingText());
}

// Several internal outputs vanish in one pass (gears closed together): the tables follow the rows.
TEST_F(GearOptionsRoutingTest, RemovedInternalOutputsLeaveTheRoutesOfLaterRowsInPlace)
{
    for (size_t i = 0; i < kInternal; ++i)
        addInternal(i);
    make().addAudioSource(&aux);
    internalModel().setRowCount(2);
    internalModel().setSelectedOutput(3, 0, true);
    internalModel().setSelectedOutput(1, 1, true);
    settle();
    ASSERT_EQ(targets(&deck), (Nodes{&internal[3]}));
    ASSERT_EQ(targets(&aux), (Nodes{&internal[1]}));

    removeInternal(1);
    removeInternal(2);
    settle();
    ASSERT_EQ(internalModel().rowCount(), 2);
    ASSERT_EQ(internalModel().item(1)->node, &internal[3]);
    EXPECT_TRUE(internalSelected(1, 0));
    EXPECT_EQ(targets(&deck), (Nodes{&internal[3]}));
    EXPECT_TRUE(targets(&aux).empty());
    EXPECT_FALSE(internalSelected(0, 1));
    EXPECT_FALSE(internalSelected(1, 1));

    // The entry moved with its row: deselecting the cell disconnects that output (and the deck, feeding no gear any
    // more, plays on the default device).
    internalModel().setSelectedOutput(1, 0, false);
    settle();
    EXPECT_EQ(targets(&deck), (Nodes{&speakers}));
    internalModel().setSelectedOutput(0, 1, true);
    settle();
    EXPECT_EQ(targets(&aux), (Nodes{&internal[0]}));
}

TEST_F(GearOptionsRoutingTest, ConnectionsMadeOrRemovedByAnotherThreadShowAfterEvents)
{
    addInternal(1);
    make();
    std::thread([this] { manager.connectChannels(&deck, &usb, {0, 1}, {4, 5}); }).join();
    EXPECT_TRUE(settledUntil([this] { return externalSelected(1, 0); }));
    settle();
    EXPECT_EQ(external().getSelectedLeftChannel(1, 0), 4);
    EXPECT_EQ(external().getSelectedRightChannel(1, 0), 5);
    EXPECT_EQ(routes(&deck, &usb), (Channels{{4, 5}}));

    std::thread([this] { manager.disconnect(&deck, &usb); }).join();
    EXPECT_TRUE(settledUntil([this] { return !externalSelected(1, 0); }));
    EXPECT_TRUE(targets(&deck).empty());

    // An effects unit disables the connections of sources it does not mix: still a route.
    std::thread([this] {
        manager.connect(&deck, &internal[1]);
        manager.setConnectionEnabled(&deck, &internal[1], ItemConnection::kDisabled);
    }).join();
    EXPECT_TRUE(settledUntil([this] { return internalSelected(0, 0); }));
    std::thread([this] { manager.disconnect(&deck, &internal[1]); }).join();
    EXPECT_TRUE(settledUntil([this] { return !internalSelected(0, 0); }));
    EXPECT_TRUE(targets(&deck).empty());
}

// A gear that gets its first source after construction routes and listens from then on.
TEST_F(GearOptionsRoutingTest, AFirstSourceAddedLaterIsRoutedAndFollowed)
{
    GearOptions& options = make(nullptr);
    options.parseRoutingText(QString());
    EXPECT_EQ(options.routingText(), QString());
    options.addAudioSource(&deck);
    options.parseRoutingText(QString());
    EXPECT_EQ(targets(&deck), (Nodes{&speakers}));
    EXPECT_FALSE(options.routingText().isEmpty());

    std::thread([this] { manager.disconnect(&deck, &speakers); }).join();
    EXPECT_TRUE(settledUntil([this] { return !externalSelected(0, 0); }));
}

TEST_F(GearOptionsRoutingTest, TheDestructorRemovesEveryConnectionItMade)
{
    addInternal(0);
    make().addAudioSource(&aux);
    external().setOutputNames({QStringLiteral("Master"), QStringLiteral("AUX")});
    internalModel().setRowCount(2);
    external().setSelectedOutput(0, 0, true);
    external().setSelectedOutput(1, 0, true);
    internalModel().setSelectedOutput(0, 1, true);
    settle();
    ASSERT_EQ(targets(&deck), (Nodes{&speakers, &usb}));
    ASSERT_EQ(targets(&aux), (Nodes{&internal[0]}));

    options.reset();
    EXPECT_TRUE(targets(&deck).empty());
    EXPECT_TRUE(targets(&aux).empty());
    // No longer listening.
    EXPECT_TRUE(manager.connect(&deck, &usb));
    settle();
}

TEST_F(GearOptionsRoutingTest, ARefusedConnectionShowsNoRoute)
{
    SilentNode unplugged;
    addDevice(unplugged, "ALSA: Unplugged", kOutputDevice, 2);
    addInternal(1);
    make();
    manager.unregisterItem(&unplugged); // the model still lists it
    external().setSelectedOutput(2, 0, true);
    EXPECT_FALSE(externalSelected(2, 0));
    EXPECT_TRUE(targets(&deck).empty());
    manager.registerItem(this, &unplugged, true, false, "ALSA: Unplugged", kOutputDevice, 2, 0);
    external().setSelectedOutput(2, 0, true);
    EXPECT_TRUE(externalSelected(2, 0)) << "the next try connects";
    EXPECT_EQ(targets(&deck), (Nodes{&unplugged}));

    // The effects unit feeds the deck: routing the deck into it would close a loop.
    ASSERT_TRUE(manager.connect(&internal[1], &deck));
    settle();
    internalModel().setSelectedOutput(0, 0, true);
    settle();
    EXPECT_FALSE(internalSelected(0, 0));
    EXPECT_TRUE(routes(&deck, &internal[1]).empty());
    ASSERT_TRUE(manager.disconnect(&internal[1], &deck));
    internalModel().setSelectedOutput(0, 0, true);
    settle();
    EXPECT_EQ(targets(&deck), (Nodes{&internal[1]})) << "the next try connects";
    options.reset();
    manager.unregisterItem(&unplugged);
    registered.pop_back();
}

// A worker rewires a source while the options follow on the GUI thread; once it stops, the models show the graph.
TEST_F(GearOptionsRoutingTest, TheModelsFollowAWorkerThatRewires)
{
    addInternal(1);
    make();
    std::atomic<bool> done{false};
    std::thread worker([this, &done] {
        for (int i = 0; i < 200; ++i) {
            manager.connect(&deck, &usb);
            manager.connect(&deck, &internal[1]);
            manager.disconnect(&deck, &usb);
            manager.disconnect(&deck, &internal[1]);
        }
        manager.connect(&deck, &usb);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents();
    worker.join();
    EXPECT_TRUE(settledUntil([this] { return externalSelected(1, 0) && !internalSelected(0, 0); }));
    settle();
    EXPECT_TRUE(externalSelected(1, 0));
    EXPECT_FALSE(internalSelected(0, 0));
    EXPECT_EQ(routes(&deck, &usb), (Channels{{0, 1}}));
    EXPECT_EQ(targets(&deck), (Nodes{&usb}));
}

} // namespace
} // namespace kestro::test
