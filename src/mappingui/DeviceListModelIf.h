#pragma once

#include "controllers/mapping/Control.h"
#include "controllers/mapping/MidiMessage.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class MidilearnStateCallbackIf;

namespace os::mapping
{
class ActionCallbackIf;
class LearningStatusCallbackIf;
} // namespace os::mapping

// The controllers of one gear as its options see them: a list model with one row per known controller (QML shows it
// and writes the rows' "selected" flags), and the operations through which the gear's options choose the controllers
// and reach their mappers. A "selected device" below is a row whose controller drives the gear through a mapper;
// every operation on the selected devices does nothing when there is none.
//
// Roles of the rows: 34 "name" (the controller's name) and 35 "selected" are the ones the options rely on.
//
// Threads: the selection operations run on the GUI thread. The light, toggle, learn and binding operations run on
// the thread of their caller (the GUI thread, a deck's notification thread, or a device thread while an action is
// handled); an implementation guards its mappers itself.
class DeviceListModelIf : public QAbstractListModel
{
    Q_OBJECT

  public:
    using QAbstractListModel::QAbstractListModel;

    // Selection. A choice is a pair of lists of equal length: row indices (-1, or an index past the rows: find the
    // row by the name) and controller names.
    //
    // Applies a choice: deselects every selected present row whose name is not among the names, then selects for
    // each pair the row at the index when it carries the name, else the first row that does; a pair without such a
    // row is skipped. Lists of different lengths change nothing.
    virtual void restoreSelection(const QList<int>& indices, const QStringList& names) = 0;
    // The rows to save, in order: position, name and selected flag of each (appended to the lists).
    virtual void collectSelection(QList<int>& indices, QStringList& names, QList<bool>& selected) const = 0;
    // Every row with a present controller and a mapping list, in row order (appended to the lists).
    virtual void listMappedDevices(QList<int>& indices, QStringList& names) const = 0;
    // True when a row whose controller has that name is connected.
    [[nodiscard]] virtual bool isDeviceEnabled(const QString& name) const = 0;
    // The name of every row, in row order.
    [[nodiscard]] virtual QStringList rowNames() const = 0;

    // Lights and button states of the selected devices.
    //
    // The light output of every mapper for the action, in the model's own section and type index.
    virtual void sendActionLight(int action, int value) = 0;
    // The on state of the button controls bound to the action in that section and type index.
    virtual void setToggleState(int action, int section, int typeIndex, bool on) = 0;
    // Looks up the action's controls and sends nothing.
    virtual void visitActionMessages(int action, int value, int section, int typeIndex) = 0;
    // Visits the mappers; changes nothing.
    virtual void notifyMappers() = 0;

    // MIDI learn and bindings of the selected devices.
    //
    // Every mapper starts waiting to learn a control for the action in the model's section and type index (only
    // when the model has a learning-status callback).
    virtual void addActionState(int action) = 0;
    // Every mapper stops waiting for that action, section and type index.
    virtual void removeActionState(int action, int section, int typeIndex) = 0;
    // Every mapper drops all its waiting records of the action.
    virtual void removeActionStates(int action) = 0;
    // Every mapper drops every waiting record this model started (MIDI learn was left).
    virtual void removeAllActionStates() = 0;
    // The action's controls leave every mapper's mapping in that section and type index.
    virtual void removeActionBindings(int action, int section, int typeIndex) = 0;
    // Clears the gear's learn states and reports every action of its range that has a bound control (only when the
    // model has a learn-state callback).
    virtual void refreshMidiLearnStates() = 0;

    // The assignments popup of the gear window. The defaults find and change nothing.
    //
    // The controls bound to the named action in the model's own section and type index on every selected device,
    // each named after its device.
    [[nodiscard]] virtual QList<os::mapping::Control> assignmentsForAction(const QString& /*actionName*/) { return {}; }
    // Gives the control to the mapper of its controller (the device of the control's controller name).
    virtual void setControl(os::mapping::Control /*control*/) {}
    // Removes the control from the mapper of its controller.
    virtual void clearControl(os::mapping::Control /*control*/) {}
    // Sends the message to the device of that name (the light test).
    virtual void sendMessageToDevice(const QString& /*deviceName*/, const os::mapping::MidiLayeredMessage& /*message*/)
    {}

  signals:
    // The model changed a row's "selected" flag itself (the user in QML); the options then save the choice. May be
    // emitted on any thread.
    void selectionChanged();
};

// Makes the device list model of a gear's options: the gear's learn-state callback, the receiver of the mappers'
// actions and activity (the options), the gear's learning-status callback, the controller section and the type
// index. The options own what it returns.
using DeviceListModelMaker = std::function<DeviceListModelIf*(
    MidilearnStateCallbackIf* learnStateCallback, os::mapping::ActionCallbackIf* actionCallback,
    os::mapping::LearningStatusCallbackIf* learningStatusCallback, int section, int typeIndex)>;
