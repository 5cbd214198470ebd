#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// One value holder of an effect parameter as the skin sees it: a value per mixer channel ("signal") or, for a global
// parameter, one value at index 0, with a MIDI-learn state text beside each value ("set", "clear", transiently
// "unset", or empty before any state is known).
//
// Values are whatever QVariant the writer put there; nothing is converted or clamped. Every write carries a
// setFromUi flag: a change from the user interface (true, the default of the overloads without the flag) goes out
// as valueChanged and travels through the parameter and the effect to the model that writes the engine; a change
// from the engine side (false: meters, controller moves already applied, restored values) only announces
// valuesChanged, so QML re-reads the list and nothing echoes back into the engine.
//
// The signal count is the length of the value list. The channel operations (setSignalCount, insertSignal,
// moveSignal, removeSignal) keep the learn states beside their values.
//
// GUI thread only.
class MixerEffectParameterProperty : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariantList values READ getValues WRITE setValues NOTIFY valuesChanged)
    Q_PROPERTY(int signalCount READ getSignalCount WRITE setSignalCount NOTIFY signalCountChanged)
    Q_PROPERTY(
        QStringList midiLearnStates READ getMidiLearnStates WRITE setMidiLearnStates NOTIFY midiLearnStatesChanged)

  public:
    explicit MixerEffectParameterProperty(QObject* parent = nullptr);

    // The learn states themselves; QML reads them through the property.
    [[nodiscard]] const QStringList& getMidiLearnStates() const { return midiLearnStates_; }

  signals:
    // A value written from the user interface.
    void valueChanged(int signal, const QVariant& value);
    void valuesChanged();
    void signalCountChanged();
    // A learn state reported from the engine side that differs from the one held before.
    void midiLearnStateChanged(int signal, const QString& state);
    void midiLearnStatesChanged();

  public slots:
    // An invalid value is refused with a debug message; a signal outside the list is ignored silently. The element
    // is replaced without comparing it with the old value.
    void setValue(int signal, const QVariant& value, bool setFromUi);
    void setValue(int signal, const QVariant& value);
    // An invalid value outside the list.
    QVariant getValue(int signal) const;
    // On an empty list the value is appended first; then setValue for signal 0.
    void setGlobalValue(const QVariant& value, bool setFromUi);
    void setGlobalValue(const QVariant& value);
    // Element 0, or an invalid value on an empty list.
    QVariant getGlobalValue() const;
    void setValues(const QVariantList& values);
    QVariantList getValues() const { return values_; }

    // Keeps the first `count` values and states and pads the lists with invalid values and empty texts up to it.
    void setSignalCount(int count);
    int getSignalCount() const { return static_cast<int>(values_.size()); }
    // A new channel (an invalid value, the state "clear") at the position; past the end (or before the start) it
    // goes last (first).
    void insertSignal(int position);
    // Moves a channel's value and learn state from one index to another; indexes outside the lists change nothing.
    void moveSignal(int from, int to);
    // Takes the channel's value and learn state out; an index outside the list changes nothing.
    void removeSignal(int signal);

    // From the user interface the text is stored silently. From the engine side the element passes through "unset"
    // and then takes the text, announcing the list each time, so that QML re-reads a state even when it repeats.
    void setMidiLearnState(int signal, const QString& state, bool setFromUi);
    void setMidiLearnState(int signal, const QString& state);
    // An empty text (and a debug message) outside the list.
    QString getMidiLearnState(int signal) const;
    // On an empty list the state is appended first; then setMidiLearnState for element 0.
    void setGlobalMidiLearnState(const QString& state, bool setFromUi);
    void setGlobalMidiLearnState(const QString& state);
    void setMidiLearnStates(const QStringList& states);

  private:
    void emitCountSignals();

    QVariantList values_;
    QStringList midiLearnStates_;
};
