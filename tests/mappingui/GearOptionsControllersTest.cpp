// A gear's options over the real device list: choosing the controllers at start attaches their mappers, a learn
// started through the options ends in the mapping and in the gear's learn state, and the gear's light values reach
// the controller's output port through the light player.

#include "ControllerTestSupport.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/LightAnimationPlayer.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/Mapping.h"
#include "engine/ConnectionManager.h"
#include "workspace/GearOptions.h"
#include "workspace/SourceGearRegistry.h"

#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <map>
#include <string>

using namespace kestro::test;
using os::mapping::Control;
using Bytes = std::vector<uint8_t>;

namespace
{

const Bytes kIdentityRequest{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

// A binding of a note on channel 1 as a mapping file would give it.
Control noteBinding(int note, int action, int buttonType, const char* device)
{
    os::mapping::MidiButton part;
    part.action = action;
    part.buttonType = buttonType;
    part.downDown = {9, 1, note, 127, 0};
    Control control(part, buttonType == os::mapping::MidiButton::TOGGLE);
    control.setControllerName(String(device));
    return control;
}

class GearOptionsControllersTest : public ControllerFixture
{
  protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        QCoreApplication::setOrganizationName(QStringLiteral("Quintar"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestro"));
        ASSERT_TRUE(settingsFolder.isValid());
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            for (QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
                QSettings::setPath(format, scope, settingsFolder.path());
        QSettings::setDefaultFormat(QSettings::IniFormat); // the program's store, os::file::Settings
        QSettings().clear();
    }
    void TearDown() override
    {
        options.reset();
        QSettings().clear();
    }

    // The first deck's options over a real device list of the test's controllers.
    GearOptions& makeOptions()
    {
        options.reset();
        list = nullptr;
        options = std::make_unique<GearOptions>(
            &gear, &gear, &gear, QStringLiteral("GearTypePlayer_0"), nullptr, os::mapping::MAPSUBMAP_PLAYER, 0,
            QStringLiteral("{00000000-0000-0000-0000-0000000000d1}"), &connections, &registry,
            [this](MidilearnStateCallbackIf* learnState, os::mapping::ActionCallbackIf* actions,
                   os::mapping::LearningStatusCallbackIf* learningStatus, int section, int typeIndex) {
                list = new DeviceListModel(nullptr, learnState, actions, learningStatus, section, typeIndex, &fake,
                                           &manager);
                return list;
            });
        return *options;
    }

    // The names of the rows the list has selected, and of those with a mapper, in row order.
    [[nodiscard]] QStringList selectedRows() const
    {
        QList<int> indices;
        QStringList rowNames;
        QList<bool> selected;
        list->collectSelection(indices, rowNames, selected);
        QStringList out;
        for (qsizetype i = 0; i < rowNames.size(); ++i)
            if (selected[i])
                out.append(rowNames[i]);
        return out;
    }
    [[nodiscard]] QStringList mappedRows() const
    {
        QStringList out;
        for (int e = 0; e < list->entryCount(); ++e)
            if (list->mapperAt(e) != nullptr)
                out.append(list->rowNames().at(e));
        return out;
    }
    // The saved choice of the first deck: the names saved selected.
    static QStringList savedSelected()
    {
        QSettings settings;
        settings.beginGroup(QStringLiteral("GearTypePlayer_0/GearTypePlayer_0_controller"));
        QStringList out;
        for (int i = 0; settings.contains(QStringLiteral("device_name_%1").arg(i)); ++i)
            if (settings.value(QStringLiteral("device_selected_%1").arg(i)).toBool())
                out.append(settings.value(QStringLiteral("device_name_%1").arg(i)).toString());
        return out;
    }
    // Every key and value of the first deck's saved choice.
    static std::map<std::string, std::string> savedChoice()
    {
        QSettings current;
        current.beginGroup(QStringLiteral("GearTypePlayer_0/GearTypePlayer_0_controller"));
        std::map<std::string, std::string> out;
        for (const QString& key : current.childKeys())
            out[key.toStdString()] = current.value(key).toString().toStdString();
        return out;
    }
    // The entry of the row named `name`; -1 when there is none.
    [[nodiscard]] int rowOf(const char* name) const
    {
        return static_cast<int>(list->rowNames().indexOf(QString::fromUtf8(name)));
    }
    bool sentEventually(size_t port, const Bytes& bytes)
    {
        return eventually([&] {
            const auto sent = midi.sent(outputs[port]);
            return std::find(sent.begin(), sent.end(), bytes) != sent.end();
        });
    }

    QTemporaryDir settingsFolder;
    GearSide gear;
    ConnectionManager connections;
    SourceGearRegistry registry;
    std::unique_ptr<GearOptions> options;
    DeviceListModel* list = nullptr; // owned by the options
};

TEST_F(GearOptionsControllersTest, TheChoiceAtStartAttachesTheChosenControllersAndIsSaved)
{
    struct Case
    {
        const char* what;
        QStringList defaults;
        std::vector<std::pair<const char*, bool>> saved; // in row order
        QStringList chosen;
    };
    const Case cases[] = {
        {"nothing configured or saved: the first connected row", {}, {}, {"Deck Ctrl"}},
        {"the saved choice", {}, {{"Old Pad", false}, {"Deck Ctrl", false}, {"Mixer Ctrl", true}}, {"Mixer Ctrl"}},
        {"a search default", {"SEARCH:Mixer"}, {}, {"Mixer Ctrl"}},
        {"a default the user deselected stays deselected",
         {"Deck Ctrl", "Mixer Ctrl"},
         {{"Old Pad", false}, {"Deck Ctrl", false}},
         {"Mixer Ctrl"}},
        {"a default no row carries: the first connected row instead", {"Gone Ctrl"}, {}, {"Deck Ctrl"}},
    };
    writeDefinition("Old Pad", "default", "");
    controller("Deck Ctrl");
    controller("Mixer Ctrl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.reset();
        QSettings settings;
        settings.clear();
        for (qsizetype i = 0; i < c.defaults.size(); ++i)
            settings.setValue(QStringLiteral("appconfiguration/default_control_%1").arg(i), c.defaults[i]);
        settings.beginGroup(QStringLiteral("GearTypePlayer_0/GearTypePlayer_0_controller"));
        for (size_t i = 0; i < c.saved.size(); ++i) {
            settings.setValue(QStringLiteral("device_index_%1").arg(i), static_cast<int>(i));
            settings.setValue(QStringLiteral("device_name_%1").arg(i), QString::fromUtf8(c.saved[i].first));
            settings.setValue(QStringLiteral("device_selected_%1").arg(i), c.saved[i].second);
        }
        settings.endGroup();
        settings.sync();

        GearOptions& made = makeOptions();
        made.loadControllerSelection();
        const std::string chosen = c.chosen.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(selectedRows().join(QLatin1Char('|')).toStdString(), chosen);
        EXPECT_EQ(mappedRows().join(QLatin1Char('|')).toStdString(), chosen)
            << "a mapper for each chosen connected controller, none for the others";
        for (size_t d = 0; d < devices.size(); ++d)
            EXPECT_EQ(devices[d]->started(), c.chosen.contains(QString::fromUtf8(devices[d]->productName().c_str())));
        EXPECT_EQ(savedSelected().join(QLatin1Char('|')).toStdString(), chosen) << "the choice found is saved";
    }
}

// The saved choice of every controller, plugged in or not, is the same whichever rows the list shows: saving while it
// shows only the connected controllers keeps an unplugged controller's entries as they were.
TEST_F(GearOptionsControllersTest, SavingFromTheConnectedOnlyViewKeepsTheUnpluggedControllersEntries)
{
    writeDefinition("Old Pad", "default", "");
    writeDefinition("Spare Pad", "default", "");
    controller("Deck Ctrl");
    controller("Mixer Ctrl");
    QSettings settings;
    settings.beginGroup(QStringLiteral("GearTypePlayer_0/GearTypePlayer_0_controller"));
    const std::pair<const char*, bool> saved[] = {
        {"Old Pad", false}, {"Spare Pad", false}, {"Deck Ctrl", false}, {"Mixer Ctrl", true}};
    for (int i = 0; i < 4; ++i) {
        settings.setValue(QStringLiteral("device_index_%1").arg(i), i);
        settings.setValue(QStringLiteral("device_name_%1").arg(i), QString::fromUtf8(saved[i].first));
        settings.setValue(QStringLiteral("device_selected_%1").arg(i), saved[i].second);
    }
    settings.endGroup();
    settings.sync();
    // Every key and value of the saved choice.
    const auto savedChoice = [] {
        QSettings current;
        current.beginGroup(QStringLiteral("GearTypePlayer_0/GearTypePlayer_0_controller"));
        std::map<std::string, std::string> out;
        for (const QString& key : current.childKeys())
            out[key.toStdString()] = current.value(key).toString().toStdString();
        return out;
    };

    GearOptions& made = makeOptions();
    made.loadControllerSelection();
    ASSERT_EQ(list->rowNames(), (QStringList{"Old Pad", "Spare Pad", "Deck Ctrl", "Mixer Ctrl"}));
    // The user confirms the mixer controller's choice in the full view: the choice is saved.
    ASSERT_TRUE(list->setData(list->index(3), true, DeviceListModel::SelectedRole));
    QCoreApplication::processEvents();
    const auto before = savedChoice();
    ASSERT_EQ(before.at("device_name_0"), "Old Pad");
    ASSERT_EQ(before.at("device_name_1"), "Spare Pad");

    // The same in the view of the connected controllers only (the mixer controller is its second row).
    list->setAllDeviceMappingsVisible(false);
    ASSERT_EQ(list->rowCount(), 2);
    ASSERT_TRUE(list->setData(list->index(1), true, DeviceListModel::SelectedRole));
    QCoreApplication::processEvents();
    EXPECT_EQ(savedChoice(), before);
}

// A controller chosen for the deck is not plugged in when the program starts (with a stored definition of it, or
// without one): the saved choice stays as it was, key for key, and the controller drives the deck as soon as it is
// plugged in. Pulled out again while the program runs, it keeps its choice the same way.
TEST_F(GearOptionsControllersTest, AnUnpluggedControllersChoiceIsKeptAndAppliesWhenItIsPluggedIn)
{
    struct Case
    {
        const char* what;
        const char* name;
        bool defined;
    };
    const Case cases[] = {{"without a stored definition", "Plain Pad", false},
                          {"with a stored definition", "Defined Pad", true}};
    controller("Deck Ctrl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        options.reset();
        QSettings().clear();
        if (c.defined)
            writeDefinition(c.name, "default", "");
        QSettings settings;
        settings.beginGroup(QStringLiteral("GearTypePlayer_0/GearTypePlayer_0_controller"));
        const std::pair<const char*, bool> saved[] = {{c.name, true}, {"Deck Ctrl", false}};
        for (int i = 0; i < 2; ++i) {
            settings.setValue(QStringLiteral("device_index_%1").arg(i), i);
            settings.setValue(QStringLiteral("device_name_%1").arg(i), QString::fromUtf8(saved[i].first));
            settings.setValue(QStringLiteral("device_selected_%1").arg(i), saved[i].second);
        }
        settings.endGroup();
        settings.sync();
        const auto before = savedChoice();

        GearOptions& made = makeOptions();
        made.loadControllerSelection();
        EXPECT_EQ(savedChoice(), before) << "the start saves the choice as it was";
        EXPECT_EQ(mappedRows().join(QLatin1Char('|')).toStdString(), "");
        EXPECT_EQ(selectedRows().join(QLatin1Char('|')).toStdString(), c.name) << "the row shows the choice";
        made.saveControllerSelection();
        EXPECT_EQ(savedChoice(), before);

        // Plugged in: it drives the deck.
        os::hid::ControllerDevice* pad = controller(c.name, true);
        QCoreApplication::processEvents();
        EXPECT_EQ(mappedRows().join(QLatin1Char('|')).toStdString(), c.name);
        EXPECT_TRUE(pad->started());
        EXPECT_EQ(savedChoice(), before);

        // Pulled out and plugged in again while the program runs.
        fake.pull(pad);
        EXPECT_FALSE(pad->started());
        EXPECT_EQ(selectedRows().join(QLatin1Char('|')).toStdString(), c.name);
        made.saveControllerSelection();
        EXPECT_EQ(savedChoice(), before);
        os::hid::ControllerDevice* again = controller(c.name, true);
        QCoreApplication::processEvents();
        EXPECT_EQ(mappedRows().join(QLatin1Char('|')).toStdString(), c.name);
        EXPECT_TRUE(again->started());

        // The user deselects it: that is saved.
        ASSERT_TRUE(list->setData(list->index(rowOf(c.name)), false, DeviceListModel::SelectedRole));
        QCoreApplication::processEvents();
        EXPECT_EQ(savedChoice().at("device_selected_0"), "false");
        // A choice without a name (a first-run setup without a controller) deselects and keeps no row for it.
        const QStringList rows = list->rowNames();
        made.setSelectedControllers({-1}, {QString()});
        EXPECT_EQ(list->rowNames().join(QLatin1Char('|')).toStdString(), rows.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(selectedRows().join(QLatin1Char('|')).toStdString(), "");
        options.reset();
        fake.pull(again);
    }
}

TEST_F(GearOptionsControllersTest, ALearnStartedThroughTheOptionsIsStoredAndShownAsALearnState)
{
    controller("Deck Ctrl");
    GearOptions& made = makeOptions();
    made.loadControllerSelection();
    ASSERT_EQ(mappedRows(), QStringList{"Deck Ctrl"});
    gear.afterLearn = [this](int action) { options->endLearning(action); };

    made.startLearning(os::mapping::ACTION_CUE);
    ASSERT_TRUE(midi.deliver(inputs[0], {0x90, 40, 127}));
    ASSERT_TRUE(eventually([&] { return gear.read(gear.learned).size() == 1; }));
    EXPECT_EQ(gear.read(gear.learned)[0], os::mapping::ACTION_CUE);
    EXPECT_TRUE(gear.read(gear.actions).empty()) << "a learned message drives no action";
    EXPECT_EQ(list->mapperAt(0)->learnRecordCount(), 0u) << "ended from inside the report";

    std::vector<Control> bound;
    list->controlsForAction(os::mapping::ACTION_CUE, os::mapping::MAPSUBMAP_PLAYER, 0, bound);
    ASSERT_EQ(bound.size(), 1u);
    EXPECT_EQ(bound[0].message().note, 40);
    EXPECT_TRUE(list->mapperAt(0)->mapping()->hasUnsavedChanges()) << "waits for the save timer";

    list->refreshMidiLearnStates();
    const auto states = gear.read(gear.learnStates);
    EXPECT_NE(std::find(states.begin(), states.end(), std::pair<int, int>{os::mapping::ACTION_CUE, 1}), states.end());

    // The next press plays the learned binding.
    ASSERT_TRUE(midi.deliver(inputs[0], {0x80, 40, 0}));
    ASSERT_TRUE(midi.deliver(inputs[0], {0x90, 40, 127}));
    ASSERT_TRUE(eventually([&] { return !gear.read(gear.actions).empty(); }));
    EXPECT_EQ(gear.read(gear.actions).back(), os::mapping::ACTION_CUE);
}

// The user starts a learn and leaves MIDI learn before touching the controller: the learn ends, and the next press
// plays the control's binding instead of being learned for the other action.
TEST_F(GearOptionsControllersTest, LeavingMidiLearnEndsAWaitingLearnAndTheNextPressPlaysItsBinding)
{
    controller("Deck Ctrl");
    GearOptions& made = makeOptions();
    made.loadControllerSelection();
    ASSERT_EQ(mappedRows(), QStringList{"Deck Ctrl"});
    os::mapping::Mapper* mapper = list->mapperAt(0);
    mapper->setControl(noteBinding(40, os::mapping::ACTION_CUE, os::mapping::MidiButton::PUSH, "Deck Ctrl"), 0, -1);
    made.startLearning(os::mapping::ACTION_PLAY);
    ASSERT_EQ(mapper->learnRecordCount(), 1u);

    made.endAllLearning();
    EXPECT_EQ(mapper->learnRecordCount(), 0u);
    ASSERT_TRUE(midi.deliver(inputs[0], {0x90, 40, 127}));
    ASSERT_TRUE(eventually([&] { return !gear.read(gear.actions).empty(); }));
    EXPECT_EQ(gear.read(gear.actions).front(), os::mapping::ACTION_CUE);
    EXPECT_TRUE(gear.read(gear.learned).empty());
    std::vector<Control> bound;
    list->controlsForAction(os::mapping::ACTION_PLAY, os::mapping::MAPSUBMAP_PLAYER, 0, bound);
    EXPECT_TRUE(bound.empty());
}

// Through the process's kind of light player (with its worker): the deck's state values light the play button by
// its automatic rules, a toggled loop button echoes its state, and attaching sends the controller nothing but the
// identity request (no reset of a mapping that has none).
TEST_F(GearOptionsControllersTest, TheGearsLightValuesReachTheControllersOutputPort)
{
    os::mapping::LightAnimationPlayer player;
    controller("Deck Ctrl");
    GearOptions& made = makeOptions();
    made.loadControllerSelection();
    ASSERT_EQ(mappedRows(), QStringList{"Deck Ctrl"});
    EXPECT_EQ(midi.sent(outputs[0]), std::vector<Bytes>{kIdentityRequest});

    list->setControl(noteBinding(36, os::mapping::ACTION_PLAY, os::mapping::MidiButton::TOGGLE, "Deck Ctrl"));
    list->setControl(noteBinding(40, os::mapping::ACTION_LOOP, os::mapping::MidiButton::TOGGLE, "Deck Ctrl"));

    struct Case
    {
        const char* what;
        int action;
        int value;
        Bytes light;
    };
    const Case cases[] = {
        {"the deck plays: the play button lit", os::mapping::ACTION_DECK_PLAYING, 127, {0x90, 36, 127}},
        {"the deck is empty: the play button dark", os::mapping::ACTION_DECK_EMPTY, 127, {0x90, 36, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        made.sendActionValue(c.action, c.value);
        EXPECT_TRUE(sentEventually(0, c.light));
    }

    for (const bool on : {true, false}) {
        SCOPED_TRACE(on);
        made.setActionLight(os::mapping::ACTION_LOOP, os::mapping::MAPSUBMAP_PLAYER, 0, on);
        const size_t before = midi.sent(outputs[0]).size();
        made.sendActionValue(os::mapping::ACTION_LOOP, 127);
        ASSERT_TRUE(eventually([&] { return midi.sent(outputs[0]).size() > before; }));
        EXPECT_EQ(midi.sent(outputs[0]).back(), (Bytes{0x90, 40, static_cast<uint8_t>(on ? 127 : 0)}))
            << "the binding's state decides, not the value";
    }

    // A press of the loop button toggles it on and echoes at once.
    ASSERT_TRUE(midi.deliver(inputs[0], {0x90, 40, 127}));
    EXPECT_TRUE(eventually([&] { return midi.sent(outputs[0]).back() == Bytes{0x90, 40, 127}; }));
    const auto all = midi.sent(outputs[0]);
    EXPECT_EQ(std::count(all.begin(), all.end(), Bytes{0, 0, 0}), 0);
    options.reset(); // the mappers go before the player
}

// A controller closed and opened again (unplugged and plugged in, or deselected and selected) shows the current
// state at once: the playing deck's play light, a toggle that is on.
TEST_F(GearOptionsControllersTest, AControllerOpenedAgainShowsTheCurrentLights)
{
    os::mapping::LightAnimationPlayer player;
    controller("Deck Ctrl");
    GearOptions& made = makeOptions();
    made.loadControllerSelection();
    ASSERT_EQ(mappedRows(), QStringList{"Deck Ctrl"});
    list->setControl(noteBinding(36, os::mapping::ACTION_PLAY, os::mapping::MidiButton::PUSH, "Deck Ctrl"));
    list->setControl(noteBinding(40, os::mapping::ACTION_LOOP, os::mapping::MidiButton::TOGGLE, "Deck Ctrl"));
    made.sendActionValue(os::mapping::ACTION_DECK_EMPTY, 127);
    made.sendActionValue(os::mapping::ACTION_DECK_PLAYING, 127);
    made.setActionLight(os::mapping::ACTION_LOOP, os::mapping::MAPSUBMAP_PLAYER, 0, true);
    made.sendActionValue(os::mapping::ACTION_LOOP, 127);
    ASSERT_TRUE(sentEventually(0, {0x90, 36, 127}));
    ASSERT_TRUE(sentEventually(0, {0x90, 40, 127}));

    list->setSelected(0, false);
    ASSERT_EQ(list->mapperAt(0), nullptr);
    const size_t before = midi.sent(outputs[0]).size();
    list->setSelected(0, true);
    ASSERT_NE(list->mapperAt(0), nullptr);
    // After the lights-off of the attach, each element ends lit.
    const auto lastOf = [&](uint8_t note) {
        const auto sent = midi.sent(outputs[0]);
        for (size_t i = sent.size(); i > before; --i)
            if (sent[i - 1].size() == 3 && sent[i - 1][0] == 0x90 && sent[i - 1][1] == note)
                return static_cast<int>(sent[i - 1][2]);
        return -1;
    };
    EXPECT_TRUE(eventually([&] { return lastOf(36) == 127 && lastOf(40) == 127; }))
        << "play " << lastOf(36) << ", loop " << lastOf(40);
    options.reset(); // the mappers go before the player
}

} // namespace
