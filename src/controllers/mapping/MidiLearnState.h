#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

// The learn state of one learnable control in the skin: "set" when a controller input is bound to it, "clear" when
// not. Gears and effect models hold one per learnable control; QML binds the control's look to `state`. A QML type
// and a copyable meta-type (a copy takes the state text and no parent). GUI thread only.
class MidiLearnState : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString state READ getState WRITE setState NOTIFY stateChangedSignal)

  public:
    // The state "learn", as a default value and for QML.
    explicit MidiLearnState(QObject* parent = nullptr);
    MidiLearnState(const QString& state, QObject* parent);
    MidiLearnState(const MidiLearnState& other);
    MidiLearnState& operator=(const MidiLearnState&) = delete;
    ~MidiLearnState() override;

  signals:
    void stateChangedSignal();

  public slots:
    QString getState() const;
    // From the UI: stores the text without a signal (QML wrote it). Otherwise the state passes through "unset" and
    // then takes the text, with a signal each time, so that a report repeating the current state still notifies.
    void setState(const QString& state, bool setFromUi);
    // As setState(state, true); also the property's write.
    void setState(const QString& state);

  private:
    QString state_;
};

Q_DECLARE_METATYPE(MidiLearnState)

// The text of a learn state the mapper reports: 0 "clear", 1 "set", any other number "".
[[nodiscard]] QString midiLearnStateText(int state);
