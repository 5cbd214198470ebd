/*
 * Connects the mixer model with controllers, lights, MIDI learn, the window's sections and the
 * stored layout. A controller action is turned into a section, parameter and channel; its value
 * goes straight to the engine and then, through a queued signal, to the model, while lights take
 * the opposite way from address to action. options() is null until initialize has run and again
 * during destruction, and the methods that depend on it then do nothing. Strip order and
 * crossfader sides are written to the options' extra routing info whenever the model reports a
 * change, and layoutSwitched reads them back.
 */
#include "mixer/MixerGear.h"

#include "common/PostToThread.h"
#include "controllers/mapping/LearnRecord.h"
#include "controllers/mapping/MidiLearnState.h"
#include "controllers/mapping/WheelMode.h"
#include "mixer/MixerEffectParameter.h"
#include "mixer/MixerEffectParameterProperty.h"
#include "mixer/MixerModel.h"
#include "os/file/LogFile.h"
#include "os/file/Settings.h"
#include "workspace/GearOptions.h"
#include "workspace/GearWindow.h"
#include "workspace/LayoutItem.h"
#include "workspace/OutputExternalListModel.h"
#include "workspace/OutputInternalListModel.h"
#include "workspace/SourceGearRegistry.h"

#include <QMetaObject>

#include <algorithm>
#include <cmath>
#include <cstdlib>

using os::mapping::Actions;

namespace
{

// In this mode a control gives a position; in the others handleAction treats its movement as steps
// relative to the current value.
constexpr int kWheelModeAbsolute = 7;
// Inclusive bounds of the actions that onLearningStatus shows as learned mixer controls; a learned
// action outside them is handled as a wheel setting.
constexpr int kFirstMixerAction = 172;
constexpr int kLastMixerAction = 365;
// The six sections by the names the layouts keep, in type order.
const char* const kSectionNames[] = {"EQ", "Filter", "Volume & Gain", "Headphones", "Crossfader", "Frequency Mix"};
// Has to match the length of kSectionNames. Loops up to it use the index both for the name and,
// cast, as the MixerEffectType.
constexpr int kSectionCount = 6;

QString text(const String& value)
{
    return QString::fromUtf8(value.c_str());
}

int actionOfText(const QString& name)
{
    return static_cast<int>(os::mapping::actionFromName(String(name.toUtf8().constData())));
}

// Filters what light() sends on. The bounds belong to the ranges: 237 passes and 238 does not.
bool isLitFamily(int action)
{
    return (action >= 190 && action <= 237) || (action >= 302 && action <= 317) || (action >= 350 && action <= 365);
}

} // namespace

MixerGear::MixerGear(int typeIndex, GearFactory* factory, QObject* parent)
    : MixerGear(typeIndex, factory, parent, Services{})
{}

MixerGear::MixerGear(int typeIndex, GearFactory* factory, QObject* parent, Services services)
    : Gear(typeIndex, factory, parent)
    , services_(std::move(services))
{
    // The model has to exist before the connections below, which use it as sender or receiver.
    mixer_ = new MixerModel(services_.engine, this, this);
    setOptions(nullptr);
    // Queued, so a value emitted by handleAction on the thread that calls it is applied later, on
    // the thread the model lives in.
    if (!connect(this, &MixerGear::effectParameterValueChanged, mixer_, &MixerModel::setEffectParameterValue,
                 Qt::QueuedConnection))
        debugMessage("", "Could not connect to mixer model setEffectParameterValue");
    if (!connect(mixer_, &MixerModel::effectParameterValueChanged, this, &MixerGear::effectParameterValueChangedSlot,
                 Qt::QueuedConnection))
        debugMessage("", "Could not connect to mixer model property changed signal");
    if (!connect(this, &MixerGear::midilearnButtonStateChanged, mixer_, &MixerModel::setMidiLearnState,
                 Qt::QueuedConnection))
        debugMessage("", "Could not connect to mixer model setMidiLearnState");
    // A default connection runs the slot directly when both objects share a thread, so the new
    // strip order is stored while the model is still announcing it.
    if (!connect(mixer_, &MixerModel::signalOrderChanged, this, &MixerGear::signalOrderChangedSlot))
        debugMessage("", "Could not connect to MixerModel signalOrderChanged");
    if (!connect(mixer_, &MixerModel::crossAssignChanged, this, &MixerGear::crossAssignChangedSlot))
        debugMessage("", "Could not connect to MixerModel crossAssignChanged");
    // The gear's signal is queued to its own slot, which moves window work out of the controller's
    // call and onto the gear's thread.
    if (!connect(this, &MixerGear::queuedActionChanged, this, &MixerGear::queuedAction, Qt::QueuedConnection))
        debugMessage("", "Could not connect queuedActionChanged");
}

MixerGear::~MixerGear()
{
    // The controllers go first: no action reaches the model while it is taken out of the engine. The options also
    // take the outputs off the sound devices while the nodes still exist.
    GearOptions* options = this->options();
    // Cleared before the delete, so a method that asks for options() while they are being
    // destroyed finds null and returns.
    setOptions(nullptr);
    delete options;
    SourceGearRegistry& registry = services_.engine.gearRegistry();
    // Takes this gear out of the registry before it is gone, since the entries made in initialize
    // point to it.
    for (engine::DataReadAbs* source : sources_) {
        if (source != nullptr)
            registry.erase(source);
    }
    mixer_->shutdown();
    delete mixer_;
    mixer_ = nullptr;
}

// ---- lifecycle ---------------------------------------------------------------------------------------------------

void MixerGear::initialize()
{
    // Existing options mean that initialize has already run, so a second call changes nothing.
    if (options() != nullptr)
        return;
    // The order counts: main output, AUX, headphones. The entries at 1 and 2 are picked by index
    // below, and the output names follow the same sequence.
    sources_ = {mixer_, mixer_->auxOutput(), mixer_->headphonesOutput()};
    SourceGearRegistry& registry = services_.engine.gearRegistry();
    for (engine::DataReadAbs* source : sources_) {
        if (source != nullptr)
            registry[source] = this;
    }
    auto* options = new GearOptions(this, this, this, settingsGroupName(), mixer_, kSection, typeIndex(), uuid(),
                                    services_.engine.connections, services_.engine.gears,
                                    services_.makeDeviceListModel);
    setOptions(options);
    options->loadControllerSelection();
    // The main output was already handed to the GearOptions constructor, so just the other two are
    // added, each if it exists.
    for (engine::DataReadAbs* source : {sources_[1], sources_[2]}) {
        if (source != nullptr)
            options->addAudioSource(source);
    }
    if (OutputExternalListModel* external = options->outputExternalListModel())
        external->setOutputNames({QStringLiteral("Master"), QStringLiteral("AUX"), QStringLiteral("Headphones")});
    if (OutputInternalListModel* internal = options->outputInternalListModel())
        internal->setRowCount(3);

    if (GearWindow* window = this->window()) {
        window->setContentProperty(QStringLiteral("model"), QVariant::fromValue(mixer_));
        const QStringList names =
            window->layoutItem() != nullptr ? window->layoutItem()->subcomponents() : QStringList();
        // The sections are taken out first and then added by name, so the window ends up with
        // those its layout item lists, in that order. Without a layout item the list of names is
        // empty and no section remains.
        for (MixerEffect* effect : mixer_->effects())
            mixer_->removeEffect(effect);
        for (const QString& name : names)
            addEffectByName(name);
        // The removals above went straight to the model, and addEffectByName updates the frequency
        // mix state just when it adds something. This call covers the case where nothing was
        // added.
        followFrequencyMix();
    }
}

// ---- controller actions ------------------------------------------------------------------------------------------

void MixerGear::handleAction(os::mapping::Control control)
{
    const int action = control.action();
    // Acts on the press; the release is swallowed here so that it does not go on to the parameter
    // lookup.
    if (action == Actions::ACTION_MAXIMIZE) {
        if (control.isOn())
            emit queuedActionChanged(Actions::ACTION_MAXIMIZE);
        return;
    }
    const ControlAddress address = parameterForAction(action);
    if (!address.valid())
        return;
    // The descriptions and their parameters are made with the model and never change: reading the pointers here
    // is safe. Their values are not read here.
    MixerEffect* effect = mixer_->getEffect(static_cast<MixerEffect::MixerEffectType>(address.type));
    if (effect == nullptr) {
        debugMessage("", "Effect null, returning");
        return;
    }
    MixerEffectParameter* parameter = effect->getParameter(address.parameter);
    if (parameter == nullptr)
        return;
    // Property 0 is the control's own value; further ones are read-outs that a controller does not
    // set.
    MixerEffectParameterProperty* property = parameter->getProperty(0);
    if (property == nullptr)
        return;

    QVariant value;
    // Relies on the enum order: the knobs and sliders, 0 to 3, come before the buttons, 4 and 5.
    if (address.kind <= MixerEffectParameter::TypeVerticalSlider) {
        // Reversal applies to parameter 1 of the crossfader section alone. The flag is read from
        // an atomic copy because this code may run on another thread than the setter; relaxed
        // order is enough, as no other data depends on it.
        const bool reversed = address.type == MixerEffect::EffectCrossfader && address.parameter == 1 &&
                              crossMidiReverse_.load(std::memory_order_relaxed);
        const float sign = reversed ? -1.0f : 1.0f;
        float v = 0.0f;
        // A position replaces the value outright, so reversing mirrors it: 0.2 becomes 0.8.
        if (control.wheelMode() == kWheelModeAbsolute) {
            v = control.normalizedValue();
            if (reversed)
                v = 1.0f - v;
        } else {
            // Relative steps need a starting point, and 30 of them cover the whole range. From
            // 0.5, three steps up give 0.6, or 0.4 when reversed.
            const float current = mixer_->controllerValue(address.type, address.parameter, address.channel);
            v = current + static_cast<float>(control.relativeSteps(false)) * sign / 30.0f;
        }
        // std::clamp would let a NaN through, because each of its comparisons with NaN is false.
        if (std::isnan(v))
            v = 0.0f;
        value = QVariant(std::clamp(v, 0.0f, 1.0f));
    } else {
        // A button takes the state of the control as it is; nothing is toggled here.
        value = QVariant(control.isOn());
    }
    // The engine gets the value within this call, while the description follows through the queued
    // connection to the model.
    mixer_->setEngineEffectValue(effect, parameter, property, value, address.channel);
    emit effectParameterValueChanged(address.type, address.parameter, address.channel, value);
    // The description takes a controller's value without echo, so the toggle's light is sent from here.
    if (address.kind >= MixerEffectParameter::TypePushButton) {
        const bool on = value.toBool();
        // The address and state are captured by value, since the lambda runs after this call has
        // returned. light() reads options(), so it belongs on the gear's thread.
        common::postToThread(this, [this, address, on] { light(address.type, address.parameter, address.channel, on); });
    }
}

void MixerGear::queuedAction(os::mapping::Actions actionP)
{
    if (actionP == Actions::ACTION_MAXIMIZE)
        raiseAndToggleMaximized();
}

// ---- lights ------------------------------------------------------------------------------------------------------

void MixerGear::effectParameterValueChangedSlot(int effectP, int parameterP, int /*propertyP*/, int signalP,
                                                QVariant valueP)
{
    // The model reports the section by its place in the shown list; the table needs its type.
    const QList<MixerEffect*> shown = mixer_->effects();
    // The signal arrives queued, so the shown list may have become shorter since it was emitted;
    // the index is checked against the present list.
    if (effectP < 0 || effectP >= shown.size() || shown[effectP] == nullptr)
        return;
    light(shown[effectP]->getType(), parameterP, signalP, valueP.toBool());
}

// Goes from address back to action number, the reverse of parameterForAction, and drops actions
// outside the lit ranges.
void MixerGear::light(int type, int parameter, int channel, bool on)
{
    GearOptions* options = this->options();
    if (options == nullptr)
        return;
    const int action = actionForParameter(type, parameter, channel);
    if (isLitFamily(action))
        options->setActionLight(action, kSection, typeIndex(), on);
}

void MixerGear::sendActionLevel(int action, double level)
{
    if (GearOptions* options = this->options())
        options->sendActionLevel(action, level);
}

// ---- MIDI learn --------------------------------------------------------------------------------------------------

int MixerGear::learnAction(const QString& learnId)
{
    // Two lookups in a row: the learn id gives an action name, and the name gives the action
    // number.
    return actionOfText(midiLearnActionTable(learnId));
}

// Start, cancel and clear take the same path and differ in the command alone. An empty id is
// ignored before any lookup.
void MixerGear::onMidiLearnButton(QString action)
{
    if (!action.isEmpty())
        runLearnCommand(LearnCommand::Start, learnAction(action), kSection);
}

void MixerGear::onMidiLearnButtonCancel(QString action)
{
    if (!action.isEmpty())
        runLearnCommand(LearnCommand::Cancel, learnAction(action), kSection);
}

void MixerGear::onMidiLearnButtonClear(QString action)
{
    if (!action.isEmpty())
        runLearnCommand(LearnCommand::Clear, learnAction(action), kSection);
}

void MixerGear::onLearningStatus(os::mapping::Mapper* /*mapper*/, os::mapping::LearnRecord* record)
{
    if (record == nullptr)
        return;
    // Copied out first, because endLearning at the bottom needs the number in a call during which
    // the record goes away.
    const int action = record->action;
    // A number inside the range without a valid address shows nothing, but the learning is still
    // ended below.
    if (action >= kFirstMixerAction && action <= kLastMixerAction) {
        const ControlAddress address = parameterForAction(action);
        if (address.valid())
            emit midilearnButtonStateChanged(address.type, address.parameter, address.channel, QStringLiteral("set"));
    } else {
        showLearnedWheelSetting(*record);
    }
    // The learn ends inside this call (the record goes with it).
    if (GearOptions* options = this->options())
        options->endLearning(action);
}

void MixerGear::setLearnState(os::mapping::Control control, int state)
{
    // The action number is turned into its name and parsed back in the callee, so this report and
    // a call by name share one path to the model.
    setMidiLearnButtonState(text(os::mapping::actionName(control.action())), midiLearnStateText(state));
}

void MixerGear::setMidiLearnButtonState(const QString& action, const QVariant& state)
{
    const ControlAddress address = parameterForAction(actionOfText(action));
    if (!address.valid())
        return;
    // Travels over the queued connection to the model's setMidiLearnState, so the button's text
    // changes after this method has returned.
    emit midilearnButtonStateChanged(address.type, address.parameter, address.channel, state.toString());
}

void MixerGear::onMidilearnStateRangeClear(os::mapping::Actions first, os::mapping::Actions last)
{
    // Queued so that the clearing runs from the gear's event loop rather than inside the caller;
    // the two bounds are copied into the lambda.
    QMetaObject::invokeMethod(
        this, [this, first, last] { setMidiLearnClearRange(first, last); }, Qt::QueuedConnection);
}

void MixerGear::setMidiLearnClearRange(int firstAction, int lastAction)
{
    // The base class still gets the range, whereas the model below is cleared as a whole.
    Gear::setMidiLearnClearRange(firstAction, lastAction);
    debugMessage("", "NOTICE! MixerGear::setMidiLearnClearRange clears all states and ignores the start and end "
                     "parameters!");
    mixer_->clearMidiLearnStates();
}

// ---- sections ----------------------------------------------------------------------------------------------------

QList<MixerEffect*> MixerGear::effects() const
{
    return mixer_->effects();
}

void MixerGear::toggleEffect(MixerEffect* effect)
{
    if (effect == nullptr)
        return;
    // The model's own list of shown sections is the state being toggled; no separate flag is kept
    // here.
    if (mixer_->hasEffect(effect))
        mixer_->removeEffect(effect);
    else
        mixer_->addEffect(effect);
    followFrequencyMix();
}

void MixerGear::enableEffect(MixerEffect* effect)
{
    // Checked first so that enabling a section already shown neither lists it twice nor runs the
    // frequency mix update.
    if (effect != nullptr && !mixer_->hasEffect(effect)) {
        mixer_->addEffect(effect);
        followFrequencyMix();
    }
}

void MixerGear::disableEffect(MixerEffect* effect)
{
    if (effect != nullptr && mixer_->hasEffect(effect)) {
        mixer_->removeEffect(effect);
        followFrequencyMix();
    }
}

void MixerGear::toggleEffectByName(const QString& action)
{
    auto section = [this](MixerEffect::MixerEffectType type) { return mixer_->getEffect(type); };
    const QLatin1String prefix("ACTION_TOGGLE_");
    if (!action.startsWith(prefix))
        return;
    // What follows the prefix has to match a section name exactly, spaces included, as in
    // "ACTION_TOGGLE_Frequency Mix".
    const QString name = action.mid(prefix.size());
    if (name == QLatin1String("Frequency Mix")) {
        toggleEffect(section(MixerEffect::EffectFrequencyMix));
        // Frequency mix and crossfader exclude each other here. The requested one is toggled
        // first, and if both are then shown the other is taken out. Switching the requested one
        // off does not bring the other back.
        if (mixer_->hasEffect(section(MixerEffect::EffectFrequencyMix)) &&
            mixer_->hasEffect(section(MixerEffect::EffectCrossfader)))
            toggleEffect(section(MixerEffect::EffectCrossfader));
        return;
    }
    if (name == QLatin1String("Crossfader")) {
        toggleEffect(section(MixerEffect::EffectCrossfader));
        if (mixer_->hasEffect(section(MixerEffect::EffectFrequencyMix)) &&
            mixer_->hasEffect(section(MixerEffect::EffectCrossfader)))
            toggleEffect(section(MixerEffect::EffectFrequencyMix));
        return;
    }
    // Types 0 to 3 are the sections without such a partner; the two after them were handled above.
    for (int type = 0; type < 4; ++type) {
        if (name == QLatin1String(kSectionNames[type])) {
            toggleEffect(section(static_cast<MixerEffect::MixerEffectType>(type)));
            return;
        }
    }
}

// An unknown name is ignored, and a section already shown stays where it is. The order of the
// calls therefore sets the order in which sections are added.
void MixerGear::addEffectByName(const QString& name)
{
    for (int type = 0; type < kSectionCount; ++type) {
        if (name != QLatin1String(kSectionNames[type]))
            continue;
        MixerEffect* effect = mixer_->getEffect(static_cast<MixerEffect::MixerEffectType>(type));
        if (effect != nullptr && !mixer_->hasEffect(effect)) {
            mixer_->addEffect(effect);
            followFrequencyMix();
        }
        return;
    }
}

engine::DataReadAbs* MixerGear::headphoneCueInput() const
{
    // The pointer is null once the destructor has deleted the model.
    return mixer_ != nullptr ? mixer_->cueBusNode() : nullptr;
}

QStringList MixerGear::subcomponents() const
{
    QStringList names;
    for (const MixerEffect* effect : mixer_->effects()) {
        if (effect != nullptr)
            names.append(effect->getName());
    }
    return names;
}

void MixerGear::setSubcomponents(const QStringList& names)
{
    // Taking out all six first lets the names decide the order as well as the choice. A name given
    // twice adds its section once.
    for (int type = 0; type < kSectionCount; ++type)
        disableEffect(mixer_->getEffect(static_cast<MixerEffect::MixerEffectType>(type)));
    for (const QString& name : names)
        addEffectByName(name);
}

void MixerGear::followFrequencyMix()
{
    MixerEffect* bands = mixer_->getEffect(MixerEffect::EffectFrequencyMix);
    const bool shown = mixer_->hasEffect(bands);
    // True just on the change from hidden to shown, because the model's flag is updated at the
    // end. Later calls leave sides chosen in the frequency mix alone.
    if (shown && !mixer_->isFrequencyMixShown()) {
        // Both sections put the strips on the same two buses: the band crossfade shows the sides the strips are on.
        MixerEffectParameter* sides = mixer_->getEffect(MixerEffect::EffectCrossfader)->getParameter(0);
        MixerEffectParameter* bandSides = bands->getParameter(0);
        for (int signal = 0; signal < mixer_->getSignalCount(); ++signal) {
            // The crossfader keeps a side as a number and the frequency mix as a text: 1 becomes
            // "right", anything else, including an unset value, "left". The getter takes the
            // property first and the setter the signal first.
            const bool right = sides->getSignalPropertyValue(0, signal).toInt() == 1;
            // Written as an engine-side change, so the copied side is shown without being sent
            // back out as a user's choice.
            bandSides->setSignalPropertyValue(signal, 0, right ? QStringLiteral("right") : QStringLiteral("left"),
                                              false);
        }
    }
    mixer_->setFrequencyMixShown(shown);
}

// ---- settings ----------------------------------------------------------------------------------------------------

float MixerGear::crossoverCurve() const
{
    return mixer_->crossfaderSlope();
}

void MixerGear::setCrossoverCurve(float curve)
{
    mixer_->setCrossfaderSlope(curve);
}

bool MixerGear::isCrossMidiReverse() const
{
    return mixer_->isCrossMidiReverse();
}

void MixerGear::setCrossMidiReverse(bool reverse)
{
    mixer_->setCrossMidiReverse(reverse);
    // A second copy for handleAction, which reads it without touching the model. Both have to be
    // set together, so a change should go through this setter.
    crossMidiReverse_.store(reverse, std::memory_order_relaxed);
}

void MixerGear::layoutAboutToChange()
{
    mixer_->layoutAboutToChange();
}

void MixerGear::saveSettings()
{
    os::file::Settings settings;
    settings.beginGroup(settingsGroupName());
    // These keys have to stay equal to those in loadSettings, which would otherwise fall back to
    // its defaults.
    settings.setValue(QStringLiteral("crossoverCurve"), crossoverCurve());
    settings.setValue(QStringLiteral("crossMidiReverse"), isCrossMidiReverse());
    settings.endGroup();
}

void MixerGear::loadSettings()
{
    os::file::Settings settings;
    settings.beginGroup(settingsGroupName());
    // Missing entries give 0.5 and no reversal. Going through the setters updates the model and
    // the atomic copy alike.
    setCrossoverCurve(settings.value(QStringLiteral("crossoverCurve"), 0.5).toFloat());
    setCrossMidiReverse(settings.value(QStringLiteral("crossMidiReverse"), false).toBool());
    settings.endGroup();
}

// ---- strip order and crossfader sides ----------------------------------------------------------------------------

QStringList MixerGear::getSignalOrder() const
{
    if (options() == nullptr)
        return {};
    return options()->getExtraRoutingInfo().value(QStringLiteral("signalOrder")).toStringList();
}

QVariantMap MixerGear::getCrossAssign() const
{
    if (options() == nullptr)
        return {};
    return options()->getExtraRoutingInfo().value(QStringLiteral("crossAssign")).toMap();
}

void MixerGear::putExtraInfo(const QString& key, const QVariant& value)
{
    if (options() == nullptr)
        return;
    // The whole map is read, changed and written back, so storing one key keeps the others.
    QVariantMap info = options()->getExtraRoutingInfo();
    info.insert(key, value);
    options()->setExtraRoutingInfo(info);
}

void MixerGear::setSignalOrder(QStringList signalOrder)
{
    putExtraInfo(QStringLiteral("signalOrder"), signalOrder);
}

void MixerGear::setCrossAssign(QVariantMap crossAssign)
{
    putExtraInfo(QStringLiteral("crossAssign"), crossAssign);
}

void MixerGear::signalOrderChangedSlot()
{
    // The order is stored at once, but the sides wait for storeSidesLater, since a new strip may
    // not have its side yet.
    setSignalOrder(mixer_->signalOrder());
    storeSidesLater();
}

void MixerGear::crossAssignChangedSlot()
{
    setCrossAssign(mixer_->crossAssignments());
    storeSidesLater();
}

void MixerGear::storeSidesLater()
{
    // The model announces a new strip before its side is set: the sides are stored once more when the change is
    // complete, so that every strip's side comes back with the layout.
    if (sidesPending_)
        return;
    // Several changes in a row share one queued store: a new strip that reports both its order and
    // its side leads to a single extra write.
    sidesPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Lowered before storing, so a change reported during the store can queue another one.
            // With the gear as context, Qt drops the call if the gear is destroyed first.
            sidesPending_ = false;
            setCrossAssign(mixer_->crossAssignments());
        },
        Qt::QueuedConnection);
}

void MixerGear::layoutSwitched()
{
    if (options() == nullptr)
        return;
    // A local copy of the map. Applying the order can make the model announce changes that
    // overwrite the stored sides, and the sides applied below must still be those of the layout.
    const QVariantMap info = options()->getExtraRoutingInfo();
    if (info.contains(QStringLiteral("signalOrder")))
        mixer_->setSignalOrder(info.value(QStringLiteral("signalOrder")).toStringList());
    // Applied after the order, once the strips are in place. A key missing from the layout leaves
    // that part of the model as it is.
    if (info.contains(QStringLiteral("crossAssign")))
        mixer_->setCrossAssign(info.value(QStringLiteral("crossAssign")).toMap());
}
