// Learning a controller's layers as the controller window does it: a controller on virtual MIDI ports, listed by the
// program's device manager, its row in a gear's device list, the layer model of its mapping, and messages the
// controller plays arriving through its device thread.

#include "EditorTestSupport.h"

#include "controllers/devices/VirtualController.h"
#include "controllers/mapping/DeviceDefinition.h"
#include "controllers/mapping/MapSubmapType.h"
#include "mappingeditor/ControlLayerModel.h"
#include "mappingeditor/CurrentAssignmentModel.h"
#include "mappingui/DeviceListModel.h"
#include "mappingui/MappingListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace os::mapping;
using namespace kestro::test;
using Roles = ControlLayerModel::ControlLayerRoles;

namespace
{

class LearnOnAController : public ::testing::Test
{
  protected:
    LearnOnAController()
    {
        editorApplication();
        pad = std::make_unique<VirtualController>("Pad");
        devices = std::make_unique<DeviceListModel>(nullptr, nullptr, nullptr, nullptr, MAPSUBMAP_PLAYER, 0,
                                                    pad->devices.get(), &pad->data.manager);
    }
    ~LearnOnAController() override
    {
        devices.reset(); // its mappers leave the device before the manager stops
        pad.reset();
    }

    // The layers of the controller's first mapping, as its expanded row shows them.
    ControlLayerModel* layers()
    {
        auto* mappings = qobject_cast<MappingListModel*>(devices->mappings(0));
        return mappings != nullptr ? mappings->getControlLayerModel(0) : nullptr;
    }
    DeviceDefinition* definition()
    {
        return pad->data.manager.getDeviceDefinition(String("Pad"), String("default"));
    }
    // Asks the manager first: its lock comes before a definition's, never inside it.
    ModifierInput input(int index)
    {
        DeviceDefinition* found = definition();
        std::lock_guard guard(*found);
        return found->modifierInputs().at(static_cast<size_t>(index));
    }
    // The controller plays; the GUI thread runs until `done` holds.
    static bool playUntil(VirtualController& controller, std::vector<std::vector<uint8_t>> messages,
                          const std::function<bool()>& done)
    {
        for (auto& bytes : messages)
            if (!controller.play(std::move(bytes)))
                return false;
        return QTest::qWaitFor(done, 5000);
    }

    std::unique_ptr<VirtualController> pad;
    std::unique_ptr<DeviceListModel> devices;
};

} // namespace

TEST_F(LearnOnAController, RangeLearningOpensTheControllerAddsEachControlOnceAndClosesIt)
{
    ASSERT_EQ(devices->rowNames(), QStringList{"Pad"});
    ControlLayerModel* model = layers();
    ASSERT_NE(model, nullptr);
    model->add(QStringLiteral("Shift"));
    ControlRangeListModel* range = model->controlRangeListModel(0);
    ASSERT_NE(range, nullptr);
    QAbstractItemModelTester tester(range, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The list is reset for each learned control; the views hear it on the GUI thread only.
    std::vector<bool> onGuiThread;
    QThread* gui = QCoreApplication::instance()->thread();
    QObject::connect(range, &QAbstractItemModel::modelReset, range,
                     [&] { onGuiThread.push_back(QThread::currentThread() == gui); });

    EXPECT_FALSE(pad->play({0x90, 36, 127})) << "closed while nothing uses it";
    model->setData(0, true, Roles::ControlRangeLearnRole);
    ASSERT_NE(devices->mapperAt(0), nullptr) << "learning opened the controller";
    EXPECT_TRUE(model->isConnected());

    // The same key twice (the value takes no part for notes), then another key: two rows.
    ASSERT_TRUE(playUntil(*pad, {{0x90, 36, 127}, {0x90, 36, 90}, {0x90, 37, 127}},
                          [&] { return range->rowCount() == 2; }));
    QTest::qWait(50);
    ASSERT_EQ(range->rowCount(), 2);
    EXPECT_EQ(range->data(range->index(0), ControlRangeListModel::NoteRole).toInt(), 36);
    EXPECT_EQ(range->data(range->index(1), ControlRangeListModel::NoteRole).toInt(), 37);
    EXPECT_EQ(onGuiThread, (std::vector<bool>{true, true}));
    EXPECT_EQ(input(0).map.messages.size(), 2u);

    model->setData(0, false, Roles::ControlRangeLearnRole);
    EXPECT_EQ(devices->mapperAt(0), nullptr) << "the controller opened for learning closes again";
    EXPECT_FALSE(model->isConnected());
    EXPECT_EQ(model->learnRecordCount(), 0u);
    EXPECT_FALSE(pad->play({0x90, 38, 127}));
    QCoreApplication::processEvents();
    EXPECT_EQ(range->rowCount(), 2);
}

TEST_F(LearnOnAController, ACombineLayerLearnsTwoSwitchesForFourStatesThatTheFileKeeps)
{
    devices->setSelected(0, true); // in use by the gear before learning: it stays open afterwards
    ASSERT_NE(devices->mapperAt(0), nullptr);
    ControlLayerModel* model = layers();
    ASSERT_NE(model, nullptr);
    model->add(QStringLiteral("Deck"));
    model->setData(0, 2, Roles::ModifierTypeRole); // combine
    model->setData(0, true, Roles::ModifierLearnRole);
    CurrentAssignmentModel* switches = model->getModifierAssignments(0);
    ASSERT_NE(switches, nullptr);
    ASSERT_TRUE(playUntil(*pad, {{0x90, 40, 127}, {0x90, 41, 127}, {0x90, 41, 127}},
                          [&] { return switches->rowCount() == 2; }));
    QTest::qWait(50);
    model->setData(0, false, Roles::ModifierLearnRole);
    EXPECT_NE(devices->mapperAt(0), nullptr);

    ASSERT_EQ(input(0).modSwitch.controls.size(), 2u);
    EXPECT_EQ(input(0).modSwitch.stateCount, 4);
    EXPECT_EQ(switches->controls()[1].buttonPart().downDown.note, 41);

    ASSERT_TRUE(definition()->save(false));
    DeviceDefinition reread(definition()->path(), String("Pad"), String("default"));
    std::lock_guard guard(reread);
    ASSERT_EQ(reread.modifierInputs().size(), 1u);
    const ModifierSwitch& read = reread.modifierInputs()[0].modSwitch;
    EXPECT_EQ(read.type, ModifierSwitch::COMBINE);
    ASSERT_EQ(read.controls.size(), 2u);
    EXPECT_EQ(read.controls[0].message().note, 40);
    EXPECT_EQ(read.controls[1].message().note, 41);
    EXPECT_EQ(read.stateCount, 4);
}
