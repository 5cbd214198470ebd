/*
 * Drives the list model of internal outputs through registrations and removals on a private
 * connection manager, and checks its rows, selection flags and signals. The manager tells the
 * model's listener about a change, the listener posts a call, and the rows change when the test
 * runs processEvents(). A test therefore changes the graph, pumps the event loop, and only then
 * inspects rows and signals. Two tests change the graph from a worker thread while the test's own
 * thread pumps events or destroys models.
 */
#include "workspace/OutputInternalListModel.h"
#include "GuiApplication.h"
#include "OutputModelTestSupport.h"
#include "TestGear.h"
#include "engine/ConnectionManager.h"
#include "skin/Theme.h"
#include "workspace/GuiThreadCheck.h"
#include "workspace/SourceGearRegistry.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

namespace
{

using kestro::test::MessageCapture;
using kestro::test::SilentNode;
using kestro::test::TestGear;
using Spy = QList<QList<QVariant>>;

// Counts the queued calls posted to an object.
class PostedCalls : public QObject
{
  public:
    // A queued call reaches its receiver as a MetaCall event, so the count rises when
    // processEvents() delivers the call, not when it is posted.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            ++count;
        // False passes the event on to the watched model; true would swallow the refresh and the
        // rows would stay as they were.
        return false;
    }
    int count = 0;
};

// Internal outputs of the test's own manager, each owned by a gear in the test's own registry, plus the gear's own
// node (left out of the rows) and an output device (not an internal output). The toolkit's model checker watches
// every model made with make() for the whole test.
class OutputInternalListModelTest : public ::testing::Test
{
  protected:
    static constexpr size_t kOutputs = 5;

    OutputInternalListModelTest()
    {
        // Registered ahead of the other outputs, so a model that leaves nothing out shows this
        // node in row 0.
        manager.registerItem(&ownGear, &ownNode, true, true, "Player", kInternalOutput, 2, 2);
        manager.registerItem(nullptr, &deviceNode, true, false, "ALSA: Speakers", kOutputDevice, 2, 0);
        for (size_t i = 0; i < kOutputs; ++i) {
            gears[i] = std::make_unique<TestGear>(GEARTYPE_EFFECTS, static_cast<int>(i), nullptr);
            add(i);
        }
    }
    ~OutputInternalListModelTest() override
    {
        // The testers watch the models, so they go first. The models go before the nodes are
        // unregistered, so the teardown posts no refresh to them.
        testers.clear();
        models.clear();
        // Some tests end with nodes already unregistered, so this also runs for nodes the manager
        // no longer holds.
        for (size_t i = 0; i < kOutputs; ++i)
            manager.unregisterItem(&nodes[i]);
        manager.unregisterItem(&ownNode);
        manager.unregisterItem(&deviceNode);
    }

    void add(size_t i)
    {
        // The gear is in the registry before the manager announces the node, so a lookup made in
        // response to the registration finds it. A node added again goes to the end of the
        // manager's list.
        registry[&nodes[i]] = gears[i].get();
        manager.registerItem(gears[i].get(), &nodes[i], true, true, names[i], kInternalOutput | kTopLevelNode, 2, 2);
    }
    void remove(size_t i)
    {
        manager.unregisterItem(&nodes[i]);
        registry.erase(&nodes[i]);
    }

    OutputInternalListModel& make(engine::DataReadAbs* excluded)
    {
        // The vector holds pointers, so a reference returned earlier stays valid when a later call
        // makes the vector grow.
        models.push_back(std::make_unique<OutputInternalListModel>(nullptr, excluded, &manager, &registry));
        // In Fatal mode a breach of the item model contract, such as rows changing without the
        // matching begin and end signals, stops the program at that point.
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            models.back().get(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        return *models.back();
    }

    // The nodes of the rows, in row order.
    static std::vector<const engine::DataReadAbs*> rowNodes(const OutputInternalListModel& model)
    {
        std::vector<const engine::DataReadAbs*> listed;
        for (int row = 0; row < model.rowCount(); ++row)
            listed.push_back(model.item(row)->node);
        return listed;
    }

    // Members are destroyed in reverse order, so the manager and the registry outlive the models
    // that point to them.
    ConnectionManager manager;
    SourceGearRegistry registry;
    TestGear ownGear{GEARTYPE_PLAYER, 0, nullptr};
    SilentNode ownNode;
    SilentNode deviceNode;
    std::array<SilentNode, kOutputs> nodes;
    std::array<std::unique_ptr<TestGear>, kOutputs> gears;
    const std::array<const char*, kOutputs> names{"Mixer", "Effects 1", "Effects 2", "Effects 3", "Effects 4"};
    std::vector<std::unique_ptr<OutputInternalListModel>> models;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

TEST_F(OutputInternalListModelTest, ListsTheInternalOutputsButTheGearsOwn)
{
    auto& model = make(&ownNode);
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.columnCount(), 1);
    // The tests below address roles by number, so the numbers are pinned here along with the
    // names.
    EXPECT_EQ(model.roleNames(), (QHash<int, QByteArray>{{33, "icon"}, {34, "name"}, {35, "selected"}, {36, "uid"}}));
    for (int row = 0; row < 5; ++row) {
        const QModelIndex cell = model.index(row, 0);
        EXPECT_EQ(model.item(row)->node, &nodes[static_cast<size_t>(row)]);
        EXPECT_EQ(model.data(cell, 33), QVariant(Theme::instance()->controllerIconGeneric()));
        EXPECT_EQ(model.data(cell, 34), QVariant(QString::fromLatin1(names[static_cast<size_t>(row)])));
        EXPECT_EQ(model.data(cell, 35), QVariant(false));
        EXPECT_EQ(model.data(cell, 36), QVariant(gears[static_cast<size_t>(row)]->uuid())) << "the owning gear";
        // One past the last role: the answer is the number 0, not an invalid QVariant.
        EXPECT_EQ(model.data(cell, 37), QVariant(0));
    }
    // Only the registry entry goes; the manager still holds the node. The row stays and its uid
    // turns to 0 without any event, because the gear is looked up at each read.
    registry.erase(&nodes[2]);
    EXPECT_EQ(model.data(model.index(2, 0), 36), QVariant(0)) << "a node without gear";
    EXPECT_EQ(model.data(model.index(5, 0), 34), QVariant(0)) << "outside the rows";
    EXPECT_EQ(model.data(model.index(0, 1), 35), QVariant(0)) << "outside the columns";
    EXPECT_FALSE(model.setData(model.index(0, 1), true, 35));
    EXPECT_EQ(model.item(5), nullptr);
}

TEST_F(OutputInternalListModelTest, EachColumnSelectsAtMostOneRow)
{
    auto& model = make(&ownNode);
    // Despite its name, this call sizes the columns, here to 0 and 1. The rows come from the
    // manager.
    model.setRowCount(2);
    // Both selections are made before the spy exists, so the spy starts out empty.
    model.setSelectedOutput(4, 1, true);
    model.setSelectedOutput(2, 0, true);
    QSignalSpy selected(&model, &OutputInternalListModel::selectedOutputChanged);

    model.setSelectedOutput(1, 1, true);
    // Column 1 moves from row 4 to row 1: the old row is reported off first, then the new row on.
    // The arguments are row, column and state.
    EXPECT_EQ(selected, (Spy{{4, 1, false}, {1, 1, true}}));
    selected.clear();
    model.setSelectedOutput(1, 1, true);
    EXPECT_EQ(selected.count(), 0) << "selecting it again emits nothing";
    EXPECT_TRUE(model.isOutputSelected(2, 0)) << "another column keeps its row";

    // Clearing the selected row leaves the column with no selection; no other row takes over.
    model.setSelectedOutput(1, 1, false);
    EXPECT_EQ(selected, (Spy{{1, 1, false}}));
    for (int row = 0; row < 5; ++row)
        EXPECT_FALSE(model.isOutputSelected(row, 1));
}

TEST_F(OutputInternalListModelTest, SetRowCountSetsTheNumberOfColumns)
{
    auto& model = make(&ownNode);
    // A new model has one column, so this flag has to survive both the growth to three columns and
    // the cut back to one.
    model.setSelectedOutput(3, 0, true);
    model.setRowCount(3);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_FALSE(model.isOutputSelected(3, 2));
    model.setSelectedOutput(0, 2, true);
    model.setRowCount(1);
    EXPECT_EQ(model.columnCount(), 1);
    EXPECT_TRUE(model.isOutputSelected(3, 0)) << "surplus columns go from the end";
    model.setRowCount(2);
    EXPECT_FALSE(model.isOutputSelected(0, 1)) << "a column added again starts empty";
}

// The listener only posts; the rows change on the GUI thread. A vanished row is announced while it is still there,
// then removed, and later rows move up with their flags.
TEST_F(OutputInternalListModelTest, UnregisteringAnnouncesTheRowWhileItIsThereThenRemovesIt)
{
    // Done before the model is made, which reads its rows on construction: nodes 0, 1 and 2 become
    // rows 0, 1 and 2.
    remove(3);
    remove(4);
    auto& model = make(&ownNode);
    ASSERT_EQ(model.rowCount(), 3);
    model.setRowCount(2);
    // Row 2's flag shows that flags move up with their row, row 1's flag that they vanish with a
    // removed one.
    model.setSelectedOutput(2, 0, true);
    model.setSelectedOutput(1, 1, true);
    std::vector<std::pair<int, const engine::DataReadAbs*>> announced; // (row, its node then)
    QObject::connect(&model, &OutputInternalListModel::aboutToRemoveOutput, [&](int row) {
        // Runs inside the signal. A null node in the record would mean that the row was already
        // gone when it was announced.
        announced.emplace_back(row, model.rowCount() == 3 ? model.item(row)->node : nullptr);
    });

    remove(1);
    EXPECT_EQ(model.rowCount(), 3) << "nothing changes before the GUI thread runs";
    QCoreApplication::processEvents();
    EXPECT_EQ(announced, (std::vector<std::pair<int, const engine::DataReadAbs*>>{{1, &nodes[1]}}));
    EXPECT_EQ(rowNodes(model), (std::vector<const engine::DataReadAbs*>{&nodes[0], &nodes[2]}));
    EXPECT_TRUE(model.isOutputSelected(1, 0)) << "the former row 2 keeps its flags";
    EXPECT_FALSE(model.isOutputSelected(1, 1)) << "the removed row's flags went with it";
    EXPECT_FALSE(model.isOutputSelected(0, 0));
}

TEST_F(OutputInternalListModelTest, RegistrationAppendsTheRowThenAnnouncesIt)
{
    remove(4);
    auto& model = make(&ownNode);
    model.setRowCount(2);
    std::vector<std::pair<int, int>> added; // (row, row count then)
    // Unlike a removal, an addition is announced afterwards: a count of 5 at the signal for row 4
    // shows that the row was already there.
    QObject::connect(&model, &OutputInternalListModel::addedNewOutput,
                     [&](int row) { added.emplace_back(row, model.rowCount()); });
    add(4);
    QCoreApplication::processEvents();
    EXPECT_EQ(added, (std::vector<std::pair<int, int>>{{4, 5}}));
    EXPECT_EQ(model.item(4)->node, &nodes[4]);
    EXPECT_FALSE(model.isOutputSelected(4, 0));
    EXPECT_FALSE(model.isOutputSelected(4, 1));
}

TEST_F(OutputInternalListModelTest, ModelWithoutNodeListsEveryOutputAtTheNextRegistration)
{
    auto& model = make(nullptr);
    // Without a node to leave out, the model starts empty even though six internal outputs are
    // registered.
    EXPECT_EQ(model.rowCount(), 0);
    remove(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(model.rowCount(), 0) << "an unregistration adds nothing";

    QSignalSpy added(&model, &OutputInternalListModel::addedNewOutput);
    // This registration makes the model catch up with the whole list. Node 0 comes last because it
    // was registered anew, and each of the six rows gets its own signal.
    add(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(rowNodes(model), (std::vector<const engine::DataReadAbs*>{&ownNode, &nodes[1], &nodes[2], &nodes[3],
                                                                        &nodes[4], &nodes[0]}))
        << "none is left out";
    EXPECT_EQ(added, (Spy{{0}, {1}, {2}, {3}, {4}, {5}}));
}

// Changes before the refresh runs ride on one posted call; connections and other types change no row.
TEST_F(OutputInternalListModelTest, ChangesBeforeTheRefreshShareOnePostedCall)
{
    auto& model = make(&ownNode);
    PostedCalls posted;
    model.installEventFilter(&posted);
    QSignalSpy removed(&model, &OutputInternalListModel::aboutToRemoveOutput);
    QSignalSpy added(&model, &OutputInternalListModel::addedNewOutput);

    manager.connect(&nodes[0], &nodes[1]);
    QCoreApplication::processEvents();
    EXPECT_EQ(posted.count, 0) << "a connection";

    // Node 0 leaves and returns before the refresh, yet it counts as one row gone and one row new.
    // From rows 0 1 2 3 4, rows 0 and 2 go, nodes 1, 3 and 4 move up to rows 0 to 2, and node 0 is
    // appended as row 3.
    remove(0);
    remove(2);
    add(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(posted.count, 1);
    EXPECT_EQ(removed, (Spy{{0}, {2}})) << "rows counted before any removal";
    EXPECT_EQ(added, (Spy{{3}}));
    EXPECT_EQ(rowNodes(model), (std::vector<const engine::DataReadAbs*>{&nodes[1], &nodes[3], &nodes[4], &nodes[0]}));
}

// A worker changes the graph while the GUI thread runs: the listener never touches the model off the GUI thread,
// and once the events are processed the rows are the manager's internal outputs.
TEST_F(OutputInternalListModelTest, FollowsAGraphChangedOnAnotherThread)
{
    // The GUI thread check writes a critical line, so an empty capture at the end means that no
    // checked call came from the worker.
    MessageCapture capture(QtCriticalMsg);
    auto& model = make(&ownNode);
    auto& unfiltered = make(nullptr);
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // 200 rounds over five nodes replace each node 40 times. The worker passes no gear and
        // leaves the registry alone.
        for (int round = 0; round < 200; ++round) {
            const size_t i = static_cast<size_t>(round) % kOutputs;
            manager.unregisterItem(&nodes[i]);
            manager.registerItem(nullptr, &nodes[i], true, true, names[i], kInternalOutput, 2, 2);
        }
        // The last change is a removal, so the final list holds four outputs: nodes 0, 2, 3 and 4.
        manager.unregisterItem(&nodes[1]);
        done = true;
    });
    while (!done)
        QCoreApplication::processEvents();
    // After the join nothing more can be posted, so one more pass delivers a refresh that arrived
    // after the loop's last one.
    worker.join();
    QCoreApplication::processEvents();

    std::vector<ConnectionItem> listed;
    manager.listInternalOutputs(listed, &ownNode);
    std::vector<const engine::DataReadAbs*> expected;
    for (const ConnectionItem& item : listed)
        expected.push_back(item.node);
    // Sorted by address on both sides: this test compares which nodes are listed, not their order.
    std::sort(expected.begin(), expected.end());
    for (const OutputInternalListModel* each : {&model, &unfiltered}) {
        std::vector<const engine::DataReadAbs*> rows = rowNodes(*each);
        std::sort(rows.begin(), rows.end());
        // This model also lists the fixture's own node, which stays registered throughout, so it
        // is taken out before the comparison.
        if (each == &unfiltered)
            rows.erase(std::find(rows.begin(), rows.end(), &ownNode));
        EXPECT_EQ(rows, expected);
    }
    EXPECT_TRUE(capture.messages().isEmpty()) << capture.messages().join(QLatin1Char('\n')).toStdString();
}

// A model destroyed while another thread changes the graph: its destructor waits for a listener call in progress,
// and a refresh already posted is dropped with it.
TEST_F(OutputInternalListModelTest, DestroyedWhileAnotherThreadChangesTheGraph)
{
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        // Each pass ends with the node registered again, so all five are back once the worker
        // stops.
        for (int round = 0; !stop; ++round) {
            const size_t i = static_cast<size_t>(round) % kOutputs;
            manager.unregisterItem(&nodes[i]);
            manager.registerItem(nullptr, &nodes[i], true, true, names[i], kInternalOutput, 2, 2);
        }
    });
    for (int i = 0; i < 50; ++i) {
        // Dies at the end of each pass, at an arbitrary point of the worker's loop. It is made
        // directly, without make(), so no tester holds on to it.
        auto model = std::make_unique<OutputInternalListModel>(nullptr, &ownNode, &manager, &registry);
        QCoreApplication::processEvents();
        // The worker may have a node out at this moment, so only the upper bound of five is
        // certain.
        EXPECT_LE(model->rowCount(), static_cast<int>(kOutputs));
    }
    // Set before the join, which would otherwise wait forever on the worker's loop.
    stop = true;
    worker.join();
    // Delivers whatever is still queued now that every model of the loop is gone.
    QCoreApplication::processEvents();
}

// The check the models' mutators run: a call from another thread names the operation in a critical line (builds
// that keep assertions stop there instead: GuiThreadGuardTest).
TEST(GuiThreadCheckTest, ReportsACallFromAnotherThread)
{
#if defined(QT_NO_DEBUG) && !defined(QT_FORCE_ASSERTS)
    MessageCapture capture(QtCriticalMsg);
    QObject model;
    // Joined at once, so its message is stored before the next call, which comes from the object's
    // own thread and must add nothing.
    std::thread([&model] { workspace::checkGuiThread(&model, "Model::write"); }).join();
    workspace::checkGuiThread(&model, "Model::write");
    EXPECT_EQ(capture.messages(), QStringList{QStringLiteral("Model::write: called off the GUI thread")});
#else
    GTEST_SKIP() << "this build keeps assertions: the call stops the program (GuiThreadGuardDeathTest)";
#endif
}

} // namespace
