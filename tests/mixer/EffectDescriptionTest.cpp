// The effect descriptions: the value road from a property to the effect, the per-channel lists, the learn-state
// texts, the parameter's scope and property lookups, and the effect's lookups and channel count.

#include "EmissionLog.h"
#include "mixer/MixerEffect.h"
#include "mixer/MixerEffectParameter.h"
#include "mixer/MixerEffectParameterProperty.h"
#include "mixer/MixerEqEffect.h"
#include "mixer/MixerHeadphonesEffect.h"
#include "workspace/OutputModelTestSupport.h"

#include <QQmlEngine>

#include <gtest/gtest.h>

#include <functional>

namespace kestro::test
{
namespace
{

using Property = MixerEffectParameterProperty;
using Parameter = MixerEffectParameter;

// A default QVariant compares equal to another invalid one, so this stands for both a read outside
// a list and a channel that has no value yet.
const QVariant kInvalid;

// A property's emissions under short names; the learn-state announcements also record the list as it stood.
struct PropertyWatch
{
    // Create it after the property has its starting contents, or the emissions of the setup end up
    // in the log. All signals go to one list, so their relative order is checked too.
    explicit PropertyWatch(Property& property)
    {
        log.watch(&property, &Property::valueChanged, "value");
        log.watch(&property, &Property::valuesChanged, "values");
        log.watch(&property, &Property::signalCountChanged, "count");
        log.watch(&property, &Property::midiLearnStateChanged, "state");
        // The list is read while the signal is being delivered, which makes intermediate states
        // visible. {"clear", "set"} gives "states clear|set", an empty list gives "states " with
        // its trailing space, and three empty texts give "states ||".
        QObject::connect(&property, &Property::midiLearnStatesChanged, &context,
                         [this, &property] { log.names.append("states " + property.getMidiLearnStates().join('|')); });
    }
    EmissionLog log;
    // Receiver of the lambda connection, which ends when this object dies. Declared after the log,
    // it is destroyed before it, so the lambda can't write to a dead log.
    QObject context;
};

// The parent owns the result. The two lists are set independently and may differ in length; the
// learn-state cases use that and leave the values empty.
Property* propertyWith(const QVariantList& values, const QStringList& states, QObject* parent)
{
    auto* property = new Property(parent);
    property->setValues(values);
    property->setMidiLearnStates(states);
    return property;
}

// ---------------------------------------------------------------------------------------------------------------
// The value road on one property.

struct ValueCase
{
    const char* what;
    QVariantList values;
    // Runs once per case, on a property that already holds the starting values and is already
    // being watched.
    std::function<void(Property&)> write;
    QVariantList expectedValues;
    // The complete list of emissions in order; an additional one fails the case just as a missing
    // one does.
    QStringList expectedEmissions;
    QStringList expectedMessages;
};

// The last argument of setValue and setGlobalValue tells who writes. By default it is the user
// interface, and valueChanged carries the value on; with false it is the engine side, and only
// valuesChanged is emitted. No write emits both, which keeps a value coming from the engine from
// being sent back to it.
TEST(MixerEffectParameterPropertyTest, ValueRoadStoresAndAnnouncesAsTheWriterSays)
{
    const ValueCase cases[] = {
        {"set on an empty list stores nothing", {}, [](Property& p) { p.setValue(0, 1.0); }, {}, {}, {}},
        {"global on an empty list appends and travels as signal 0",
         {},
         [](Property& p) { p.setGlobalValue(0.25); },
         {0.25},
         {"count", "value"},
         {}},
        {"from the engine side only the list is announced",
         {0.0, 0.0},
         [](Property& p) { p.setValue(1, 0.7, false); },
         {0.0, 0.7},
         {"values"},
         {}},
        {"from the user interface the value travels",
         {0.0, 0.0},
         [](Property& p) { p.setValue(1, 0.7); },
         {0.0, 0.7},
         {"value"},
         {}},
        {"the same value twice travels twice",
         {0.5},
         [](Property& p) {
             // There is no comparison with the stored value: writing 0.5 over 0.5 is announced
             // like any other write, both times.
             p.setValue(0, 0.5);
             p.setValue(0, 0.5);
         },
         {0.5},
         {"value", "value"},
         {}},
        {"an invalid value is refused",
         {1.0},
         [](Property& p) { p.setValue(0, QVariant(), false); },
         {1.0},
         {},
         {"MixerEffectParameterProperty::setValue: Value not valid"}},
        {"an invalid global value on an empty list stores nothing",
         {},
         [](Property& p) { p.setGlobalValue(QVariant()); },
         {},
         {},
         {"MixerEffectParameterProperty::setValue: Value not valid"}},
        {"a signal past the end is ignored silently",
         {1.0, 2.0},
         [](Property& p) { p.setValue(2, 9.0); },
         {1.0, 2.0},
         {},
         {}},
        {"a negative signal is ignored silently",
         {1.0},
         [](Property& p) { p.setValue(-1, 9.0, false); },
         {1.0},
         {},
         {}},
        {"global on a filled list replaces element 0",
         {1.0, 2.0},
         [](Property& p) { p.setGlobalValue(true, false); },
         {true, 2.0},
         {"values"},
         {}},
        {"the whole list replaced",
         {1.0},
         [](Property& p) {
             // The list grows from one element to two, so the count is announced, and before the
             // values. No "value" follows: replacing the list does not travel to the effect.
             p.setValues({3.0, 4.0});
         },
         {3.0, 4.0},
         {"count", "values"},
         {}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh owner for each case. Declared first, it is destroyed last, so the property
        // outlives the watch connected to it.
        QObject owner;
        Property* property = propertyWith(c.values, {}, &owner);
        PropertyWatch watch(*property);
        // Starts after the setup, so only what the write itself prints is compared. Out-of-range
        // signals are expected to print nothing, unlike invalid values.
        MessageCapture messages(QtDebugMsg);
        c.write(*property);
        EXPECT_EQ(property->getValues(), c.expectedValues);
        EXPECT_EQ(watch.log.names, c.expectedEmissions);
        EXPECT_EQ(messages.messages(), c.expectedMessages);
    }
}

// A read outside the list must be harmless and recognisable. For the list of two, index 2 is the
// first one past the end and -1 the first before the start.
TEST(MixerEffectParameterPropertyTest, ReadsGiveInvalidValuesOutsideTheList)
{
    QObject owner;
    Property* empty = propertyWith({}, {}, &owner);
    Property* two = propertyWith({1.0, 2.0}, {}, &owner);
    EXPECT_EQ(empty->getGlobalValue(), kInvalid);
    EXPECT_EQ(empty->getValue(0), kInvalid);
    EXPECT_EQ(two->getValue(2), kInvalid);
    EXPECT_EQ(two->getValue(-1), kInvalid);
    // The global value is no separate field but element 0 of the list.
    EXPECT_EQ(two->getGlobalValue(), QVariant(1.0));
}

// ---------------------------------------------------------------------------------------------------------------
// Per-channel lists.

struct ChannelCase
{
    const char* what;
    QVariantList values;
    QStringList states;
    // One operation per case, so the expected emissions belong to that operation alone.
    std::function<void(Property&)> change;
    QVariantList expectedValues;
    QStringList expectedStates;
    QStringList expectedEmissions;
};

// Element i of the values and element i of the learn states describe the same channel, so every
// operation must change both lists alike. The order is count, values, states, with the count left
// out when the length stays the same. Insert positions are clamped to the list, while a move or
// removal outside it is dropped without an announcement.
TEST(MixerEffectParameterPropertyTest, ChannelOperationsKeepValuesAndLearnStatesTogether)
{
    // Distinct values make a shifted element visible: moving 0 to 2 in {a, b, c} must give {b, c,
    // a}, not a swap of the two ends. Channels added by setSignalCount get an empty learn state,
    // inserted ones get "clear".
    const QVariant a("a"), b("b"), c("c"), d("d"), e("e");
    const ChannelCase cases[] = {
        {"three of five",
         {a, b, c, d, e},
         {"set", "clear", "set", "clear", "set"},
         [](Property& p) { p.setSignalCount(3); },
         {a, b, c},
         {"set", "clear", "set"},
         {"count", "values", "states set|clear|set"}},
        {"three from none",
         {},
         {},
         [](Property& p) { p.setSignalCount(3); },
         {kInvalid, kInvalid, kInvalid},
         {"", "", ""},
         {"count", "values", "states ||"}},
        {"a negative count empties",
         {a},
         {"set"},
         [](Property& p) { p.setSignalCount(-2); },
         {},
         {},
         {"count", "values", "states "}},
        {"insert past the end appends a cleared channel",
         {a, b},
         {"set", "set"},
         [](Property& p) { p.insertSignal(10); },
         {a, b, kInvalid},
         {"set", "set", "clear"},
         {"count", "values", "states set|set|clear"}},
        {"insert at the front",
         {a, b},
         {"set", "set"},
         [](Property& p) { p.insertSignal(0); },
         {kInvalid, a, b},
         {"clear", "set", "set"},
         {"count", "values", "states clear|set|set"}},
        {"insert before the start goes first",
         {a},
         {"set"},
         [](Property& p) { p.insertSignal(-4); },
         {kInvalid, a},
         {"clear", "set"},
         {"count", "values", "states clear|set"}},
        {"a learn state follows its value",
         {a, b, c},
         {"set", "clear", "clear"},
         [](Property& p) { p.moveSignal(0, 2); },
         {b, c, a},
         {"clear", "clear", "set"},
         {"values", "states clear|clear|set"}},
        {"a move outside the list changes nothing",
         {a, b},
         {"set", "clear"},
         [](Property& p) { p.moveSignal(0, 2); },
         {a, b},
         {"set", "clear"},
         {}},
        {"a move onto itself changes nothing",
         {a, b},
         {"set", "clear"},
         [](Property& p) { p.moveSignal(1, 1); },
         {a, b},
         {"set", "clear"},
         {}},
        {"removal keeps the other channels",
         {a, b, c},
         {"set", "clear", "set"},
         [](Property& p) { p.removeSignal(1); },
         {a, c},
         {"set", "set"},
         {"count", "values", "states set|set"}},
        {"removal outside the list changes nothing",
         {a, b},
         {"set", "clear"},
         [](Property& p) { p.removeSignal(2); },
         {a, b},
         {"set", "clear"},
         {}},
    };
    for (const ChannelCase& k : cases) {
        SCOPED_TRACE(k.what);
        QObject owner;
        Property* property = propertyWith(k.values, k.states, &owner);
        // Attached only now, since propertyWith has already filled both lists and those
        // announcements are not part of the case.
        PropertyWatch watch(*property);
        k.change(*property);
        EXPECT_EQ(property->getValues(), k.expectedValues);
        EXPECT_EQ(property->getMidiLearnStates(), k.expectedStates);
        // The count is the length of the value list and must agree with it after refused
        // operations too.
        EXPECT_EQ(property->getSignalCount(), k.expectedValues.size());
        EXPECT_EQ(watch.log.names, k.expectedEmissions);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Learn-state texts.

struct LearnCase
{
    const char* what;
    QStringList states;
    // Each case writes through one of three setters: by channel, global, or the whole list.
    std::function<void(Property&)> change;
    QStringList expectedStates;
    QStringList expectedEmissions;
};

// A write from the engine first stores "unset" and announces it, then stores the new text and
// announces again, so "set" over "set" still shows listeners two different lists. The separate
// "state" signal comes last, and only if the final text differs from the one before the write. A
// write from the user interface stores without any signal.
TEST(MixerEffectParameterPropertyTest, LearnStatesFromTheEngineNotifyTwiceThroughUnset)
{
    const LearnCase cases[] = {
        {"a repeated state still notifies",
         {"set"},
         [](Property& p) { p.setMidiLearnState(0, "set", false); },
         {"set"},
         {"states unset", "states set"}},
        {"a new state notifies and is reported",
         {"clear", "clear"},
         [](Property& p) { p.setMidiLearnState(1, "set", false); },
         {"clear", "set"},
         {"states clear|unset", "states clear|set", "state"}},
        {"from the user interface it is stored silently",
         {"clear"},
         [](Property& p) { p.setMidiLearnState(0, "set"); },
         {"set"},
         {}},
        {"outside the list nothing changes",
         {"clear"},
         [](Property& p) { p.setMidiLearnState(1, "set", false); },
         {"clear"},
         {}},
        {"global on an empty list appends",
         {},
         [](Property& p) { p.setGlobalMidiLearnState("set", false); },
         {"set"},
         {"states unset", "states set", "state"}},
        {"global from the user interface",
         {"clear", "clear"},
         [](Property& p) { p.setGlobalMidiLearnState("set"); },
         {"set", "clear"},
         {}},
        {"the whole list replaced",
         {"set"},
         [](Property& p) {
             // Replacing the whole list skips the step through "unset" and gives one announcement,
             // although the length changes from 1 to 2. The single-channel "state" signal is not
             // emitted either.
             p.setMidiLearnStates({"clear", "clear"});
         },
         {"clear", "clear"},
         {"states clear|clear"}},
    };
    for (const LearnCase& c : cases) {
        SCOPED_TRACE(c.what);
        QObject owner;
        // The values stay empty on purpose of the cases: the range check for learn states uses
        // their own list, so channel 0 can be written although it has no value.
        Property* property = propertyWith({}, c.states, &owner);
        PropertyWatch watch(*property);
        c.change(*property);
        EXPECT_EQ(property->getMidiLearnStates(), c.expectedStates);
        EXPECT_EQ(watch.log.names, c.expectedEmissions);
    }
}

// Unlike reads of values, a learn-state read outside the list prints a message besides returning
// an empty text.
TEST(MixerEffectParameterPropertyTest, ReadingALearnStateOutsideTheListSaysSo)
{
    QObject owner;
    Property* property = propertyWith({1.0}, {"set"}, &owner);
    MessageCapture messages(QtDebugMsg);
    EXPECT_EQ(property->getMidiLearnState(0), "set");
    EXPECT_EQ(property->getMidiLearnState(1), QString());
    // Two reads and one message: the read inside the list must print nothing.
    EXPECT_EQ(messages.messages(),
              QStringList{"Index out of range in MixerEffectParameterProperty::getMidiLearnState"});
}

// ---------------------------------------------------------------------------------------------------------------
// The parameter.

TEST(MixerEffectParameterTest, ChannelOperationsReachOnlyPerSignalParameters)
{
    // Position i here pairs with position i of afterPerSignal below. The two arrays and the bound
    // of the loop must be extended together.
    const std::function<void(Parameter&)> operations[] = {
        [](Parameter& p) { p.setSignalCount(5); },
        [](Parameter& p) { p.insertSignal(0); },
        [](Parameter& p) { p.moveSignal(0, 1); },
        [](Parameter& p) { p.removeSignal(0); },
    };
    const QVariantList start{"a", "b"};
    // Results of starting from {a, b}: a count of 5 pads with three invalid values, an insert at 0
    // puts an invalid one in front, the move swaps the two, and the removal leaves b.
    const QVariantList afterPerSignal[] = {
        {"a", "b", kInvalid, kInvalid, kInvalid}, {kInvalid, "a", "b"}, {"b", "a"}, {"b"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Parameter perSignal("P", Parameter::TypeCenterAlignedKnob, Parameter::ScopePerSignal);
        Parameter global("G", Parameter::TypeCenterAlignedKnob, Parameter::ScopeGlobal);
        for (Parameter* parameter : {&perSignal, &global}) {
            // A second property beside the one the constructor made. With just one, an operation
            // that reached only property 0 would pass unnoticed.
            parameter->addProperty(new Property(parameter));
            for (Property* property : parameter->getPropertyList())
                property->setValues(start);
        }
        operations[i](perSignal);
        // The call on a global parameter is allowed and must do nothing; callers needn't check the
        // scope first.
        operations[i](global);
        for (Property* property : perSignal.getPropertyList())
            EXPECT_EQ(property->getValues(), afterPerSignal[i]);
        for (Property* property : global.getPropertyList())
            EXPECT_EQ(property->getValues(), start);
    }
}

// The parameter's count is that of its property 0, and only changes there are announced as its
// own.
TEST(MixerEffectParameterTest, SignalCountIsAnnouncedOnceWhenItChanges)
{
    Parameter parameter("P", Parameter::TypeCenterAlignedKnob, Parameter::ScopePerSignal);
    parameter.addProperty(new Property(&parameter));
    EmissionLog log;
    log.watch(&parameter, &Parameter::signalCountChanged, "count");

    parameter.setSignalCount(3);
    // Two properties were resized but one announcement is expected. take() hands over the names
    // and empties the log, so each check sees only what happened since the last.
    EXPECT_EQ(log.take(), QStringList{"count"});
    parameter.moveSignal(0, 2);
    parameter.setSignalCount(3);
    // A move keeps the length, and the repeated count of 3 is no change, so neither is announced.
    EXPECT_EQ(log.take(), QStringList{});
    // Written on property 0 directly.
    parameter.getProperty(0)->insertSignal(0);
    EXPECT_EQ(log.take(), QStringList{"count"});
    // The 3 channels set before plus the one inserted on the property itself: the count is read
    // from the property, not remembered from the last setSignalCount.
    EXPECT_EQ(parameter.getSignalCount(), 4);
    // Another property's length is not the parameter's count.
    parameter.getProperty(1)->setSignalCount(9);
    // Property 1 now has 9 channels and property 0 still 4; nothing forces the lengths to agree
    // when a property is resized directly.
    EXPECT_EQ(log.take(), QStringList{});
    EXPECT_EQ(Parameter().getSignalCount(), 0);
}

// The indexes come in different orders: getSignalPropertyValue takes the property first and then
// the signal, setSignalPropertyValue the signal first and then the property. Both are ints, so the
// compiler won't notice a swap.
TEST(MixerEffectParameterTest, ValuesAreAddressedByPropertyThenSignal)
{
    Parameter parameter("P", Parameter::TypeLeftAlignedKnob, Parameter::ScopePerSignal);
    // The two are added behind the constructor's own property, which gives indexes 0 to 2; the
    // last one is therefore property 2.
    parameter.setProperties({new Property(&parameter), new Property(&parameter)});
    parameter.getProperty(0)->setValues({"p0c0", "p0c1", "p0c2"});
    parameter.getProperty(2)->setValues({"p2c0", "p2c1", "p2c2"});

    EXPECT_EQ(parameter.getSignalPropertyValue(0, 2), QVariant("p0c2"));
    EXPECT_EQ(parameter.getSignalPropertyValue(2, 0), QVariant("p2c0"));
    // The global read is signal 0 of the chosen property.
    EXPECT_EQ(parameter.getGlobalPropertyValue(2), QVariant("p2c0"));
    parameter.setSignalPropertyValue(1, 2, "new", false);
    // The write with (1, 2) landed on channel 1 of property 2. Read in the getter's order it would
    // have meant channel 2 of property 1, whose list is empty.
    EXPECT_EQ(parameter.getProperty(2)->getValue(1), QVariant("new"));
    parameter.setGlobalPropertyValue(0, "global", false);
    EXPECT_EQ(parameter.getProperty(0)->getValue(0), QVariant("global"));
}

TEST(MixerEffectParameterTest, PropertyIndexesOutsideTheListGiveNothing)
{
    Parameter parameter("P", Parameter::TypeLeftAlignedKnob, Parameter::ScopePerSignal);
    parameter.getProperty(0)->setValues({1.0});
    EmissionLog log;
    log.watch(&parameter, &Parameter::propertyValueChanged, "value");

    // With a single property, 1 is the first index past the end; -1 and 7 cover both sides further
    // out.
    for (int index : {-1, 1, 7}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(parameter.getProperty(index), nullptr);
        EXPECT_EQ(parameter.getSignalPropertyValue(index, 0), kInvalid);
        EXPECT_EQ(parameter.getGlobalPropertyValue(index), kInvalid);
        // Signal 0 exists, so only the property index can stop this write. It is made as the user
        // interface would, so reaching a property by mistake would also show up as an emission.
        parameter.setSignalPropertyValue(0, index, 2.0);
        parameter.setGlobalPropertyValue(index, 2.0);
    }
    EXPECT_EQ(parameter.getProperty(0)->getValues(), QVariantList{1.0});
    EXPECT_EQ(log.names, QStringList{});
}

// setProperties adds to the list instead of replacing it, and each added property has its
// valueChanged forwarded by the parameter.
TEST(MixerEffectParameterTest, AddedPropertiesFollowTheConstructorsOwnAndAreConnected)
{
    Parameter parameter("P", Parameter::TypeLeftAlignedKnob, Parameter::ScopePerSignal);
    Property* own = parameter.getProperty(0);
    QList<Property*> five;
    for (int i = 0; i < 5; ++i)
        five.append(new Property(&parameter));
    EmissionLog log;
    log.watch(&parameter, &Parameter::propertiesChanged, "properties");
    QList<MixerEffectParameterProperty*> senders;
    // Keeps only the sender, which shows that the forwarded signal names the property that was
    // written, not just the parameter.
    QObject::connect(
        &parameter, &Parameter::propertyValueChanged,
        [&senders](MixerEffectParameterProperty* property, int, const QVariant&) { senders.append(property); });

    parameter.setProperties(five);
    ASSERT_EQ(parameter.getPropertyList().size(), 6);
    EXPECT_EQ(parameter.getPropertyList().first(), own);
    EXPECT_EQ(parameter.getPropertyList().mid(1), five);
    // One announcement for the whole batch of five, not one for each.
    EXPECT_EQ(log.take(), QStringList{"properties"});
    // The properties are returned to QML by pointer; C++ ownership keeps the engine from
    // collecting them.
    EXPECT_EQ(QQmlEngine::objectOwnership(five.last()), QQmlEngine::CppOwnership);
    // The property is still empty, so this write appends its first value; that it arrives at all
    // proves the last of the batch is connected.
    five.last()->setGlobalValue(1.0);
    EXPECT_EQ(senders, QList<MixerEffectParameterProperty*>{five.last()});

    parameter.removeProperty(five.first());
    EXPECT_EQ(parameter.getPropertyList().size(), 5);
    EXPECT_EQ(log.take(), QStringList{"properties"});
    // Removed, not disconnected and not deleted.
    five.first()->setGlobalValue(1.0);
    // The second entry comes from the property just taken out. Code that removes one must expect
    // its values to keep arriving until it is deleted or disconnected.
    EXPECT_EQ(senders.size(), 2);
}

TEST(MixerEffectParameterTest, PropertiesAppendedThroughQmlAreOnlyListed)
{
    Parameter parameter("P", Parameter::TypeLeftAlignedKnob, Parameter::ScopePerSignal);
    // On the stack and without a parent. Being declared after the parameter, it is destroyed
    // first, so the parameter must not be relied on to keep it alive.
    Property appended;
    EmissionLog log;
    log.watch(&parameter, &Parameter::propertiesChanged, "properties");
    log.watch(&parameter, &Parameter::propertyValueChanged, "value");

    QQmlListProperty<MixerEffectParameterProperty> list = parameter.getProperties();
    // Calls the list's function pointers directly, with the list as first argument, the way the
    // QML engine does.
    list.append(&list, &appended);
    EXPECT_EQ(list.count(&list), 2);
    EXPECT_EQ(list.at(&list, 1), &appended);
    EXPECT_EQ(list.at(&list, 2), nullptr);
    appended.setGlobalValue(1.0);
    // Neither the append nor the value is announced: this road adds no connection, so a property
    // that must forward its values has to go through addProperty or setProperties.
    EXPECT_EQ(log.names, QStringList{});
    list.clear(&list);
    // Clearing takes the constructor's own property too, so getProperty(0) can no longer be
    // counted on afterwards.
    EXPECT_TRUE(parameter.getPropertyList().isEmpty());
    EXPECT_EQ(log.names, QStringList{});
}

TEST(MixerEffectParameterTest, TypeChangesAreAnnouncedAndWidgetsFollowTheirType)
{
    Parameter parameter;
    EmissionLog log;
    log.watch(&parameter, &Parameter::typeChanged, "type");
    // A default parameter already has this type, so the call is no change; only the next one
    // accounts for the single "type".
    parameter.setType(Parameter::TypeCenterAlignedKnob);
    parameter.setType(Parameter::TypeToggleButton);
    EXPECT_EQ(log.names, QStringList{"type"});

    // The keys are ints because widgetTypeOf also has to take numbers outside the enum.
    // WidgetTypeCount is its answer for those, here for -1 and for the count itself, so callers
    // must be ready for a result that is no widget.
    const std::pair<int, Parameter::WidgetType> widgets[] = {
        {Parameter::TypeCenterAlignedKnob, Parameter::TypeKnob},
        {Parameter::TypeLeftAlignedKnob, Parameter::TypeKnob},
        {Parameter::TypeHorizontalSlider, Parameter::TypeSlider},
        {Parameter::TypeVerticalSlider, Parameter::TypeSlider},
        {Parameter::TypePushButton, Parameter::TypeButton},
        {Parameter::TypeToggleButton, Parameter::TypeButton},
        {Parameter::ParameterTypeCount, Parameter::WidgetTypeCount},
        {-1, Parameter::WidgetTypeCount},
    };
    for (const auto& [type, widget] : widgets)
        EXPECT_EQ(Parameter::widgetTypeOf(type), widget) << type;
}

// ---------------------------------------------------------------------------------------------------------------
// The effect.

struct Change
{
    MixerEffectParameter* parameter;
    MixerEffectParameterProperty* property;
    int channel;
    QVariant value;
    // Lets whole vectors be compared. The pointers are compared by address, so the signal must
    // carry the very same parameter and property, not equal ones.
    bool operator==(const Change&) const = default;
};

// Follows a value from the property through its parameter to the effect, which reports it with
// both pointers and the channel. That one signal is enough for a model to know where a value
// belongs.
TEST(MixerEffectTest, UserInterfaceValuesReachTheOwningModelOnce)
{
    MixerEqEffect eq;
    // Without this the per-signal lists are empty, and the writes to channel 2 would be ignored
    // silently.
    eq.setSignalCount(3);
    std::vector<Change> changes;
    QObject::connect(&eq, &MixerEffect::effectParameterChanged,
                     [&changes](MixerEffectParameter* parameter, MixerEffectParameterProperty* property, int channel,
                                const QVariant& value) {
                         changes.push_back({parameter, property, channel, value});
                     });
    MixerEffectParameter* mid = eq.getParameter(MixerEqEffect::ParameterMid);
    MixerEffectParameterProperty* value = mid->getProperty(0);

    value->setValue(2, 0.75, false);
    // The engine's write is stored but stops at the property, so the effect must stay quiet.
    EXPECT_TRUE(changes.empty());
    value->setValue(2, 0.75);
    // The same place as the line before, reached through the parameter: channel 2, property 0.
    // Both writes repeat a value that is already stored and must still arrive, once each.
    mid->setSignalPropertyValue(2, 0, 0.75);
    EXPECT_EQ(changes, (std::vector<Change>{{mid, value, 2, 0.75}, {mid, value, 2, 0.75}}));
}

TEST(MixerEffectTest, RemovingAChannelKeepsTheOthersWithTheirStates)
{
    MixerHeadphonesEffect headphones;
    headphones.setSignalCount(3);
    // CUE is per signal and MIX global, so one effect shows both what follows the channels and
    // what must stay.
    MixerEffectParameterProperty* cue = headphones.getParameter(MixerHeadphonesEffect::ParameterCue)->getProperty(0);
    MixerEffectParameterProperty* mix = headphones.getParameter(MixerHeadphonesEffect::ParameterMix)->getProperty(0);
    cue->setValues({true, false, true});
    cue->setMidiLearnStates({"clear", "clear", "set"});
    // The channel count of 3 left this global list empty; the write appends its only element,
    // which the removal must not touch.
    mix->setGlobalValue(0.4, false);
    EmissionLog log;
    log.watch(&headphones, &MixerEffect::channelsChanged, "channels");

    headphones.removeSignal(1);
    EXPECT_EQ(cue->getValues(), (QVariantList{true, true}));
    // Channel 1 goes and the old channel 2 takes its place along with its "set". Cutting the
    // states at the end instead would leave {"clear", "clear"}.
    EXPECT_EQ(cue->getMidiLearnStates(), (QStringList{"clear", "set"}));
    EXPECT_EQ(mix->getValues(), QVariantList{0.4});
    EXPECT_EQ(headphones.getSignalCount(), 2);
    EXPECT_EQ(log.take(), QStringList{"channels"});

    headphones.moveSignal(1, 0);
    // Both values are true by now, so only the learn states can show that the channels changed
    // places.
    EXPECT_EQ(cue->getMidiLearnStates(), (QStringList{"set", "clear"}));
    EXPECT_EQ(log.take(), QStringList{});
}

// A listener may read any parameter as soon as channelsChanged arrives, so the signal has to wait
// until the last of them has the new count.
TEST(MixerEffectTest, ChannelCountIsAnnouncedOnceEveryParameterHasIt)
{
    MixerEqEffect eq;
    QList<int> lastParameterCounts;
    QObject::connect(&eq, &MixerEffect::channelsChanged, [&] {
        // LOW KILL is the last parameter in the list. Were the effect to announce after an earlier
        // one, this would still read the old count.
        lastParameterCounts.append(eq.getParameter(MixerEqEffect::ParameterLowKill)->getSignalCount());
    });
    eq.setSignalCount(2);
    eq.insertSignal(1);
    eq.setSignalCount(3);
    // Three operations give two entries: the count goes from 0 to 2, the insert makes it 3, and
    // setting 3 again changes nothing.
    EXPECT_EQ(lastParameterCounts, (QList<int>{2, 3}));
    EXPECT_EQ(eq.getSignalCount(), 3);
    // An effect without parameters has nowhere to take a count from and reports 0.
    EXPECT_EQ(MixerEffect().getSignalCount(), 0);
}

TEST(MixerEffectTest, LookupsAndListsFollowTheParameterList)
{
    MixerEffect effect;
    auto* upper = new MixerEffectParameter("EQ", MixerEffectParameter::TypeCenterAlignedKnob,
                                           MixerEffectParameter::ScopeGlobal, &effect);
    // The same name twice is accepted, so a name need not be unique; the index is the only way to
    // reach the second of the two.
    auto* twin = new MixerEffectParameter("EQ", MixerEffectParameter::TypeCenterAlignedKnob,
                                          MixerEffectParameter::ScopeGlobal, &effect);
    EmissionLog log;
    log.watch(&effect, &MixerEffect::parametersChanged, "parameters");
    log.watch(&effect, &MixerEffect::qmlSourceChanged, "source");
    effect.addParameter(upper);
    effect.addParameter(twin);
    // The first match in list order wins, and the comparison below is exact about case.
    EXPECT_EQ(effect.getParameterByName("EQ"), upper);
    EXPECT_EQ(effect.getParameterByName("eq"), nullptr);
    EXPECT_EQ(effect.getParameter(1), twin);
    // Two parameters make 2 the first index past the end; like a negative index, it gives null
    // instead of failing.
    EXPECT_EQ(effect.getParameter(2), nullptr);
    EXPECT_EQ(effect.getParameter(-1), nullptr);
    EXPECT_EQ(QQmlEngine::objectOwnership(twin), QQmlEngine::CppOwnership);

    effect.setQmlSource("qrc:/panel.qml");
    effect.setQmlSource("qrc:/panel.qml");
    // Each added parameter is announced, while the second identical source is not.
    EXPECT_EQ(log.take(), (QStringList{"parameters", "parameters", "source"}));

    QQmlListProperty<MixerEffectParameter> list = effect.getParameters();
    list.clear(&list);
    EXPECT_EQ(effect.getParameterList().size(), 0);
    // The log was emptied by take(), so this says that clearing through the QML list is not
    // announced. Whoever shows the parameters gets no signal to refresh on.
    EXPECT_EQ(log.names, QStringList{});
}

} // namespace
} // namespace kestro::test
