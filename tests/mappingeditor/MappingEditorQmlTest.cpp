// The mapping editor's QML offscreen: every file loads without a warning with and without its models, the binding
// table's header layout persists from one table to the next, and the items keep the contracts the files rely on.

#include "MappingTestSupport.h"

#include "mappingeditor/BindInTableModel.h"
#include "mappingeditor/BindingTable.h"
#include "mappingeditor/ControlLayerModel.h"
#include "mappingeditor/CurrentAssignmentModel.h"
#include "mappingeditor/MappingEditorQmlTypes.h"
#include "os/mapping/DeviceDefinition.h"
#include "support/QmlHarness.h"

#include <QQuickItem>
#include <QSettings>

#include <gtest/gtest.h>

using namespace os::mapping;
using namespace kestro::test;

namespace
{

const QUrl kFolder(QStringLiteral("qrc:/data/components/mapping/"));

class MappingEditorQml : public MappingFolder
{
  protected:
    MappingEditorQml()
    {
        mappingeditor::registerQmlTypes();
        QSettings().remove(QString::fromLatin1(BindingTable::kSettingsKey));
        mapping = open();
        for (int note = 36; note < 41; ++note) {
            MidiButton part;
            part.action = note == 36 ? ACTION_PLAY : ACTION_CUE + (note - 37);
            part.buttonType = MidiButton::PUSH;
            part.downDown = {9, 1, note, 127, 0};
            part.upDown = {9, 1, note, 0, 0};
            mapping->setControl(Control(part, false), MAPSUBMAP_PLAYER, 0);
        }
    }

    std::unique_ptr<BindingTable> table(QmlHarness& harness, BindInTableModel* model)
    {
        auto object = harness.createFromText("import IXO 1.0\nBindingTable { width: 520; height: 160 }\n",
                                             kFolder.resolved(QUrl(QStringLiteral("MappingEditor.qml"))));
        auto* made = qobject_cast<BindingTable*>(object.release());
        if (made != nullptr)
            made->setModel(model);
        return std::unique_ptr<BindingTable>(made);
    }

    std::unique_ptr<Mapping> mapping;
};

} // namespace

TEST_F(MappingEditorQml, EveryFileLoadsWithAndWithoutItsModels)
{
    QmlHarness harness;
    for (const char* file : {"MappingEditor.qml", "LayerList.qml", "CurrentAssignmentsPopup.qml", "BindingTableView.qml"}) {
        auto object = harness.create(kFolder.resolved(QUrl(QString::fromLatin1(file))));
        EXPECT_NE(object, nullptr) << file;
    }

    const std::string file = path("Pad_device.xml");
    DeviceDefinition definition(String::fromUtf8(file.c_str(), file.size()), String("Pad"), String("Test"));
    definition.addModifierInput(String("Shift"));
    definition.addModifierMessage(0, MidiMessage(9, 1, 36, 0));
    ControlLayerModel layers(nullptr, &definition, nullptr);
    auto layerList = harness.create(kFolder.resolved(QUrl(QStringLiteral("LayerList.qml"))),
                                    {{QStringLiteral("layerModel"), QVariant::fromValue<QObject*>(&layers)}});
    ASSERT_NE(layerList, nullptr);
    harness.settle();
    auto* root = qobject_cast<QQuickItem*>(layerList.get());
    EXPECT_NE(findItem(root, QStringLiteral("layer_0")), nullptr);
    EXPECT_NE(findItem(root, QStringLiteral("rangeMessage_0")), nullptr);
    layers.add(QStringLiteral("Deck"));
    harness.settle();
    EXPECT_NE(findItem(root, QStringLiteral("layer_1")), nullptr);
}

TEST_F(MappingEditorQml, PopupShowsACardPerAssignment)
{
    QmlHarness harness;
    std::vector<Control> play;
    mapping->findControls(ACTION_PLAY, MAPSUBMAP_PLAYER, 0, play);
    MidiControlChange fader;
    fader.action = ACTION_PLAY;
    fader.msb = {11, 1, 7, 0, 0};
    fader.wheelMode = 7;
    play.emplace_back(fader, false);
    auto* model = new CurrentAssignmentModel();
    model->setControls(QList<Control>(play.begin(), play.end()));

    auto popup = harness.create(kFolder.resolved(QUrl(QStringLiteral("CurrentAssignmentsPopup.qml"))),
                                {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model)},
                                 {QStringLiteral("actionString"), QStringLiteral("ACTION_PLAY")}});
    ASSERT_NE(popup, nullptr);
    model->setParent(popup.get());
    harness.settle();
    auto* root = qobject_cast<QQuickItem*>(popup.get());
    EXPECT_NE(findItem(root, QStringLiteral("assignment_1")), nullptr);
    EXPECT_FALSE(findItem(root, QStringLiteral("noAssignments"))->isVisible());
    EXPECT_TRUE(findItem(findItem(root, QStringLiteral("assignment_1")), QStringLiteral("fromField"))->isVisible());

    model->removeMapping(0);
    harness.settle();
    EXPECT_EQ(findItem(root, QStringLiteral("assignment_1")), nullptr);
    model->removeMapping(0);
    harness.settle();
    EXPECT_TRUE(findItem(root, QStringLiteral("noAssignments"))->isVisible());
}

TEST_F(MappingEditorQml, TableShowsItsModelAndKeepsItsHeaderLayout)
{
    QmlHarness harness;
    BindInTableModel model(nullptr, mapping.get(), MAPSUBMAP_PLAYER, 0);
    {
        auto first = table(harness, &model);
        ASSERT_NE(first, nullptr);
        harness.settle();
        EXPECT_TRUE(first->headerVisible());
        EXPECT_EQ(first->model(), &model);
        EXPECT_EQ(first->columnWidth(0), 200);
        EXPECT_EQ(first->columnWidth(4), 80);
        first->moveColumn(3, 0); // channel first
        first->resizeColumn(1, 150);
        first->edit(0, 0, 7);    // view column 0 is now the channel
        EXPECT_EQ(model.data(0, 3, Qt::DisplayRole).toInt(), 7);
        first->setModel(nullptr);
        EXPECT_FALSE(first->headerVisible());
    }
    auto second = table(harness, &model);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->columnOrder(), (QList<int>{3, 0, 1, 2, 4}));
    EXPECT_EQ(second->columnWidth(1), 150); // the action column kept its new width
    EXPECT_EQ(second->headerState(), "order=3,0,1,2,4;widths=150,80,80,80,80");

    const struct
    {
        const char* state;
    } rejected[] = {{"\x01\x02\xff"}, {"order=0,1,2,3;widths=1,2,3,4"}, {"order=0,0,1,2,3;widths=80,80,80,80,80"},
                    {"order=0,1,2,3,4;widths=5,80,80,80,80"}};
    for (const auto& r : rejected)
        EXPECT_FALSE(second->restoreHeaderState(QString::fromLatin1(r.state))) << r.state;
    EXPECT_EQ(second->columnOrder(), (QList<int>{3, 0, 1, 2, 4}));

    second->selectRow(1, false, false);
    second->selectRow(3, false, true);
    EXPECT_EQ(second->selectedRows(), (QList<int>{1, 2, 3}));
    second->selectRow(2, true, false);
    EXPECT_EQ(second->selectedRows(), (QList<int>{1, 3}));
}

TEST_F(MappingEditorQml, AnOldBinaryHeaderStateIsIgnored)
{
    QSettings().setValue(QString::fromLatin1(BindingTable::kSettingsKey), QByteArray("\x00\x00\x00\xff\x01", 5));
    QmlHarness harness;
    auto made = table(harness, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->columnOrder(), (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(made->headerVisible());
}

TEST_F(MappingEditorQml, ItemsKeepTheirContracts)
{
    BindingTable table;
    QmlHarness::expectContract(&table, {{"model"}, {}, {"modelChanged()"}}, "BindingTable");
    BindInTableModel bindings;
    QmlHarness::expectContract(&bindings, {{}, {"setData(int,int,QVariant,int)", "setData(int,int,QVariant)", "remove(int)", "add()", "data(int,int,int)"}, {}}, "BindInTableModel");
    ControlLayerModel layers;
    QmlHarness::expectContract(&layers,
                               {{},
                                {"controlRangeListModel(int)", "getModifierAssignments(int)", "setData(int,QVariant,int)",
                                 "add(QString)", "remove(int)", "removeSwitchControl(CurrentAssignmentModel*,int)"},
                                {"controlRemoved(os::mapping::Control)", "controlChanged(os::mapping::Control)"}},
                               "ControlLayerModel");
    ControlRangeListModel ranges;
    QmlHarness::expectContract(&ranges, {{}, {"setData(int,QVariant,int)", "remove(int)"}, {}}, "ControlRangeListModel");
    CurrentAssignmentModel assignments;
    QmlHarness::expectContract(&assignments,
                               {{"rowCount"},
                                {"removeMapping(int)", "setData(int,QVariant,CurrentAssignmentRoles)", "getWheelModeOptions()",
                                 "getCommandTypeOptions()", "getNoteTypeOptions()", "getResolutionOptions()"},
                                {"controlChanged(os::mapping::Control)", "controlRemoved(os::mapping::Control)",
                                 "rowCountChanged()"}},
                               "CurrentAssignmentModel");
    CurrentAssignmentCommandItem item;
    QmlHarness::expectContract(&item,
                               {{"command", "channel", "number", "layer", "value"},
                                {"setLight(int,bool)", "setControl(os::mapping::Control)"},
                                {"lightChanged(CurrentAssignmentCommandItem*,int,bool)"}},
                               "CurrentAssignmentCommandItem");
}
