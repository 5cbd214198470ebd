// The output, controller and options window components alone under the QML harness (any QML warning fails): their
// contract, their empty states without models, and what they ask of live models and send to their window.
#include "GearOptionsFixture.h"
#include "mappingeditor/MappingEditorQmlTypes.h"
#include "support/QmlHarness.h"

#include <QAbstractListModel>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using kestro::test::findItem;
using kestro::test::QmlHarness;
using kestro::test::SilentNode;

const QUrl kOutputWindow(QStringLiteral("qrc:/data/components/gear/AudioOutputWindow.qml"));
const QUrl kControlWindow(QStringLiteral("qrc:/data/components/gear/ControlWindow.qml"));
const QUrl kOptionsWindow(QStringLiteral("qrc:/data/components/workspace/OptionsWindow.qml"));

// Controllers as the window reads them: name, connected, selected, disabled, a view mode and setSelected.
class ControllerRows : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int viewMode READ viewMode WRITE setViewMode NOTIFY viewModeChanged)

  public:
    // Filled by position as name, connected, selected; `expanded` has a default, so the
    // three-value rows in the tests start collapsed.
    struct Row
    {
        QString name;
        bool connected;
        bool selected;
        bool expanded = false;
    };
    explicit ControllerRows(QList<Row> rows)
        : rows_(std::move(rows))
    {}
    [[nodiscard]] int rowCount(const QModelIndex& = QModelIndex()) const override
    {
        return static_cast<int>(rows_.size());
    }
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override
    {
        // A negative row already makes the index invalid, so the second test only has to catch
        // rows past the end. Both give an empty QVariant.
        if (!index.isValid() || index.row() >= rows_.size())
            return {};
        const Row& row = rows_.at(index.row());
        // The numbers must stay the same as in roleNames(): QML finds a role by its name there and
        // then asks here by number. "disabled" is answered with false for each row.
        switch (role) {
        case 34: return row.name;
        case 35: return row.selected;
        case 36: return row.expanded;
        case 37: return row.connected;
        case 38: return false;
        default: return {};
        }
    }
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override
    {
        return {{34, "name"}, {35, "selected"}, {36, "expanded"}, {37, "connected"}, {38, "disabled"}};
    }
    [[nodiscard]] int viewMode() const { return viewMode_; }
    void setViewMode(int mode)
    {
        // Stored before the signal, because bindings read viewMode() again while it is being
        // emitted. The signal goes out even when the mode is unchanged.
        viewMode_ = mode;
        emit viewModeChanged();
    }
    [[nodiscard]] bool selected(int row) const { return rows_.at(row).selected; }
    [[nodiscard]] bool expanded(int row) const { return rows_.at(row).expanded; }

  public slots:
    void setSelected(int row, bool selected)
    {
        // The row is changed before dataChanged, since views call data() from within the signal.
        // No role list is passed, which tells them to read all roles of the row again. The row
        // number must be valid; it is not checked here.
        rows_[row].selected = selected;
        emit dataChanged(index(row), index(row));
    }
    void setExpanded(int row, bool expanded)
    {
        rows_[row].expanded = expanded;
        emit dataChanged(index(row), index(row));
    }
    // No mapping list behind the rows: the editor shows only its add row.
    QObject* mappings(int) { return nullptr; }

  signals:
    void viewModeChanged();

  private:
    QList<Row> rows_;
    int viewMode_ = 0;
};

// Shared steps for one window at a time: load() creates it and starts recording its actions,
// click() and key() drive it through real input events, part() finds items by name, and actions()
// hands out what was recorded.
class GearUtilityComponentsTest : public ::testing::Test
{
  protected:
    QQuickItem* part(const QString& name) { return findItem(qobject_cast<QQuickItem*>(window.get()), name); }
    // Sends the event to the harness window at the item's centre in scene coordinates, so an item
    // covered by another would not get it. A 100 by 40 item at scene position (30, 50) is clicked
    // at (80, 70). When the item is missing, the assertion leaves this helper but the calling test
    // goes on.
    void click(const QString& name)
    {
        QQuickItem* item = part(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QTest::mouseClick(&harness.window(), Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        harness.settle(20);
    }
    void key(const QString& name, Qt::Key key)
    {
        QQuickItem* item = part(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        // A key event goes to the item with active focus, not to a position, so the focus has to
        // be moved first.
        item->forceActiveFocus();
        QTest::keyClick(&harness.window(), key);
        harness.settle(20);
    }
    // The actions sent since the last call, as "id value".
    QStringList actions()
    {
        QStringList sent;
        // The separator is added even when the value is empty, which is why an action without a
        // value reads "OUTPUT_CHANGE_NOTIFICATION " with a trailing space. The value arrives as a
        // QVariant argument and is unwrapped before it becomes text.
        for (const QList<QVariant>& arguments : *spy)
            sent.append(arguments.at(0).toString() + QLatin1Char(' ') +
                        arguments.at(1).value<QVariant>().toString());
        // Emptied so that the next call reports later actions alone; the tests that click the same
        // toggle twice depend on this.
        spy->clear();
        return sent;
    }
    void load(const QUrl& url)
    {
        window = harness.create(url);
        ASSERT_NE(window, nullptr);
        // The signal is declared in QML and has no C++ member to point at, so the spy connects by
        // its text signature. It is attached before the test sets properties or sends input, and
        // so records from the start.
        spy = std::make_unique<QSignalSpy>(window.get(), SIGNAL(actionPerformed(QString, QVariant)));
        harness.grab(1000, 700);
    }

    // Members are destroyed in reverse order: first the spy, then the window it watches, and last
    // the harness that created the window.
    QmlHarness harness;
    std::unique_ptr<QObject> window;
    std::unique_ptr<QSignalSpy> spy;
};

// Every window keeps the window base's contract and its own model properties, and without models says what to do.
TEST_F(GearUtilityComponentsTest, ContractAndEmptyStatesWithoutModels)
{
    struct Case
    {
        QUrl url;
        QStringList models;
        const char* shownPart; // the empty state, or what shows without a model
        const char* emptyText;
    };
    const Case cases[] = {
        {kOutputWindow, {"externalOutputModel", "internalOutputModel"}, "noDeviceNote", nullptr},
        {kControlWindow, {"deviceListModel"}, "emptyText", "No controller connected"},
        {kOptionsWindow, {}, "swatch_#2e2e2e", nullptr}, // the sixteenth deck colour
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        load(c.url);
        // The properties expected of each window; the model names of the case are added below, so
        // one list serves all three.
        QStringList properties = {"color", "windowId", "width", "height", "minWidth", "minHeight", "state",
                                  "gearColor"};
        properties += c.models;
        QmlHarness::expectContract(window.get(),
                                   {properties, {"setMidiLearnEnabled(QVariant)"}, {"actionPerformed(QString,QVariant)"}},
                                   c.url.fileName());
        // Each model property must exist but hold no object, which is the state the empty notes
        // are meant for.
        for (const QString& model : c.models)
            EXPECT_FALSE(window->property(model.toLatin1()).value<QObject*>()) << model.toStdString();
        QQuickItem* empty = part(QString::fromLatin1(c.shownPart));
        ASSERT_NE(empty, nullptr);
        EXPECT_TRUE(empty->isVisible());
        // A null text means that the shown part is checked for visibility alone; the output
        // window's note has its text compared after the loop.
        if (c.emptyText != nullptr) {
            EXPECT_EQ(empty->property("text").toString(), QString::fromLatin1(c.emptyText));
        }
        EXPECT_GE(window->property("width").toInt(), window->property("minWidth").toInt());
        EXPECT_GE(window->property("height").toInt(), window->property("minHeight").toInt());

        // MIDI learn shows on the frame; the close button asks for the window's own id.
        QMetaObject::invokeMethod(window.get(), "setMidiLearnEnabled", Q_ARG(QVariant, true));
        // The function is called by name because it is defined in QML, where an untyped parameter
        // is a QVariant. The state of the frame changes at once, so no settling is needed before
        // the check.
        EXPECT_EQ(window->property("state").toString(), QStringLiteral("midilearn"));
        window->setProperty("windowId", QStringLiteral("{window-1}"));
        click(QStringLiteral("titleButton"));
        EXPECT_EQ(actions(), QStringList({"ACTION_REMOVE_UTILITY_WINDOW {window-1}"}));
        window.reset();
    }
    // The output window's second empty state.
    load(kOutputWindow);
    // Loaded again because the loop destroyed each window at the end of its pass.
    EXPECT_TRUE(part(QStringLiteral("noInternalNote"))->isVisible());
    EXPECT_EQ(part(QStringLiteral("noDeviceNote"))->property("text").toString(),
              QStringLiteral("No sound device found: check the audio settings"));
}

// Puts the real output models between a connection manager with two devices and one internal mixer
// and the window. Input on the window therefore changes real model cells, which the tests read
// back from the models.
class OutputWindowComponentTest : public GearUtilityComponentsTest
{
  protected:
    void SetUp() override
    {
        // The order of registration gives the rows: Speakers is device row 0 and USB Speakers row
        // 1, so "toggle_1_2" is the USB device at the third output. The mixer is registered as an
        // internal output and becomes row 0 of the internal choices.
        connections.registerItem(this, &speakers, true, false, "ALSA: Speakers", kOutputDevice, 2, 0);
        connections.registerItem(this, &usb, true, false, "JACK: USB Speakers", kOutputDevice, 4, 0);
        connections.registerItem(this, &mixer, true, true, "Mixer", kInternalOutput, 2, 2);
        external = std::make_unique<OutputExternalListModel>(nullptr, &connections);
        external->setOutputNames({"Master", "AUX", "Headphones"});
        internal = std::make_unique<OutputInternalListModel>(nullptr, &source, &connections, &gears);
        // Three, to match the three output names above: each output column gets its own group of
        // internal choices, "internal_0_0" to "internal_0_2".
        internal->setRowCount(3);
        load(kOutputWindow);
        // The models are set after loading, so the window has to move from its empty state to the
        // filled one by itself.
        window->setProperty("externalOutputModel", QVariant::fromValue<QObject*>(external.get()));
        window->setProperty("internalOutputModel", QVariant::fromValue<QObject*>(internal.get()));
        harness.settle(20);
    }
    void TearDown() override
    {
        // The window goes first because it still refers to the models, then the models, which were
        // given the connection manager. The nodes are unregistered last, while the manager still
        // exists.
        window.reset();
        internal.reset();
        external.reset();
        for (SilentNode* node : {&speakers, &usb, &mixer})
            connections.unregisterItem(node);
    }

    // Declared before the nodes and models so that it is destroyed after them.
    ConnectionManager connections;
    SourceGearRegistry gears;
    SilentNode source;
    SilentNode speakers;
    SilentNode usb;
    SilentNode mixer;
    std::unique_ptr<OutputExternalListModel> external;
    std::unique_ptr<OutputInternalListModel> internal;
};

TEST_F(OutputWindowComponentTest, ShowsEveryDeviceByEveryOutputAndTheInternalChoices)
{
    EXPECT_FALSE(part(QStringLiteral("noDeviceNote"))->isVisible());
    EXPECT_FALSE(part(QStringLiteral("noInternalNote"))->isVisible());
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 2; ++row)
            EXPECT_NE(part(QStringLiteral("toggle_%1_%2").arg(row).arg(column)), nullptr) << row << "," << column;
        EXPECT_EQ(part(QStringLiteral("internal_0_%1").arg(column))->property("text").toString(),
                  QStringLiteral("Mixer"));
        EXPECT_TRUE(part(QStringLiteral("internal_none_%1").arg(column))->property("checked").toBool());
    }
    // The USB device was registered with four channels, and the chooser offers that many.
    EXPECT_EQ(part(QStringLiteral("right_1_2"))->property("count").toInt(), 4);
    // At least 190 for each output, so 570 for three.
    EXPECT_GE(window->property("width").toInt(), 3 * 190);

    // A cell the model changes on its own shows the change.
    external->setSelectedOutput(1, 2, true);
    // The model counts channels from 0 and the chooser shows them from 1: 3 is shown as 4 below.
    external->setRightChannel(1, 2, 3);
    harness.settle(20);
    EXPECT_TRUE(part(QStringLiteral("toggle_1_2"))->property("checked").toBool());
    EXPECT_EQ(part(QStringLiteral("right_1_2"))->property("channel").toInt(), 4);
}

TEST_F(OutputWindowComponentTest, AsksTheModelsAndTellsTheWindow)
{
    // A toggle writes the cell, then tells the window to store the routing.
    click(QStringLiteral("toggle_1_1"));
    EXPECT_TRUE(external->isOutputSelected(1, 1));
    EXPECT_EQ(actions(), QStringList({"OUTPUT_CHANGE_NOTIFICATION "}));
    click(QStringLiteral("toggle_1_1"));
    EXPECT_FALSE(external->isOutputSelected(1, 1));
    EXPECT_EQ(actions(), QStringList({"OUTPUT_CHANGE_NOTIFICATION "}));

    // Channels go to the window as "row,column,right,channel" from 1; the chooser stays within the device.
    struct Step
    {
        const char* chooser;
        Qt::Key key;
        QStringList sent;
    };
    // In "left_1_0" the 1 is the device row and the 0 the output. Its chooser stands at channel 1,
    // so Right asks for 2 on the left side: "1,0,0,2". "right_0_2" stands at 2, and Left asks for
    // 1 on the right side: "0,2,1,1".
    const Step steps[] = {
        {"left_1_0", Qt::Key_Right, {"ACTION_OUTPUT_CHANGE 1,0,0,2"}},
        {"right_0_2", Qt::Key_Left, {"ACTION_OUTPUT_CHANGE 0,2,1,1"}},
        {"right_0_0", Qt::Key_Right, {}}, // channel 2 of a two-channel device is its last
        {"left_0_0", Qt::Key_Left, {}},   // channel 1 is the first
    };
    for (const Step& step : steps) {
        key(QString::fromLatin1(step.chooser), step.key);
        EXPECT_EQ(actions(), step.sent) << step.chooser;
    }
    // Model channel 0 is the chooser's 1. The first step asked for 2, but the window merely sent
    // the request, and no gear window is here to carry it out.
    EXPECT_EQ(external->getSelectedLeftChannel(1, 0), 0) << "the window leaves the channel to its gear window";

    // Into the mixer and back, per output.
    click(QStringLiteral("internal_0_1"));
    EXPECT_TRUE(internal->isOutputSelected(0, 1));
    // The choice belongs to one output: selecting the mixer for output 1 leaves output 0 as it
    // was.
    EXPECT_FALSE(internal->isOutputSelected(0, 0));
    EXPECT_EQ(actions(), QStringList({"OUTPUT_CHANGE_NOTIFICATION "}));
    EXPECT_FALSE(part(QStringLiteral("internal_none_1"))->property("checked").toBool());
    click(QStringLiteral("internal_none_1"));
    EXPECT_FALSE(internal->isOutputSelected(0, 1));
    EXPECT_TRUE(part(QStringLiteral("internal_none_1"))->property("checked").toBool());
    EXPECT_FALSE(part(QStringLiteral("internal_0_1"))->property("checked").toBool());
}

// Many devices: the window stays on the screen and its list scrolls.
TEST_F(GearUtilityComponentsTest, OutputWindowScrollsALongDeviceList)
{
    ConnectionManager connections;
    // The nodes are held by pointer because the manager keeps their addresses, which must not move
    // when the vector grows.
    std::vector<std::unique_ptr<SilentNode>> devices;
    for (int i = 0; i < 14; ++i) {
        devices.push_back(std::make_unique<SilentNode>());
        const std::string name = "ALSA: Device " + std::to_string(i);
        connections.registerItem(this, devices.back().get(), true, false, String::fromUtf8(name.data(), name.size()),
                                 kOutputDevice, 2, 0);
    }
    {
        // The inner scope ends the model's life before the devices are unregistered. The window is
        // destroyed at the end of the scope, ahead of the model it refers to.
        OutputExternalListModel external(nullptr, &connections);
        load(kOutputWindow);
        window->setProperty("externalOutputModel", QVariant::fromValue<QObject*>(&external));
        harness.settle(20);
        // The limit works out at 678, which fourteen device rows must not push the window beyond.
        EXPECT_LE(window->property("height").toInt(), 738 - 60);
        EXPECT_TRUE(part(QStringLiteral("scroller"))->property("interactive").toBool());
        // The last device has its toggle even though the list has to scroll to reach it.
        EXPECT_NE(part(QStringLiteral("toggle_13_0")), nullptr);
        window.reset();
    }
    for (auto& device : devices)
        connections.unregisterItem(device.get());
}

TEST_F(GearUtilityComponentsTest, ControlWindowGroupsControllersAndSelectsThem)
{
    // Two connected controllers, the second already selected, and one that is not connected, so
    // that each tab has something to show and something to hide.
    ControllerRows rows({{"Pad One", true, false}, {"Deck Two", true, true}, {"Old Mixer", false, false}});
    load(kControlWindow);
    window->setProperty("deviceListModel", QVariant::fromValue<QObject*>(&rows));
    harness.settle(20);

    EXPECT_FALSE(part(QStringLiteral("emptyNote"))->isVisible());
    EXPECT_TRUE(part(QStringLiteral("controller_0"))->isVisible());
    EXPECT_TRUE(part(QStringLiteral("controller_1"))->isVisible());
    // The row of the unconnected controller exists and is hidden; the lookup finds it, and the
    // other tab shows it later.
    EXPECT_FALSE(part(QStringLiteral("controller_2"))->isVisible());
    EXPECT_TRUE(part(QStringLiteral("selectToggle_1"))->property("checked").toBool());

    click(QStringLiteral("selectToggle_0"));
    EXPECT_TRUE(rows.selected(0));
    EXPECT_TRUE(part(QStringLiteral("selectToggle_0"))->property("checked").toBool());
    click(QStringLiteral("selectToggle_1"));
    EXPECT_FALSE(rows.selected(1));

    // A row's arrow opens its mappings below it, and the window widens for them.
    mappingeditor::registerQmlTypes();
    // Measured before the first expansion, to compare with the wider window and again with the
    // width after collapsing.
    const qreal narrow = window->property("width").toReal();
    click(QStringLiteral("expandMappings_0"));
    EXPECT_TRUE(rows.expanded(0));
    QQuickItem* editor = part(QStringLiteral("mappingEditor"));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_GT(window->property("width").toReal(), narrow);
    // More than 40 below the top of the row, so the editor does not merely start somewhere inside
    // it.
    EXPECT_GT(editor->mapToScene(QPointF()).y(), part(QStringLiteral("controller_0"))->mapToScene(QPointF()).y() + 40)
        << "under its controller's row";
    click(QStringLiteral("expandMappings_0"));
    EXPECT_FALSE(rows.expanded(0));
    harness.settle(20);
    // Collapsing removes the editor from the item tree rather than hiding it, so the lookup finds
    // nothing.
    EXPECT_EQ(part(QStringLiteral("mappingEditor")), nullptr);
    EXPECT_EQ(window->property("width").toReal(), narrow);

    // The other tab is the model's view mode and lists the controllers that are not connected.
    click(QStringLiteral("otherTab"));
    EXPECT_EQ(rows.viewMode(), 1);
    EXPECT_FALSE(part(QStringLiteral("controller_0"))->isVisible());
    EXPECT_TRUE(part(QStringLiteral("controller_2"))->isVisible());
    key(QStringLiteral("connectedTab"), Qt::Key_Space);
    EXPECT_EQ(rows.viewMode(), 0);
    // This is the first call of actions() in the test, so it covers the selecting, the expanding
    // and both tab changes since the window was loaded.
    EXPECT_TRUE(actions().isEmpty()) << "the choice goes to the model, not to the window";
}

TEST_F(GearUtilityComponentsTest, OptionsWindowOffersTheDeckColoursAndMarksTheCurrentOne)
{
    // Set before load(), so that the colours are there when the component's bindings are first
    // evaluated.
    harness.engine().rootContext()->setContextProperty(QStringLiteral("playerColors"),
                                                       QStringList({"#0d9aac", "#b59200", "#70a900", "#c10051"}));
    load(kOptionsWindow);
    // Upper case on purpose: the swatch is named in lower case, and the match must not depend on
    // it.
    window->setProperty("gearColor", QStringLiteral("#B59200"));
    harness.settle(20);
    EXPECT_TRUE(part(QStringLiteral("swatch_#b59200"))->property("current").toBool());
    EXPECT_FALSE(part(QStringLiteral("swatch_#0d9aac"))->property("current").toBool());

    click(QStringLiteral("swatch_#c10051"));
    key(QStringLiteral("swatch_#70a900"), Qt::Key_Space);
    // One swatch was clicked and the other pressed with Space; both send the same kind of action,
    // in the order of input.
    EXPECT_EQ(actions(), QStringList({"ACTION_CHANGE_GEAR_COLOR #c10051", "ACTION_CHANGE_GEAR_COLOR #70a900"}));
    // The mark moves only when the window recolours it.
    EXPECT_TRUE(part(QStringLiteral("swatch_#b59200"))->property("current").toBool());
    // The mark was first placed through "gearColor"; here a change of "color" alone moves it.
    window->setProperty("color", QStringLiteral("#c10051"));
    EXPECT_TRUE(part(QStringLiteral("swatch_#c10051"))->property("current").toBool());
    EXPECT_FALSE(part(QStringLiteral("swatch_#b59200"))->property("current").toBool());
}

} // namespace

#include "GearUtilityComponentsTest.moc"
