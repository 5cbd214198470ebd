/*
 * Keeps a chain of effect descriptions for QML and routes controller values and learn states to
 * the matching control. Effect numbers are resolved and then range-checked, so a number outside
 * the chain becomes a null effect and the operation does nothing. Inside an effect, a control is
 * found by counting the parameters of one widget family. Learn states live in a table for the
 * generic controls and in four separate objects for the selection, all created once in the
 * constructor and changed in place.
 */
#include "mixer/UiEffectModel.h"

#include "mixer/PlainQmlList.h"
#include "os/file/LogFile.h"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>

namespace
{
const QString kClear = QStringLiteral("clear");

// The state belongs to its parent. Explicit C++ ownership keeps the QML engine from
// garbage-collecting it once it has been handed to QML.
MidiLearnState* makeLearnState(QObject* parent)
{
    auto* state = new MidiLearnState(kClear, parent);
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    return state;
}
} // namespace

UiEffectModel::UiEffectModel(QObject* parent)
    : QObject(parent)
{
    signalModel_ = new MixerSignalModel(this);
    connect(signalModel_, &QAbstractItemModel::dataChanged, this, &UiEffectModel::colorChanged);
    for (auto& row : learnStates_)
        for (MidiLearnState*& entry : row)
            entry = makeLearnState(this);
    // Children of the model, so that they go with it.
    selectionIncState_ = makeLearnState(this);
    selectionDecState_ = makeLearnState(this);
    selectionWheelState_ = makeLearnState(this);
    enabledSelectedState_ = makeLearnState(this);
}

UiEffectModel::~UiEffectModel() = default;

int UiEffectModel::resolveEffectIndex(int index) const
{
    return index == -1 ? selectedEffectIndex_ : index;
}

// The check follows the resolution because the selected index can itself lie outside a chain that
// has shrunk: with index 2 selected and two effects left, -1 resolves to 2 and is rejected. A
// returned -1 means no effect, so it must not be passed on as an effect number, where it would
// mean the selected one.
int UiEffectModel::checkedIndex(int effectNumber) const
{
    const int index = resolveEffectIndex(effectNumber);
    return index >= 0 && index < effectList_.size() ? index : -1;
}

MixerEffect* UiEffectModel::effectAtNumber(int effectNumber) const
{
    const int index = checkedIndex(effectNumber);
    return index >= 0 ? effectList_.at(index) : nullptr;
}

void UiEffectModel::deleteAllEffects()
{
    // The chain is emptied before the deletions, so code that runs during them finds no dangling
    // pointers in it.
    const QList<MixerEffect*> doomed = effectList_;
    effectList_.clear();
    qDeleteAll(doomed);
}

void UiEffectModel::clearEffectList()
{
    if (effectList_.isEmpty())
        return;
    effectList_.clear();
    emit effectsChanged();
}

void UiEffectModel::clearMidiLearnStates()
{
    for (auto& row : learnStates_)
        for (MidiLearnState* entry : row)
            if (entry->getState() != kClear)
                entry->setState(kClear, false);
}

MixerEffectParameter* UiEffectModel::findParameterByWidgetType(MixerEffect* effect, int parameterType, int n)
{
    if (effect == nullptr || n < 0)
        return nullptr;
    const MixerEffectParameter::WidgetType wanted = MixerEffectParameter::widgetTypeOf(parameterType);
    // WidgetTypeCount marks a type without a widget family.
    if (wanted == MixerEffectParameter::WidgetTypeCount)
        return nullptr;
    int seen = 0;
    for (MixerEffectParameter* parameter : effect->getParameterList()) {
        if (parameter == nullptr || MixerEffectParameter::widgetTypeOf(parameter->getType()) != wanted)
            continue;
        // Only matching parameters are counted: in knob, button, knob, the knob with n = 1 is the
        // third parameter.
        if (seen++ == n)
            return parameter;
    }
    return nullptr;
}

QQmlListProperty<MixerEffect> UiEffectModel::getEffects()
{
    return plainQmlList(this, &effectList_);
}

void UiEffectModel::addEffect(MixerEffect* effect, int targetIndexP)
{
    if (effect == nullptr)
        return;
    effect->setSignalCount(1);
    if (targetIndexP < 0 || targetIndexP >= effectList_.size())
        effectList_.append(effect);
    else
        effectList_.insert(targetIndexP, effect);
    QQmlEngine::setObjectOwnership(effect, QQmlEngine::CppOwnership);
    // removeEffect() leaves the connections in place, so a description that is added again would
    // otherwise be connected twice.
    connect(effect, &MixerEffect::effectParameterChanged, this, &UiEffectModel::effectValueChangedSlot,
            Qt::UniqueConnection);
    connect(effect, &MixerEffect::bypassChanged, this, &UiEffectModel::effectBypassChangedSlot, Qt::UniqueConnection);
    emit effectsChanged();
}

void UiEffectModel::removeEffect(MixerEffect* effect)
{
    effectList_.removeAll(effect);
    emit effectsChanged();
}

// Moving 0 to 2 turns A, B, C into B, C, A. The selection is a position and is not adjusted, so a
// selected index 0 then means B.
void UiEffectModel::moveEffect(int fromIndexP, int toIndexP)
{
    const auto size = effectList_.size();
    if (fromIndexP < 0 || fromIndexP >= size || toIndexP < 0 || toIndexP >= size)
        return;
    effectList_.move(fromIndexP, toIndexP);
    // QML shows the chain in list order: a move is a change of the list.
    emit effectsChanged();
}

void UiEffectModel::setEffectParameterValue(int effectNumberP, int parameterIdP, int typeP, double valueP,
                                            bool incrementP)
{
    MixerEffect* effect = effectAtNumber(effectNumberP);
    MixerEffectParameter* parameter = findParameterByWidgetType(effect, typeP, parameterIdP);
    if (parameter == nullptr)
        return;
    MixerEffectParameterProperty* value = parameter->getProperty(0);
    const QVariant current = value != nullptr ? value->getValue(0) : QVariant();
    QVariant next = valueP;
    // 0.95 plus 0.1 ends at 1.0. A value set directly is not clamped.
    if (incrementP)
        next = std::clamp(current.toDouble() + valueP, 0.0, 1.0);
    // For these two types valueP only tells a press from a release, and the value computed above
    // is replaced.
    if (typeP == MixerEffectParameter::TypePushButton || typeP == MixerEffectParameter::TypeToggleButton) {
        const QVariantList range = parameter->getRange();
        // A release, or a button without options, changes nothing.
        if (std::trunc(valueP) == 0.0 || range.isEmpty())
            return;
        // The step wraps from the last option to the first. A current value that is not among the
        // options gives -1, which also leads to the first.
        const auto found = range.indexOf(current);
        next = range.at((found + 1) % range.size());
    }
    parameter->setGlobalPropertyValue(0, next, false);
}

// Writes the state twice: into the model's generic table and into the effect's own control.
// Without a valid effect neither is written. Unlike in setEffectParameterValue(), typeP is
// compared with the widget family directly.
void UiEffectModel::setMidiLearnState(int effectNumberP, int parameterIdP, int typeP, const QString& stateP)
{
    MixerEffect* effect = effectAtNumber(effectNumberP);
    if (effect == nullptr)
        return;
    if (typeP >= 0)
        setMidiLearnState(parameterIdP, typeP, stateP);
    if (parameterIdP < 0)
        return;
    int seen = 0;
    for (MixerEffectParameter* parameter : effect->getParameterList()) {
        if (parameter == nullptr || MixerEffectParameter::widgetTypeOf(parameter->getType()) != typeP)
            continue;
        if (seen++ != parameterIdP)
            continue;
        // Only a property that has learn states is written; the search ends here either way, as
        // the counted control has been found.
        if (MixerEffectParameterProperty* property = parameter->getProperty(0))
            if (property->getMidiLearnStates().size() > 0)
                property->setMidiLearnState(0, stateP, false);
        return;
    }
}

MixerEffect* UiEffectModel::getEffect(const QString& id) const
{
    for (MixerEffect* effect : effectList_)
        if (effect != nullptr && effect->getName() == id)
            return effect;
    return nullptr;
}

// Empty in this class, but addEffect() connects to this virtual slot, so an override receives the
// changes of descriptions added that way.
void UiEffectModel::effectValueChangedSlot(MixerEffectParameter*, MixerEffectParameterProperty*, int, const QVariant&)
{}

void UiEffectModel::setAvailableEffectNames(const QStringList& availableEffectNames)
{
    availableEffectNames_ = availableEffectNames;
    emit availableEffectsNamesChanged();
}

void UiEffectModel::setSelectedEffectIndex(int effect)
{
    const auto count = static_cast<int>(effectList_.size());
    if (count == 0)
        return;
    // The second modulo handles negative numbers, whose remainder is negative in C++: with three
    // effects, -1 becomes 2 and 4 becomes 1.
    selectedEffectIndex_ = ((effect % count) + count) % count;
    emit selectedEffectIndexChanged();
}

void UiEffectModel::effectBypassChangedSlot() {}

// Here type is a table row, not a control type: the slider state written by setMidiLearnState(3,
// 1, value) is read with getMidiLearnState(3, 2).
MidiLearnState* UiEffectModel::getMidiLearnState(int parameter, int type)
{
    if (type < 0 || type >= kLearnRows || parameter < 0 || parameter >= kLearnColumns) {
        debugMessage("", "Index out of bounds at UiEffectModel::getMidiLearnState");
        return nullptr;
    }
    MidiLearnState* state = learnStates_[static_cast<size_t>(type)][static_cast<size_t>(parameter)];
    QQmlEngine::setObjectOwnership(state, QQmlEngine::CppOwnership);
    return state;
}

void UiEffectModel::setMidiLearnState(int parameter, int type, const QString& value)
{
    if (type < 0 || type > 5 || parameter < 0 || parameter >= kLearnColumns)
        return;
    // This also keeps the doubled row inside the table: the highest accepted type, 2, writes row
    // 4.
    if (type > MixerEffectParameter::TypeButton) {
        debugMessage("", "Unable to find parameter type for %d", type);
        return;
    }
    // Knobs, sliders and buttons keep the even rows.
    learnStates_[static_cast<size_t>(2 * type)][static_cast<size_t>(parameter)]->setState(value, false);
    emit midiLearnStatesChanged();
}

// This setter and the three below change the content of a state object whose pointer stays the
// same, and emit no signal of the model themselves.
void UiEffectModel::setEffectSelectionIncMidiLearnState(const QString& state)
{
    selectionIncState_->setState(state, false);
}

void UiEffectModel::setEffectSelectionDecMidiLearnState(const QString& state)
{
    selectionDecState_->setState(state, false);
}

void UiEffectModel::setEffectSelectionWheelMidiLearnState(const QString& state)
{
    selectionWheelState_->setState(state, false);
}

void UiEffectModel::setEffectEnabledSelectedMidiLearnState(const QString& state)
{
    enabledSelectedState_->setState(state, false);
}

// The index starts at 0 while the chain is still empty, so the range check is needed even before
// any selection.
MixerEffect* UiEffectModel::getSelectedEffect() const
{
    return selectedEffectIndex_ >= 0 && selectedEffectIndex_ < effectList_.size() ? effectList_.at(selectedEffectIndex_)
                                                                                  : nullptr;
}

QColor UiEffectModel::getColor() const
{
    // Read afresh on each call; the constructor's connection announces colorChanged() when the
    // signal model's data changes.
    if (signalModel_->rowCount() == 1)
        return signalModel_->data(signalModel_->index(0), MixerSignalModel::RoleColor).value<QColor>();
    return QColor(QStringLiteral("#272727"));
}
