/*
 * Holds two parallel lists, the channel values and their MIDI-learn texts, and tells listeners
 * which of them changed. The setFromUi flag picks the signal for a value, so a write from the user
 * interface can be told from one made by the engine side. The channel operations change both lists
 * before emitting, so handlers see them in step. The lists may still differ in length, since the
 * global setters and the whole-list setters touch one of them alone; for that reason each list is
 * checked against its own size.
 */
#include "mixer/MixerEffectParameterProperty.h"

#include <QDebug>

#include <algorithm>

namespace
{

const QString kUnsetState = QStringLiteral("unset");
const QString kClearState = QStringLiteral("clear");

// Where an inserted element goes in a list of `size` elements.
qsizetype insertionIndex(int position, qsizetype size)
{
    // QList::insert needs a position from 0 to size. In a list of 4, position 9 becomes 4 and -2
    // becomes 0.
    return std::clamp<qsizetype>(position, 0, size);
}

bool inRange(int index, qsizetype size)
{
    return index >= 0 && index < size;
}

} // namespace

MixerEffectParameterProperty::MixerEffectParameterProperty(QObject* parent)
    : QObject(parent)
{}

void MixerEffectParameterProperty::setValue(int signal, const QVariant& value, bool setFromUi)
{
    if (!value.isValid()) {
        qDebug("MixerEffectParameterProperty::setValue: Value not valid");
        return;
    }
    if (!inRange(signal, values_.size()))
        return;
    // Stored before either signal goes out, so a handler that reads the value back gets the new
    // one.
    values_[signal] = value;
    if (setFromUi)
        emit valueChanged(signal, value);
    else
        emit valuesChanged();
}

void MixerEffectParameterProperty::setValue(int signal, const QVariant& value)
{
    setValue(signal, value, true);
}

QVariant MixerEffectParameterProperty::getValue(int signal) const
{
    return inRange(signal, values_.size()) ? values_.at(signal) : QVariant();
}

void MixerEffectParameterProperty::setGlobalValue(const QVariant& value, bool setFromUi)
{
    // An invalid value leaves an empty list empty.
    if (values_.isEmpty() && value.isValid()) {
        // Appending first gives setValue an element 0 to accept, as its range check would reject
        // signal 0 on an empty list. The count is announced before the value, and the learn states
        // are not extended.
        values_.append(value);
        emit signalCountChanged();
    }
    setValue(0, value, setFromUi);
}

void MixerEffectParameterProperty::setGlobalValue(const QVariant& value)
{
    setGlobalValue(value, true);
}

QVariant MixerEffectParameterProperty::getGlobalValue() const
{
    return values_.isEmpty() ? QVariant() : values_.first();
}

void MixerEffectParameterProperty::setValues(const QVariantList& values)
{
    // Compared before the list is overwritten, since afterwards the old length is gone. The learn
    // states keep their own length.
    const bool countChanges = values.size() != values_.size();
    values_ = values;
    if (countChanges)
        emit signalCountChanged();
    emit valuesChanged();
}

void MixerEffectParameterProperty::setSignalCount(int count)
{
    // Shortening keeps the first elements; growing pads with invalid values and empty texts.
    const qsizetype n = std::max(count, 0);
    values_.resize(n);
    midiLearnStates_.resize(n);
    emitCountSignals();
}

void MixerEffectParameterProperty::insertSignal(int position)
{
    // Each list clamps the position to its own length, so a shorter state list takes the new state
    // at its end. Inserting at 1 into three channels turns the old channels 1 and 2 into 2 and 3.
    values_.insert(insertionIndex(position, values_.size()), QVariant());
    midiLearnStates_.insert(insertionIndex(position, midiLearnStates_.size()), kClearState);
    emitCountSignals();
}

void MixerEffectParameterProperty::moveSignal(int from, int to)
{
    // Indexes are refused here rather than clamped, since QList::move needs both to exist. Moving
    // 0 to 2 in a, b, c gives b, c, a.
    if (from == to || !inRange(from, values_.size()) || !inRange(to, values_.size()))
        return;
    values_.move(from, to);
    // The learn state goes with its value, so the indicator stays on the channel it belongs to.
    const bool statesMove = inRange(from, midiLearnStates_.size()) && inRange(to, midiLearnStates_.size());
    if (statesMove)
        midiLearnStates_.move(from, to);
    // The length is unchanged, so signalCountChanged is left out.
    emit valuesChanged();
    if (statesMove)
        emit midiLearnStatesChanged();
}

void MixerEffectParameterProperty::removeSignal(int signal)
{
    if (!inRange(signal, values_.size()))
        return;
    // The value list decides whether the channel exists; the state goes too if the state list
    // reaches that far.
    values_.removeAt(signal);
    if (inRange(signal, midiLearnStates_.size()))
        midiLearnStates_.removeAt(signal);
    emitCountSignals();
}

void MixerEffectParameterProperty::emitCountSignals()
{
    // The count goes first, after both lists have their final content.
    emit signalCountChanged();
    emit valuesChanged();
    emit midiLearnStatesChanged();
}

void MixerEffectParameterProperty::setMidiLearnState(int signal, const QString& state, bool setFromUi)
{
    if (!inRange(signal, midiLearnStates_.size()))
        return;
    if (setFromUi) {
        midiLearnStates_[signal] = state;
        return;
    }
    // Taken before the detour through "unset", so the comparison below uses the real earlier text.
    // Reporting "set" over "set" announces the list twice but emits no midiLearnStateChanged.
    const QString before = midiLearnStates_.at(signal);
    midiLearnStates_[signal] = kUnsetState;
    emit midiLearnStatesChanged();
    midiLearnStates_[signal] = state;
    emit midiLearnStatesChanged();
    if (state != before)
        emit midiLearnStateChanged(signal, state);
}

void MixerEffectParameterProperty::setMidiLearnState(int signal, const QString& state)
{
    setMidiLearnState(signal, state, true);
}

QString MixerEffectParameterProperty::getMidiLearnState(int signal) const
{
    if (!inRange(signal, midiLearnStates_.size())) {
        qDebug("Index out of range in MixerEffectParameterProperty::getMidiLearnState");
        return QString();
    }
    return midiLearnStates_.at(signal);
}

void MixerEffectParameterProperty::setGlobalMidiLearnState(const QString& state, bool setFromUi)
{
    // The placeholder is an empty text, so a first non-empty state from the engine side counts as
    // a change.
    if (midiLearnStates_.isEmpty())
        midiLearnStates_.append(QString());
    setMidiLearnState(0, state, setFromUi);
}

void MixerEffectParameterProperty::setGlobalMidiLearnState(const QString& state)
{
    setGlobalMidiLearnState(state, true);
}

void MixerEffectParameterProperty::setMidiLearnStates(const QStringList& states)
{
    // Taken as given, without fitting the length to the values.
    midiLearnStates_ = states;
    emit midiLearnStatesChanged();
}
