// The mapping editor's QML offscreen: every file loads without a warning with and without its models, the binding
// table's header layout persists from one table to the next, and the items keep the contracts the files rely on.

#include "MappingTestSupport.h"

#include "controllers/mapping/DeviceDefinition.h"
#include "mappingeditor/BindInTableModel.h"
#include "mappingeditor/BindingTable.h"
#include "mappingeditor/ControlLayerModel.h"
#include "mappingeditor/CurrentAssignmentModel.h"
#include "mappingeditor/MappingEditorQmlTypes.h"
#include "support/QmlHarness.h"

#include <QImage>
#include <QQuickItem>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace os::mapping;
using namespace kestro::test;

// The mapping list of one controller as the editor reads it, over one mapping and one device definition.
class StubMappingList : public QAbstractListModel
{
    Q_OBJECT
  public:
    // Both pointers are borrowed and the class never deletes them, so the two models have to be
    // declared before the list and outlive it.
    StubMappingList(BindInTableModel* bindings, ControlLayerModel* layers)
        : bindings_(bindings)
        , layers_(layers)
    {}
    // The list is flat: a valid parent has no children, and the top level has two fixed rows.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Row 0 answers "default", selected and expanded; row 1 answers "Scratch set" and false
        // for both flags. The locked role has no case of its own and falls to the default, so
        // neither row is locked.
        switch (role) {
        case Qt::UserRole + 1:
            return index.row() == 0 ? QStringLiteral("default") : QStringLiteral("Scratch set");
        case Qt::UserRole + 2:
        case Qt::UserRole + 3:
            return index.row() == 0;
        default:
            return false;
        }
    }
    QHash<int, QByteArray> roleNames() const override
    {
        // The delegates reach data() through these names, so the numbers here have to match the
        // cases of the switch there.
        return {{Qt::UserRole + 1, "name"},
                {Qt::UserRole + 2, "selected"},
                {Qt::UserRole + 3, "expanded"},
                {Qt::UserRole + 4, "locked"}};
    }
    // Row 1 gets null from both getters, which lets a test tell the expanded row from the
    // collapsed one by whether a binding table exists in it.
    Q_INVOKABLE QObject* getBindInTableModel(int row) { return row == 0 ? bindings_ : nullptr; }
    Q_INVOKABLE QObject* getControlLayerModel(int row) { return row == 0 ? layers_ : nullptr; }

  private:
    BindInTableModel* bindings_;
    ControlLayerModel* layers_;
};

namespace
{

// Saves what the harness shows when KESTRO_SCREENSHOTS names a folder; true when the picture is not blank.
bool drawn(QmlHarness& harness, int width, int height, const char* name)
{
    // Saving comes before the pixel check, so a blank picture is written too and can be looked at
    // after a failure.
    const QImage image = harness.grab(width, height);
    const QString folder = qEnvironmentVariable("KESTRO_SCREENSHOTS");
    // An unset variable reads as an empty string and nothing is written. The result of save() is
    // ignored and QImage creates no folders, so a missing folder gives no file but does not fail
    // the test.
    if (!folder.isEmpty())
        image.save(folder + QLatin1Char('/') + QLatin1String(name));
    // Every fourth pixel in each direction is compared with the top left one, and the first
    // difference ends the search. A 480 by 560 picture has at most 120 x 140 = 16800 samples.
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            if (image.pixel(x, y) != image.pixel(0, 0))
                return true;
    // Reached by a picture whose samples all have one colour, and also by a null image, whose
    // height of 0 skips the loops.
    return false;
}

// The closing slash matters: resolved() replaces what follows the last slash, so "LayerList.qml"
// becomes qrc:/data/components/mapping/LayerList.qml. Without it the "mapping" part would be
// replaced.
const QUrl kFolder(QStringLiteral("qrc:/data/components/mapping/"));

// GoogleTest builds a new fixture for each test, so each one starts with its own mapping of five
// push buttons and with no saved header layout.
class MappingEditorQml : public MappingFolder
{
  protected:
    MappingEditorQml()
    {
        // The types have to be registered before a harness loads QML that imports them, which is
        // why this stands in the constructor and not in the tests.
        mappingeditor::registerQmlTypes();
        // QSettings outlives the objects that write to it. Without this removal a column order
        // saved by one test would be read by the tables of the next.
        QSettings().remove(QString::fromLatin1(BindingTable::kSettingsKey));
        mapping = open();
        // Five notes give five rows: note 36 is bound to PLAY, and notes 37 to 40 to ACTION_CUE +
        // 0 up to ACTION_CUE + 3. The table test selects up to row 3 and so needs at least four.
        for (int note = 36; note < 41; ++note) {
            MidiButton part;
            part.action = note == 36 ? ACTION_PLAY : ACTION_CUE + (note - 37);
            part.buttonType = MidiButton::PUSH;
            // Press and release share command 9, channel 1 and the note, and differ in the value:
            // 127 for down, 0 for up. MIDI treats a note-on with velocity 0 as a release.
            part.downDown = {9, 1, note, 127, 0};
            part.upDown = {9, 1, note, 0, 0};
            mapping->setControl(Control(part, false), MAPSUBMAP_PLAYER, 0);
        }
    }

    // The bindings of PLAY in the mapping (a push button) and an absolute fader on controller 7, on "Pad".
    QList<Control> playAssignments()
    {
        // PLAY is bound once by the constructor, on note 36, so the button becomes entry 0 and the
        // fader appended below becomes entry 1. The popup tests rely on that order.
        std::vector<Control> play;
        mapping->findControls(ACTION_PLAY, MAPSUBMAP_PLAYER, 0, play);
        MidiControlChange fader;
        fader.action = ACTION_PLAY;
        // Command 11 is the MIDI control change, here for channel 1 and controller number 7. The
        // range is 0 to 127, since a control change carries seven bits.
        fader.msb = {11, 1, 7, 0, 0};
        fader.wheelMode = 7;
        fader.to = 127;
        fader.max = 127;
        play.emplace_back(fader, false);
        // The loop takes references, so the name lands in the vector's own controls before they
        // are copied into the list.
        for (Control& control : play)
            control.setControllerName(String("Pad"));
        return QList<Control>(play.begin(), play.end());
    }

    // The table is built without a model and gets it afterwards, so a null model is a valid
    // argument. A failed creation or cast comes back as null, which the callers assert on.
    std::unique_ptr<BindingTable> table(QmlHarness& harness, BindInTableModel* model)
    {
        // The URL is the base for the text, as though it stood in the mapping folder; the content
        // of MappingEditor.qml is not what gets loaded here.
        auto object = harness.createFromText("import IXO 1.0\nBindingTable { width: 520; height: 160 }\n",
                                             kFolder.resolved(QUrl(QStringLiteral("MappingEditor.qml"))));
        // Ownership moves from the generic object to a pointer of the table's own type, so the
        // caller's scope decides when the table is destroyed. The layout test depends on that.
        auto* made = qobject_cast<BindingTable*>(object.release());
        if (made != nullptr)
            made->setModel(model);
        return std::unique_ptr<BindingTable>(made);
    }

    // The binding models take this as a raw pointer. As a fixture member it is destroyed after the
    // test body, and with it after the models declared there.
    std::unique_ptr<Mapping> mapping;
};

} // namespace

TEST_F(MappingEditorQml, EveryFileLoadsWithAndWithoutItsModels)
{
    QmlHarness harness;
    for (const char* file :
         {"MappingEditor.qml", "LayerList.qml", "CurrentAssignmentsPopup.qml", "BindingTableView.qml"}) {
        // Nothing is passed in, so each file has to cope with unset models. The object dies at the
        // end of its pass, before the next file is loaded.
        auto object = harness.create(kFolder.resolved(QUrl(QString::fromLatin1(file))));
        EXPECT_NE(object, nullptr) << file;
    }

    const std::string file = path("Pad_device.xml");
    DeviceDefinition definition(String::fromUtf8(file.c_str(), file.size()), String("Pad"), String("Test"));
    // The input comes first because the message below is added to modifier 0, the one created
    // here.
    definition.addModifierInput(String("Shift"));
    definition.addModifierMessage(0, MidiMessage(9, 1, 36, 0));
    // Declared before the item that shows it, so the item is destroyed first and does not outlive
    // its model.
    ControlLayerModel layers(nullptr, &definition, nullptr);
    auto layerList = harness.create(kFolder.resolved(QUrl(QStringLiteral("LayerList.qml"))),
                                    {{QStringLiteral("layerModel"), QVariant::fromValue<QObject*>(&layers)}});
    ASSERT_NE(layerList, nullptr);
    // Lookups by object name follow a settle(), which gives the view time to create its delegates.
    harness.settle();
    auto* root = qobject_cast<QQuickItem*>(layerList.get());
    EXPECT_NE(findItem(root, QStringLiteral("layer_0")), nullptr);
    EXPECT_NE(findItem(root, QStringLiteral("rangeMessage_0")), nullptr);
    // The model was handed over with one layer, so the new one becomes index 1. The view has to
    // pick it up from the model's own notification, as the property is not set again.
    layers.add(QStringLiteral("Deck"));
    harness.settle();
    EXPECT_NE(findItem(root, QStringLiteral("layer_1")), nullptr);
}

TEST_F(MappingEditorQml, PopupShowsACardPerAssignment)
{
    QmlHarness harness;
    auto* model = new CurrentAssignmentModel();
    // The controls are in place before the popup is created, so the first cards come from the
    // initial content and not from a later change.
    model->setControls(playAssignments());

    auto popup = harness.create(kFolder.resolved(QUrl(QStringLiteral("CurrentAssignmentsPopup.qml"))),
                                {{QStringLiteral("model"), QVariant::fromValue<QObject*>(model)},
                                 {QStringLiteral("actionString"), QStringLiteral("ACTION_PLAY")}});
    ASSERT_NE(popup, nullptr);
    // The model was created without a parent because the popup did not exist yet. From here the
    // popup owns it and deletes it with itself.
    model->setParent(popup.get());
    harness.settle();
    auto* root = qobject_cast<QQuickItem*>(popup.get());
    // Numbering starts at 0, so card 1 is the second of the two assignments, the fader. The notice
    // for an empty list exists all along and is merely hidden.
    EXPECT_NE(findItem(root, QStringLiteral("assignment_1")), nullptr);
    EXPECT_FALSE(findItem(root, QStringLiteral("noAssignments"))->isVisible());
    // The inner search starts at card 1, so a field of the same name in the button's card cannot
    // satisfy the check.
    EXPECT_TRUE(findItem(findItem(root, QStringLiteral("assignment_1")), QStringLiteral("fromField"))->isVisible());

    // The title names the action as the binding table does.
    QQuickItem* title = findItem(root, QStringLiteral("assignmentsTitle"));
    ASSERT_NE(title, nullptr);
    // Both sides go through the action's name, and the expected text comes from displayName(), so
    // no wording is fixed here. The title is read right after the property is set, because a QML
    // binding is evaluated at once.
    for (const int action : {int(ACTION_PLAY), int(ACTION_HOTCUE_JUMP1), int(ACTION_EQ_HIGH1)}) {
        const QString name = QString::fromUtf8(actionName(action).c_str());
        popup->setProperty("actionString", name);
        EXPECT_EQ(title->property("text").toString(), BindInTableModel::displayName(name)) << name.toStdString();
    }

    // Removing index 0 moves the fader from 1 to 0, so card 1 disappears although the fader stays.
    // The second call therefore uses index 0 again and empties the list.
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
    // One model serves both tables and is declared outside the inner scope, so it outlives the
    // first of them.
    BindInTableModel model(nullptr, mapping.get(), MAPSUBMAP_PLAYER, 0);
    {
        // The scope destroys the first table before the second is created. What the second knows
        // about the layout can then come from the settings alone.
        auto first = table(harness, &model);
        ASSERT_NE(first, nullptr);
        harness.settle();
        EXPECT_TRUE(first->headerVisible());
        EXPECT_EQ(first->model(), &model);
        // The initial widths are 200 for the action column and 80 for the other four: 200 + 4 x 80
        // = 520, exactly the width of the table.
        EXPECT_EQ(first->columnWidth(0), 200);
        EXPECT_EQ(first->columnWidth(4), 80);
        // The sideways bar follows the five columns' 520 px, whichever width the table had first.
        QQuickItem* sideways = findItem(first.get(), QStringLiteral("bindingTableHorizontalBar"));
        ASSERT_NE(sideways, nullptr);
        // The sequence crosses the limit in both directions: the bar shows at 120, hides at 520,
        // shows at 400 and hides again. At exactly 520 the columns fit, so the comparison is
        // strict.
        for (const int width : {120, 520, 400, 520}) {
            first->setWidth(width);
            harness.settle();
            EXPECT_EQ(sideways->isVisible(), width < 520) << width;
        }
        // Taking column 3 to the front turns the order 0,1,2,3,4 into 3,0,1,2,4. The calls that
        // follow count columns as they are shown, so this has to come first.
        first->moveColumn(3, 0); // channel first
        // View column 1 is now model column 0, the action, whose width goes from 200 to 150.
        first->resizeColumn(1, 150);
        // The value arrives in model column 3, which shows that an edit is translated through the
        // current order. Without that, 7 would go to the action in column 0.
        first->edit(0, 0, 7); // view column 0 is now the channel
        EXPECT_EQ(model.data(0, 3, Qt::DisplayRole).toInt(), 7);
        // Taking the model away hides the header but leaves the saved layout alone, as the next
        // table still finds it.
        first->setModel(nullptr);
        EXPECT_FALSE(first->headerVisible());
    }
    auto second = table(harness, &model);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->columnOrder(), (QList<int>{3, 0, 1, 2, 4}));
    EXPECT_EQ(second->columnWidth(1), 150); // the action column kept its new width
    // The two lists are ordered differently. The order names model columns from left to right,
    // while the widths go by model column, so the action's 150 stands first although it is shown
    // second.
    EXPECT_EQ(second->headerState(), "order=3,0,1,2,4;widths=150,80,80,80,80");

    // Each entry breaks the format in its own way: text without the two keys, four columns in
    // place of five, column 0 twice with column 4 missing, and a width of 5 pixels.
    const struct
    {
        const char* state;
    } rejected[] = {{"\x01\x02\xff"},
                    {"order=0,1,2,3;widths=1,2,3,4"},
                    {"order=0,0,1,2,3;widths=80,80,80,80,80"},
                    {"order=0,1,2,3,4;widths=5,80,80,80,80"}};
    for (const auto& r : rejected)
        EXPECT_FALSE(second->restoreHeaderState(QString::fromLatin1(r.state))) << r.state;
    // A refused state must leave no trace; applying the order before checking the widths would
    // show here after the fourth entry.
    EXPECT_EQ(second->columnOrder(), (QList<int>{3, 0, 1, 2, 4}));

    // A plain selection takes row 1, the second flag extends it to row 3 and so takes in row 2,
    // and the first flag toggles row 2 off again without touching the others.
    second->selectRow(1, false, false);
    second->selectRow(3, false, true);
    EXPECT_EQ(second->selectedRows(), (QList<int>{1, 2, 3}));
    second->selectRow(2, true, false);
    EXPECT_EQ(second->selectedRows(), (QList<int>{1, 3}));
}

TEST_F(MappingEditorQml, AnOldBinaryHeaderStateIsIgnored)
{
    // The length is given because the data begins with zero bytes, at which a plain C string would
    // end. The value has to be written after the constructor cleared the key and before the table
    // is created.
    QSettings().setValue(QString::fromLatin1(BindingTable::kSettingsKey), QByteArray("\x00\x00\x00\xff\x01", 5));
    QmlHarness harness;
    auto made = table(harness, nullptr);
    ASSERT_NE(made, nullptr);
    // The unreadable value leaves the table in its initial order and does not stop it from being
    // created. The header is hidden because there is no model.
    EXPECT_EQ(made->columnOrder(), (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(made->headerVisible());
}

// The three inner lists name properties, invokable methods and signals in that order. The objects
// are built without arguments, so no mapping or device is involved.
TEST_F(MappingEditorQml, ItemsKeepTheirContracts)
{
    BindingTable table;
    QmlHarness::expectContract(&table, {{"model"}, {}, {"modelChanged()"}}, "BindingTable");
    BindInTableModel bindings;
    // setData stands here twice because Qt's meta-object system records a call with its default
    // argument left out as a separate signature.
    QmlHarness::expectContract(
        &bindings,
        {{},
         {"setData(int,int,QVariant,int)", "setData(int,int,QVariant)", "remove(int)", "add()", "data(int,int,int)"},
         {}},
        "BindInTableModel");
    ControlLayerModel layers;
    // Signatures are compared as text, and the meta-object compiler keeps a type as the
    // declaration spells it. The namespace in os::mapping::Control is therefore part of the
    // contract, and so is its absence from CurrentAssignmentModel.
    QmlHarness::expectContract(
        &layers,
        {{},
         {"controlRangeListModel(int)", "getModifierAssignments(int)", "setData(int,QVariant,int)", "add(QString)",
          "remove(int)", "removeSwitchControl(CurrentAssignmentModel*,int)"},
         {"controlRemoved(os::mapping::Control)", "controlChanged(os::mapping::Control)"}},
        "ControlLayerModel");
    ControlRangeListModel ranges;
    QmlHarness::expectContract(&ranges, {{}, {"setData(int,QVariant,int)", "remove(int)"}, {}},
                               "ControlRangeListModel");
    CurrentAssignmentModel assignments;
    QmlHarness::expectContract(
        &assignments,
        {{"rowCount"},
         {"removeMapping(int)", "setData(int,QVariant,CurrentAssignmentRoles)", "getWheelModeOptions()",
          "getCommandTypeOptions()", "getNoteTypeOptions()", "getResolutionOptions()"},
         {"controlChanged(os::mapping::Control)", "controlRemoved(os::mapping::Control)", "rowCountChanged()"}},
        "CurrentAssignmentModel");
    CurrentAssignmentCommandItem item;
    QmlHarness::expectContract(&item,
                               {{"command", "channel", "number", "layer", "value"},
                                {"setLight(int,bool)", "setControl(os::mapping::Control)"},
                                {"lightChanged(CurrentAssignmentCommandItem*,int,bool)"}},
                               "CurrentAssignmentCommandItem");
}

TEST_F(MappingEditorQml, LearnMenuOffersTheAssignmentsAndClearing)
{
    QmlHarness harness;
    auto menu = harness.create(kFolder.resolved(QUrl(QStringLiteral("LearnMenu.qml"))),
                               {{QStringLiteral("learnId"), QStringLiteral("ACTION_PLAY")},
                                {QStringLiteral("actionString"), QStringLiteral("ACTION_PLAY")}});
    ASSERT_NE(menu, nullptr);
    harness.settle();
    auto* root = qobject_cast<QQuickItem*>(menu.get());
    // The menu is held as a plain QObject, so there is no member pointer to connect to and the
    // signal is found by its signature at run time. The spy has to exist before the clicks.
    QSignalSpy actions(menu.get(), SIGNAL(actionPerformed(QString, QVariant)));
    for (const char* row : {"assignmentsRow", "clearRow"}) {
        QQuickItem* item = findItem(root, QString::fromLatin1(row));
        ASSERT_NE(item, nullptr) << row;
        // The centre of the row is converted from item to scene coordinates, which the window uses
        // for its mouse events. For a row 100 wide and 30 high that is the local point (50, 15).
        QTest::mouseClick(&harness.window(), Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        harness.settle();
    }
    // An assertion, because the lines below index into both entries. The clicks came in order, so
    // entry 0 belongs to the assignments row and entry 1 to the clear row.
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0][0].toString(), "SHOW_CURRENT_ASSIGNMENTS_POPUP");
    // value<QVariant>() gives the same result whether the recorded argument is the payload itself
    // or a QVariant wrapped in another.
    const QVariantMap request = actions[0][1].value<QVariant>().toMap();
    EXPECT_EQ(request.value(QStringLiteral("file")).toString(), "mapping/CurrentAssignmentsPopup.qml");
    EXPECT_EQ(request.value(QStringLiteral("properties")).toMap().value(QStringLiteral("actionString")).toString(),
              "ACTION_PLAY");
    // Clearing reports the action itself with a marker text, whereas the assignments row sends a
    // command name with the file to open and its properties.
    EXPECT_EQ(actions[1][0].toString(), "ACTION_PLAY");
    EXPECT_EQ(actions[1][1].value<QVariant>().toString(), "midilearn_cleared");
}

TEST_F(MappingEditorQml, AnExpandedMappingShowsItsBindingsAndLayers)
{
    QmlHarness harness;
    const std::string file = path("Pad_device.xml");
    DeviceDefinition definition(String::fromUtf8(file.c_str(), file.size()), String("Pad"), String("Test"));
    definition.addModifierInput(String("Shift"));
    MidiButton shift;
    shift.buttonType = MidiButton::PUSH;
    shift.downDown = {9, 1, 64, 127, 0};
    shift.upDown = {9, 1, 64, 0, 0};
    // Modifier 0 gets both a control that switches it, note 64, and a message it applies to, note
    // 36. The control is what the lookup of switchControl_0 finds.
    definition.addModifierControl(0, Control(shift, false));
    definition.addModifierMessage(0, MidiMessage(9, 1, 36, 0));
    // The models, then the list over them, then the editor: destruction runs the other way, so
    // nothing on screen is left with a dead model.
    BindInTableModel bindings(nullptr, mapping.get(), MAPSUBMAP_PLAYER, 0);
    ControlLayerModel layers(nullptr, &definition, nullptr);
    StubMappingList list(&bindings, &layers);

    // Initial properties reach the root object, here the Rectangle, so the alias passes the list
    // on to the nested editor. Shot.qml is just a base URL that lets "../common" and the
    // neighbouring components resolve. The editor's 456 leaves a margin of 12 on each side of 480.
    auto editor = harness.createFromText(
        "import QtQuick\nimport \"../common\"\nRectangle { width: 480; height: 560; color: Skin.ground\n"
        "property alias list: editor.mappingListModel\n"
        "MappingEditor { id: editor; x: 12; y: 12; width: 456 } }\n",
        kFolder.resolved(QUrl(QStringLiteral("Shot.qml"))),
        {{QStringLiteral("list"), QVariant::fromValue<QObject*>(&list)}});
    ASSERT_NE(editor, nullptr);
    harness.settle(200);
    auto* root = qobject_cast<QQuickItem*>(editor.get());
    auto* table = qobject_cast<BindingTable*>(findItem(root, QStringLiteral("bindingTable")));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->model(), &bindings);
    EXPECT_NE(findItem(root, QStringLiteral("switchControl_0")), nullptr);
    QQuickItem* single = findItem(root, QStringLiteral("layerType_0"));
    ASSERT_NE(single, nullptr);
    EXPECT_TRUE(single->property("checked").toBool()); // a new layer is a single shift button
    EXPECT_FALSE(findItem(root, QStringLiteral("layerType_2"))->property("checked").toBool());
    // The search is limited to the second row, because the first one does contain an item of this
    // name. Row 1 is collapsed and its model is null, so no table may appear there.
    EXPECT_EQ(findItem(findItem(root, QStringLiteral("mapping_1")), QStringLiteral("bindingTable")), nullptr);
    EXPECT_TRUE(drawn(harness, 480, 560, "mapping-editor.png"));
}

TEST_F(MappingEditorQml, AssignmentsPopupDrawsAButtonAndAControlChange)
{
    QmlHarness harness;
    // This model lives on the stack and is declared before the popup, so it needs no parent and
    // still outlives its view.
    CurrentAssignmentModel model;
    model.setControls(playAssignments());
    // As in the editor's picture, the alias carries the model from the root to the nested popup.
    // The action is a plain string and stands directly in the text.
    auto popup = harness.createFromText(
        "import QtQuick\nimport \"../common\"\nRectangle { width: 380; height: 620; color: Skin.ground\n"
        "property alias model: popup.model\n"
        "CurrentAssignmentsPopup { id: popup; x: 10; y: 10; actionString: \"ACTION_PLAY\" } }\n",
        kFolder.resolved(QUrl(QStringLiteral("Shot.qml"))),
        {{QStringLiteral("model"), QVariant::fromValue<QObject*>(&model)}});
    ASSERT_NE(popup, nullptr);
    harness.settle(200);
    EXPECT_TRUE(drawn(harness, 380, 620, "assignments-popup.png"));
}

#include "MappingEditorQmlTest.moc"
