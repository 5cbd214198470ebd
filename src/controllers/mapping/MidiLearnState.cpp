/*
 * Holds a control's learn state as text for QML and decides when a change is signalled.
 */
#include "controllers/mapping/MidiLearnState.h"

MidiLearnState::MidiLearnState(QObject* parent)
    : QObject(parent)
    , state_(QStringLiteral("learn"))
{}

MidiLearnState::MidiLearnState(const QString& state, QObject* parent)
    : QObject(parent)
    , state_(state)
{}

// QObject cannot be copied, so the base starts afresh and connections stay with the source.
MidiLearnState::MidiLearnState(const MidiLearnState& other)
    : QObject(nullptr)
    , state_(other.state_)
{}

MidiLearnState::~MidiLearnState() = default;

QString MidiLearnState::getState() const
{
    return state_;
}

void MidiLearnState::setState(const QString& state, bool setFromUi)
{
    if (setFromUi) {
        state_ = state;
        return;
    }
    // A repeated "set" goes out as "unset" and then "set", so bindings see a different text each
    // time; slots called directly by the first signal read "unset".
    state_ = QStringLiteral("unset");
    emit stateChangedSignal();
    state_ = state;
    emit stateChangedSignal();
}

void MidiLearnState::setState(const QString& state)
{
    setState(state, true);
}

QString midiLearnStateText(int state)
{
    switch (state) {
    case 0:
        return QStringLiteral("clear");
    case 1:
        return QStringLiteral("set");
    default:
        return QString();
    }
}
