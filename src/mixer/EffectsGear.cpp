/*
 * Connects controllers and the window to a chain of effects. Controller events are decoded in
 * handleAction, which changes nothing itself but emits signals; queued connections deliver these
 * to the effects model, the learn model and this class's own slots. MIDI learn first turns button
 * names into action numbers for the learn command, and its outcome returns as state texts through
 * onLearningStatus. After construction, initialize has to run once to create the options and
 * restore the chain from the layout. Destruction takes the options down before the effects.
 */
#include "mixer/EffectsGear.h"

#include "controllers/mapping/LearnRecord.h"
#include "controllers/mapping/MidiButton.h"
#include "controllers/mapping/MidiLearnState.h"
#include "controllers/mapping/WheelMode.h"
#include "mixer/EffectsModel.h"
#include "mixer/MixerEffect.h"
#include "mixer/MixerEffectParameter.h"
#include "mixer/UiEffectModel.h"
#include "os/file/LogFile.h"
#include "workspace/GearOptions.h"
#include "workspace/GearWindow.h"
#include "workspace/LayoutItem.h"

#include <QMetaObject>

#include <cmath>
#include <cstdlib>
#include <utility>

using os::mapping::Actions;

namespace
{

// Change per step of a relative wheel: three steps up give 0.15.
constexpr double kStepSize = 0.05;
// The ids from first to last are taken as consecutive: an id minus the first is the effect's place
// in the chain.
constexpr int kFirstEnabled = Actions::ACTION_EFFECT_ENABLED_0;
constexpr int kLastEnabled = Actions::ACTION_EFFECT_ENABLED_19;
const QLatin1String kTogglePrefix("ACTION_TOGGLE_");
const QLatin1String kEnabledLearnPrefix("MIDI_LEARN_EFFECT_ENABLED_");

QString text(const String& value)
{
    return QString::fromUtf8(value.c_str());
}

// The parameter type a controller family writes: knobs as knobs, sliders as sliders, buttons step their options.
int parameterTypeOfKind(int kind)
{
    switch (kind) {
    case os::mapping::EFFECTCONTROL_KNOB:
        return MixerEffectParameter::TypeCenterAlignedKnob;
    case os::mapping::EFFECTCONTROL_SLIDER:
        return MixerEffectParameter::TypeHorizontalSlider;
    default:
        return MixerEffectParameter::TypeToggleButton;
    }
}

bool isSelectionOrBypass(int action)
{
    // Relies on the numeric order of the action ids. Whatever is numbered between the two ends
    // passes, so an unrelated action placed there would be treated as a selection or bypass.
    return (action >= Actions::ACTION_EFFECT_SELECTION_DEC && action <= Actions::ACTION_EFFECT_ENABLED_SELECTED) ||
           (action >= kFirstEnabled && action <= kLastEnabled);
}

// A decimal number from a text; 0 when it is none.
int numberOf(const QString& part)
{
    bool ok = false;
    const int value = part.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

EffectsGear::EffectsGear(int typeIndex, GearFactory* factory, QObject* parent)
    : EffectsGear(typeIndex, factory, parent, Services{})
{}

EffectsGear::EffectsGear(int typeIndex, GearFactory* factory, QObject* parent, Services services)
    : Gear(typeIndex, factory, parent)
    , services_(std::move(services))
{
    effects_ = new EffectsModel(services_.engine, this);
    learn_ = new UiEffectModel(this);
    buildLearnModel();

    // One signal feeds both models, so the chain and the learn panel get the same values. Being
    // queued, neither model changes inside the controller's call.
    if (!connect(this, &EffectsGear::effectParameterValueChanged, effects_, &EffectsModel::setEffectParameterValue,
                 Qt::QueuedConnection))
        debugMessage("", "Could not connect effectParameterValueChanged to effects model");
    if (!connect(this, &EffectsGear::effectParameterValueChanged, learn_, &UiEffectModel::setEffectParameterValue,
                 Qt::QueuedConnection))
        debugMessage("", "Could not connect effectParameterValueChanged to midi learn model");
    // The slot is overloaded, so its signature has to be spelled out.
    if (!connect(this, &EffectsGear::midilearnButtonStateChanged, learn_,
                 qOverload<int, int, int, const QString&>(&UiEffectModel::setMidiLearnState), Qt::QueuedConnection))
        debugMessage("", "Could not connect midilearnButtonStateChanged to midi learn model");
    // These two signals lead back to this object's own slots. The detour moves the work from the
    // thread that delivers the controller action to the thread this object lives in.
    connect(this, &EffectsGear::queuedActionChanged, this, &EffectsGear::queuedAction, Qt::QueuedConnection);
    connect(this, &EffectsGear::queuedEffectActionChanged, this, &EffectsGear::queuedEffectAction,
            Qt::QueuedConnection);
}

EffectsGear::~EffectsGear()
{
    // The controllers go first, so that no action arrives while the unit leaves the graph.
    GearOptions* options = this->options();
    // Cleared before the delete, so that options() no longer returns an object that is being
    // destroyed.
    setOptions(nullptr);
    delete options;
    // The model lets go of the engine and is deleted here, while services_ still exists; members
    // are destroyed only after this body has run.
    effects_->releaseEngine();
    delete effects_;
    effects_ = nullptr;
}

void EffectsGear::buildLearnModel()
{
    // One generic effect holds all controls that can be learned. Each number yields a knob, a
    // slider and a button in that order, so control 1 takes the indexes 0 to 2 and control 2 the
    // indexes 3 to 5.
    auto* generic = new MixerEffect(learn_);
    for (int control = 1; control <= kLearnControls; ++control) {
        const QString name = QString::number(control);
        for (auto type : {MixerEffectParameter::TypeCenterAlignedKnob, MixerEffectParameter::TypeHorizontalSlider,
                          MixerEffectParameter::TypeToggleButton})
            generic->addParameter(new MixerEffectParameter(name, type, MixerEffectParameter::ScopeGlobal, generic));
    }
    learn_->addEffect(generic, -1);
}

// ---- lifecycle ---------------------------------------------------------------------------------------------------

void EffectsGear::initialize()
{
    // Existing options mark a gear that is already initialized; a second call must not create
    // another set.
    if (options() != nullptr)
        return;
    auto* options =
        new GearOptions(this, this, this, settingsGroupName(), effects_, kSection, typeIndex(), uuid(),
                        services_.engine.connections, services_.engine.gears, services_.makeDeviceListModel);
    // Installed before the selection is loaded, so options() already answers if loading leads back
    // into this gear.
    setOptions(options);
    options->loadControllerSelection();

    if (GearWindow* window = this->window()) {
        window->setContentProperty(QStringLiteral("model"), QVariant::fromValue(effects_));
        window->setContentProperty(QStringLiteral("midiLearnModel"), QVariant::fromValue(learn_));
        // The layout keeps the chain's names in chain order.
        if (LayoutItem* item = window->layoutItem()) {
            // Each name is added at the end, which keeps the stored order. A name that is already
            // in the chain is skipped by addEffectByName.
            for (const QString& name : item->subcomponents())
                addEffectByName(name, -1);
        }
    }
    connect(effects_, &UiEffectModel::colorChanged, this, &EffectsGear::updateWindowColor, Qt::QueuedConnection);
}

// ---- effects by name ---------------------------------------------------------------------------------------------

void EffectsGear::toggleEffectByName(const QString& action)
{
    if (!action.startsWith(kTogglePrefix))
        return;
    // "ACTION_TOGGLE_Phaser" gives "Phaser", which is removed if it is in the chain and otherwise
    // added at the front.
    const QString name = action.mid(kTogglePrefix.size());
    if (effects_->hasEffectByName(name))
        effects_->removeEffect(name);
    else
        effects_->addEffect(name, 0);
}

void EffectsGear::addEffectByName(const QString& name, int position)
{
    // Only position 0 is honoured; for instance, 3 becomes -1, which appends.
    if (!effects_->hasEffectByName(name))
        effects_->addEffect(name, position == 0 ? 0 : -1);
}

void EffectsGear::removeEffectByName(const QString& name)
{
    if (effects_->hasEffectByName(name))
        effects_->removeEffect(name);
}

// ---- controller actions ------------------------------------------------------------------------------------------

void EffectsGear::handleAction(os::mapping::Control control)
{
    const int action = control.action();
    if (action == Actions::ACTION_MAXIMIZE) {
        // Releasing the button is ignored, otherwise one press would toggle the window twice.
        if (control.isOn())
            emit queuedActionChanged(Actions::ACTION_MAXIMIZE);
        return;
    }
    const bool absolute = control.wheelMode() == os::mapping::WHEELMODE_ABSOLUTE;
    int effect = 0;
    int parameter = 0;
    int kind = 0;
    // On success this fills in all three numbers. Actions that do not address an effect's
    // parameter go on to the selection and bypass handling below.
    if (os::mapping::decodeEffectActionId(action, effect, parameter, kind)) {
        const int type = parameterTypeOfKind(kind);
        if (kind == os::mapping::EFFECTCONTROL_BUTTON) {
            // Press and release are both passed on, as 1.0 and 0.0, and marked as absolute values.
            emit effectParameterValueChanged(effect, parameter, type, control.isOn() ? 1.0 : 0.0, false);
            return;
        }
        // An absolute control at its middle sends 0.5 as the new value; a relative one turned two
        // steps sends 0.1 as a change. The signal's last argument tells the receivers which of the
        // two it is.
        const double value = absolute ? control.normalizedValue() : control.relativeSteps(false) * kStepSize;
        // A value that is not a number is replaced by 0 before it can reach the models.
        emit effectParameterValueChanged(effect, parameter, type, std::isnan(value) ? 0.0 : value, !absolute);
        return;
    }
    if (!isSelectionOrBypass(action))
        return;
    if (action == Actions::ACTION_EFFECT_SELECTION_WHEEL) {
        if (absolute) {
            // The two wheel kinds share one signal. An absolute wheel sends its position with 0
            // steps; a relative one sends -1.0 as the position, which makes queuedEffectAction use
            // the steps. A turn of 0 steps sends nothing.
            emit queuedEffectActionChanged(action, control.normalizedValue(), 0, true);
        } else if (const int steps = control.relativeSteps(false); steps != 0) {
            emit queuedEffectActionChanged(action, -1.0, steps, true);
        }
        return;
    }
    // The remaining actions react to the press and drop the release, except for the toggle
    // bindings handled next.
    bool counts = control.isOn();
    // A toggle binding delivers once per press, with its on state flipping: every delivery toggles the bypass.
    if (action >= Actions::ACTION_EFFECT_ENABLED_SELECTED && control.kind() == os::mapping::Control::KIND_BUTTON &&
        control.buttonPart().buttonType == os::mapping::MidiButton::TOGGLE)
        counts = true;
    if (counts)
        emit queuedEffectActionChanged(action, 0.0, 0, true);
}

void EffectsGear::queuedEffectAction(int action, double value, int steps, bool on)
{
    if (!on)
        return;
    // The chain and selection are read on delivery, not when the controller event came in, so
    // effects added or removed in between are taken into account.
    const QList<MixerEffect*> chain = effects_->effects();
    const int selected = effects_->getSelectedEffectIndex();
    auto toggle = [](MixerEffect* effect) {
        if (effect != nullptr)
            effect->setBypass(!effect->isBypassed());
    };
    switch (action) {
    case Actions::ACTION_EFFECT_SELECTION_DEC:
        // The neighbouring index is passed on without a range check: from effect 0 the model is
        // given -1.
        effects_->setSelectedEffectIndex(selected - 1);
        return;
    case Actions::ACTION_EFFECT_SELECTION_INC:
        effects_->setSelectedEffectIndex(selected + 1);
        return;
    case Actions::ACTION_EFFECT_SELECTION_WHEEL:
        // With four effects, position 0.5 selects index 2 and 0.99 index 3, while 1.0 gives 4, one
        // past the last, which is left to the model. For a relative wheel, 6 steps from index 1
        // become 6 % 4 = 2 and lead to 3. The check for an empty chain prevents a division by
        // zero.
        if (value >= 0.0)
            effects_->setSelectedEffectIndex(static_cast<int>(value * static_cast<double>(chain.size())));
        else if (steps != 0 && !chain.isEmpty())
            // Reduced first: the sum of a selection and a huge turn must not overflow.
            effects_->setSelectedEffectIndex(selected + steps % static_cast<int>(chain.size()));
        return;
    case Actions::ACTION_EFFECT_ENABLED_SELECTED:
        toggle(effects_->getSelectedEffect());
        return;
    default:
        // The id range allows for more effects than the chain may hold; with four effects, the
        // action for place 7 does nothing.
        if (action >= kFirstEnabled && action <= kLastEnabled && action - kFirstEnabled < chain.size())
            toggle(chain.at(action - kFirstEnabled));
        return;
    }
}

void EffectsGear::queuedAction(os::mapping::Actions actionP)
{
    if (actionP == Actions::ACTION_MAXIMIZE)
        raiseAndToggleMaximized();
}

void EffectsGear::updateWindowColor()
{
    // The window's own setColor keeps an override and brings the routing overview along.
    if (GearWindow* window = this->window())
        window->setColor(effects_->getColor());
}

// ---- MIDI learn --------------------------------------------------------------------------------------------------

QString EffectsGear::learnActionName(const QString& name)
{
    // Tested first because the name for the selected effect's bypass also contains "SELECTED" and
    // would otherwise be caught by the last test below.
    if (name.startsWith(kEnabledLearnPrefix))
        return QStringLiteral("ACTION_EFFECT_ENABLED_") + name.mid(kEnabledLearnPrefix.size());
    const QStringList parts = name.split(QLatin1Char('_'));
    // The effect number is what follows the first 13 characters of the third underscore-separated
    // part. If the part is missing, too short or not numeric there, the number is 0.
    const int effect = parts.size() > 2 ? numberOf(parts.at(2).mid(13)) : 0;
    const int parameter = numberOf(parts.last());
    const auto has = [&name](const char* word) { return name.contains(QLatin1String(word)); };
    // The longer words come before the shorter ones they contain: a name ending in
    // "KNOB_SELECTED_3" also contains "KNOB" and "SELECTED", but must become
    // "ACTION_EFFECT_SELECTED_KNOB3".
    if (has("KNOB_SELECTED"))
        return QStringLiteral("ACTION_EFFECT_SELECTED_KNOB%1").arg(parameter);
    if (has("KNOB"))
        return QStringLiteral("ACTION_EFFECT%1_KNOB%2").arg(effect).arg(parameter);
    if (has("SLIDER_SELECTED"))
        return QStringLiteral("ACTION_EFFECT_SELECTED_SLIDER%1").arg(parameter);
    if (has("SLIDER"))
        return QStringLiteral("ACTION_EFFECT%1_SLIDER%2").arg(effect).arg(parameter);
    if (has("BUTTON_SELECTED"))
        return QStringLiteral("ACTION_EFFECT_SELECTED_BUTTON%1").arg(parameter);
    if (has("BUTTON"))
        return QStringLiteral("ACTION_EFFECT%1_BUTTON%2").arg(effect).arg(parameter);
    if (has("SELECTED"))
        return QStringLiteral("ACTION_EFFECT_SELECTED_%1").arg(parameter);
    // A name without any of these words is returned as it came, so "ACTION_EFFECT_SELECTION_INC"
    // can be passed in directly.
    return name;
}

int EffectsGear::learnAction(const QString& name)
{
    return static_cast<int>(os::mapping::actionFromName(String(learnActionName(name).toUtf8().constData())));
}

void EffectsGear::onMidiLearnButton(QString action)
{
    // An empty name is ignored here and in the cancel and clear handlers, which differ only in the
    // command they run.
    if (!action.isEmpty())
        runLearnCommand(LearnCommand::Start, learnAction(action), kSection);
}

void EffectsGear::onMidiLearnButtonCancel(QString action)
{
    if (!action.isEmpty())
        runLearnCommand(LearnCommand::Cancel, learnAction(action), kSection);
}

void EffectsGear::onMidiLearnButtonClear(QString action)
{
    if (!action.isEmpty())
        runLearnCommand(LearnCommand::Clear, learnAction(action), kSection);
}

void EffectsGear::setMidiLearnButtonState(const QString& action, const QVariant& state)
{
    int effect = 0;
    int parameter = 0;
    int kind = 0;
    // Only parameter actions that parse with effect -1 are passed on. They are shown at effect 0,
    // the single generic effect that buildLearnModel adds.
    if (!os::mapping::parseEffectActionName(String(action.toUtf8().constData()), effect, parameter, kind) ||
        effect != -1)
        return;
    emit midilearnButtonStateChanged(0, parameter, kind, state.toString());
}

void EffectsGear::setLearnState(os::mapping::Control control, int state)
{
    // Both texts are made before the call is queued and captured by value, so the later call does
    // not depend on the control.
    const QString name = text(os::mapping::actionName(control.action()));
    const QString stateText = midiLearnStateText(state);
    // The window belongs to the GUI thread.
    QMetaObject::invokeMethod(
        this, [this, name, stateText] { Gear::setMidiLearnButtonState(name, stateText); }, Qt::QueuedConnection);
    // Called directly, since it only emits a signal and its connection to the learn model is
    // queued.
    setMidiLearnButtonState(name, stateText);
}

void EffectsGear::onLearningStatus(os::mapping::Mapper* /*mapper*/, os::mapping::LearnRecord* record)
{
    if (record == nullptr)
        return;
    // What is needed from the record is copied out first: the queued calls below run after it is
    // gone and may use only these copies.
    const int action = record->action;
    const os::mapping::Control learned = record->learnedControl();
    const QString name = text(os::mapping::actionName(action));
    const QString set = QStringLiteral("set");
    setMidiLearnButtonState(name, set);
    int effect = 0;
    int parameter = 0;
    int kind = 0;
    // Sent with the effect number as decoded, whereas setMidiLearnButtonState reports only effect
    // -1, and as 0.
    if (os::mapping::decodeEffectActionId(action, effect, parameter, kind))
        emit midilearnButtonStateChanged(effect, parameter, kind, set);

    showLearnedWheelSetting(*record);
    auto later = [this](auto&& call) { QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection); };
    auto learnModelState = [this, &set](const char* method) {
        // The slot is looked up by name at run time, so renaming it in UiEffectModel would still
        // compile but the call would fail. The queued call copies its argument, which lets it
        // outlive the local text.
        QMetaObject::invokeMethod(learn_, method, Qt::QueuedConnection, Q_ARG(QString, set));
    };
    switch (action) {
    case Actions::ACTION_EFFECT_ENABLED_SELECTED:
        learnModelState("setEffectEnabledSelectedMidiLearnState");
        break;
    case Actions::ACTION_EFFECT_SELECTION_INC:
        learnModelState("setEffectSelectionIncMidiLearnState");
        break;
    case Actions::ACTION_EFFECT_SELECTION_DEC:
        learnModelState("setEffectSelectionDecMidiLearnState");
        break;
    case Actions::ACTION_EFFECT_SELECTION_WHEEL: {
        const QString mode = text(os::mapping::wheelModeName(learned.wheelMode()));
        // The wheel also shows the mode that was learned. State and mode travel in one queued
        // call, so they reach the window together and in this order.
        later([this, name, set, mode] {
            Gear::setMidiLearnButtonState(name, set);
            setWheelMode(mode);
        });
        learnModelState("setEffectSelectionWheelMidiLearnState");
        break;
    }
    default:
        break;
    }
    // The learn ends inside this call (the record goes with it).
    if (GearOptions* options = this->options())
        options->endLearning(action);
}

void EffectsGear::onMidilearnStateRangeClear(os::mapping::Actions first, os::mapping::Actions last)
{
    // Queued because the clearing reaches the window through the base class.
    QMetaObject::invokeMethod(
        this, [this, first, last] { setMidiLearnClearRange(first, last); }, Qt::QueuedConnection);
}

void EffectsGear::setMidiLearnClearRange(int firstAction, int lastAction)
{
    Gear::setMidiLearnClearRange(firstAction, lastAction);
    debugMessage("", "NOTICE! EffectsGear::setMidiLearnClearRange clears all states and ignores the start and end "
                     "parameters!");
    // The range limits only what the base class clears.
    learn_->clearMidiLearnStates();
}
