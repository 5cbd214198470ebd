/*
 * Checks that the mapping types reach QML and Qt's meta-type system: enum keys, the learn state as
 * an element and as a value, type names, and arguments of queued signals. Each test starts with
 * registerForQml, which builds the one application object and then registers the types, because
 * QML imports and queued connections look them up at run time. The QML tests build an object from
 * inline source through create and read it back. The queued test emits from ControllerSender and
 * lets the event loop deliver to ControllerReceiver.
 */
#include "controllers/mapping/ActionsEnums.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/ControllerMetaTypes.h"
#include "controllers/mapping/MidiLearnState.h"
#include "controllers/mapping/MidiMessage.h"

#include "ActionTableRows.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>
#include <string>

using namespace os::mapping;

namespace
{

// QCoreApplication keeps a reference to argc and uses argv for its whole life, so these are static
// like the object itself. The first call constructs it and later calls return the same one, since
// Qt allows a single application object per process.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "test_mapping";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Registers what the application frame registers for these types under "IXO" 1.0.
void registerForQml()
{
    application();
    registerControllerMetaTypes();
    // Initialising a static local runs the lambda on the first call only, so the QML types are
    // registered once however many tests run in the process.
    static const bool once = [] {
        qmlRegisterType<ActionsEnums>("IXO", 1, 0, "ActionsEnums");
        qmlRegisterType<MidiLearnState>("IXO", 1, 0, "MidiLearnState");
        return true;
    }();
    (void)once;
}

// component.create() hands ownership to the caller, hence the unique_ptr. Broken QML yields null,
// and the EXPECT then prints the component's error text without stopping the test, because a fatal
// ASSERT cannot be used in a function that returns a value. Callers therefore repeat the check
// with ASSERT_TRUE before they dereference the object.
std::unique_ptr<QObject> create(QQmlEngine& engine, const char* qml)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    std::unique_ptr<QObject> object(component.create());
    EXPECT_TRUE(object) << component.errorString().toStdString();
    return object;
}

} // namespace

// Sends both value types through queued connections named by their registered signatures.
class ControllerSender : public QObject
{
    Q_OBJECT
  signals:
    // The full os::mapping:: spelling matters: SIGNAL and SLOT match parameter types as text, and
    // moc records them as they are written here.
    void controlChanged(os::mapping::Control control);
    void midiActivity(os::mapping::MidiLayeredActionMessage message);
};

class ControllerReceiver : public QObject
{
    Q_OBJECT
  public slots:
    void onControl(os::mapping::Control c)
    {
        control = c;
        ++calls;
    }
    void onActivity(os::mapping::MidiLayeredActionMessage m)
    {
        message = m;
        ++calls;
    }

  public:
    Control control;
    MidiLayeredActionMessage message;
    // Counted by both slots together, so 0 means nothing was delivered yet and 2 means both
    // signals arrived.
    int calls = 0;
};

TEST(ControllerQml, ActionsEnumsPublishesTheTable)
{
    registerForQml();
    QQmlEngine engine;
    // The engine resolves each key while it creates the object. play and wheel both come out as 3
    // because they belong to two separate enums, Actions and ActionType, whose values overlap.
    const auto object = create(engine, "import IXO 1.0\n"
                                       "MidiLearnState {\n"
                                       "  property int play: ActionsEnums.ACTION_PLAY\n"
                                       "  property int wheel: ActionsEnums.ACTIONTYPE_WHEEL\n"
                                       "  property int lastLight: ActionsEnums.ACTION_LIGHT_SIGNAL16_VU\n"
                                       "  property int selectedSlider: ActionsEnums.ACTION_EFFECT_SELECTED_SLIDER\n"
                                       "}\n");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->property("play").toInt(), 3);
    EXPECT_EQ(object->property("wheel").toInt(), 3);
    EXPECT_EQ(object->property("lastLight").toInt(), 1776);
    EXPECT_EQ(object->property("selectedSlider").toInt(), 1674);

    // Every row of the table, under its name and value, and nothing else.
    const QMetaObject& meta = ActionsEnums::staticMetaObject;
    const QMetaEnum actions = meta.enumerator(meta.indexOfEnumerator("Actions"));
    ASSERT_TRUE(actions.isValid());
    // The count is what rules out extra keys; the loop below could only show that no row is
    // missing or carries another value.
    EXPECT_EQ(actions.keyCount(), static_cast<int>(actionRows().size()));
    for (const ActionTableRow& row : actionRows())
        EXPECT_EQ(actions.keyToValue(row.name), row.id) << row.name;
    const QMetaEnum types = meta.enumerator(meta.indexOfEnumerator("ActionType"));
    ASSERT_EQ(types.keyCount(), 5);
    EXPECT_EQ(types.keyToValue("ACTIONTYPE_NONE"), ACTIONTYPE_NONE);
    EXPECT_EQ(types.keyToValue("ACTIONTYPE_KNOB"), ACTIONTYPE_KNOB);
}

TEST(ControllerQml, LearnStateSignalsReportsButNotWritesFromQml)
{
    registerForQml();
    QQmlEngine engine;
    const auto object = create(engine, "import IXO 1.0\nMidiLearnState { state: \"set\" }\n");
    ASSERT_TRUE(object);
    auto* state = qobject_cast<MidiLearnState*>(object.get());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->getState(), "set");

    QStringList seen;
    // The lambda reads the state at the moment of each signal, so the passing "unset" is recorded
    // too, which a check after the call would miss.
    QObject::connect(state, &MidiLearnState::stateChangedSignal, [&] { seen.append(state->getState()); });
    state->setState("set", false);
    EXPECT_EQ(seen, QStringList({"unset", "set"})) << "a repeated state still notifies, through \"unset\"";

    seen.clear();
    // setProperty writes through Qt's property system, as a QML assignment does. The one-argument
    // setState after it is just as silent; only the call that passed false has notified.
    EXPECT_TRUE(object->setProperty("state", "clear"));
    state->setState("set");
    EXPECT_TRUE(seen.isEmpty()) << "writes from QML are not signalled back";
    EXPECT_EQ(state->getState(), "set");

    EXPECT_EQ(MidiLearnState().getState(), "learn");
    EXPECT_EQ(midiLearnStateText(0), "clear");
    EXPECT_EQ(midiLearnStateText(1), "set");
    EXPECT_EQ(midiLearnStateText(2), "");
}

TEST(ControllerQml, MetaTypesUnderFullAndShortNames)
{
    registerForQml();
    const QMetaType control = QMetaType::fromType<Control>();
    struct Case
    {
        const char* full;
        const char* shortName;
        QMetaType type;
    };
    const Case cases[] = {
        {"os::mapping::Actions", "Actions", QMetaType::fromType<Actions>()},
        {"os::mapping::MidiMessage", "MidiMessage", QMetaType::fromType<MidiMessage>()},
        {"os::mapping::MidiAction", "MidiAction", QMetaType::fromType<MidiAction>()},
        {"os::mapping::MidiLayeredMessage", "MidiLayeredMessage", QMetaType::fromType<MidiLayeredMessage>()},
        {"os::mapping::MidiLayeredActionMessage", "MidiLayeredActionMessage",
         QMetaType::fromType<MidiLayeredActionMessage>()},
        {"os::mapping::MidiButton", "MidiButton", QMetaType::fromType<MidiButton>()},
        {"os::mapping::MidiControlChange", "MidiControlChange", QMetaType::fromType<MidiControlChange>()},
        {"os::mapping::Control", "Control", control},
    };
    // fromName gives an invalid type for an unregistered name, so the comparison fails if either
    // spelling is absent. Both are needed because a lookup by name compares text and does not
    // resolve namespaces.
    for (const Case& c : cases) {
        EXPECT_EQ(QMetaType::fromName(c.full), c.type) << c.full;
        EXPECT_EQ(QMetaType::fromName(c.shortName), c.type) << c.shortName;
    }

    // The learn state travels by value; its default value reads "learn" and a copy keeps the text, not the parent.
    const QVariant defaultState(QMetaType::fromName("MidiLearnState"));
    ASSERT_TRUE(defaultState.isValid());
    EXPECT_EQ(defaultState.value<MidiLearnState>().getState(), "learn");
    // Declared before the object it owns, so it is destroyed after it. In the other order the
    // parent would try to delete a child that lives on the stack.
    QObject parent;
    const MidiLearnState owned("set", &parent);
    const MidiLearnState copy(owned);
    EXPECT_EQ(copy.getState(), "set");
    EXPECT_EQ(copy.parent(), nullptr);
}

TEST(ControllerQml, QueuedSignalsCarryBindingsAndActivityIntact)
{
    registerForQml();
    ControllerSender sender;
    ControllerReceiver receiver;
    // A string-based connect is matched at run time and only returns false on a mismatch, so the
    // result must be asserted or the test would go on without a connection.
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(controlChanged(os::mapping::Control)), &receiver,
                                 SLOT(onControl(os::mapping::Control)), Qt::QueuedConnection));
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(midiActivity(os::mapping::MidiLayeredActionMessage)), &receiver,
                                 SLOT(onActivity(os::mapping::MidiLayeredActionMessage)), Qt::QueuedConnection));

    MidiControlChange part;
    part.action = ACTION_CROSSFADER;
    // In order: command, channel, note, value and layer.
    part.msb = {11, 2, 7, -1, 1};
    part.wheelMode = 2;
    part.steps = 3;
    part.ticks = 1;
    part.smoothing = 4;
    Control sent(part, false);
    sent.process({11, 2, 7, 65, 1});
    sent.process({11, 2, 7, 66, 1});
    sent.setControllerName(String("Mixer Controller"));
    const MidiLayeredActionMessage activity(11, 2, 7, 66, 1, ACTION_CROSSFADER);

    // A queued connection copies the arguments through their meta-types into the posted event, as between the
    // device thread and the GUI thread (kept on one thread here: the toolkit's own locks are invisible to TSan).
    const int64_t sentId = sent.id();
    emit sender.controlChanged(sent);
    emit sender.midiActivity(activity);
    sent = Control(); // the event holds its own copy
    EXPECT_EQ(receiver.calls, 0) << "queued, not direct";
    QCoreApplication::processEvents();
    ASSERT_EQ(receiver.calls, 2);

    const Control& got = receiver.control;
    EXPECT_EQ(got.id(), sentId);
    EXPECT_EQ(got.kind(), Control::KIND_CONTROL_CHANGE);
    EXPECT_EQ(got.action(), ACTION_CROSSFADER);
    // The last processed value was 66. The 6 here is three times the 2 below, in line with the
    // part's steps of 3.
    EXPECT_EQ(got.relativeSteps(false), 6);
    EXPECT_EQ(got.relativeSteps(true), 2);
    EXPECT_EQ(got.smoothing(), 4);
    EXPECT_TRUE(got.changed());
    EXPECT_EQ(std::string(got.controllerName().c_str()), "Mixer Controller");
    // The text puts the layer before the channel: command 11, layer 1, channel 2, note 7, value
    // 66.
    EXPECT_EQ(std::string(got.message().toString().c_str()), "C11L01C02N07V66");
    EXPECT_EQ(got.message().action, ACTION_CROSSFADER);

    const MidiLayeredActionMessage& m = receiver.message;
    EXPECT_EQ(m.command, 11);
    EXPECT_EQ(m.channel, 2);
    EXPECT_EQ(m.note, 7);
    EXPECT_EQ(m.value, 66);
    EXPECT_EQ(m.layer, 1);
    EXPECT_EQ(m.action, ACTION_CROSSFADER);
}

#include "ControllerQmlTest.moc"
