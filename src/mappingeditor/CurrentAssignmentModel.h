#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/MidiMessage.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariant>

// One editable message of an assignment: the MSB or LSB half of a control change, or one of a button's four
// messages. It edits its own copy of the binding and announces every change with the binding before and after.
class CurrentAssignmentCommandItem : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int command READ getCommand WRITE setCommand NOTIFY commandChanged)
    Q_PROPERTY(int channel READ getChannel WRITE setChannel NOTIFY channelChanged)
    Q_PROPERTY(int number READ getNumber WRITE setNumber NOTIFY numberChanged)
    Q_PROPERTY(int layer READ getLayer WRITE setLayer NOTIFY layerChanged)
    Q_PROPERTY(int value READ getValue WRITE setValue NOTIFY valueChanged)

  public:
    // The QML engine's form: no binding, no connections.
    explicit CurrentAssignmentCommandItem(QObject* parent = nullptr);
    // kind: 0 for the MSB and LSB items, else the row's form (1 button, 2 control change). The message index picks
    // the message: 0 LSB, 1 MSB, 2 downDown, 3 downUp, 4 upDown, 5 upUp (3 to 5 only for kind 1, else downDown).
    CurrentAssignmentCommandItem(int kind, int messageIndex, const os::mapping::Control& control,
                                 QObject* parent = nullptr);

    [[nodiscard]] int kind() const { return kind_; }
    [[nodiscard]] int messageIndex() const { return messageIndex_; }

  signals:
    void commandChanged();
    void channelChanged();
    void numberChanged();
    void layerChanged();
    void valueChanged();
    void lightChanged(CurrentAssignmentCommandItem* itemP, int index, bool down);
    void controlChanged(os::mapping::Control oldControlP, os::mapping::Control newControlP);

  public slots:
    int getCommand();
    int getChannel();
    int getNumber();
    int getLayer();
    int getValue();
    os::mapping::Control getControl();
    // Each setter does nothing when the value is already there; otherwise it writes the field and emits
    // controlChanged, and the field's change signal unless the edit came from the UI. A command of -1 empties the
    // whole message.
    void setCommand(int value, bool setFromUi);
    void setCommand(int value);
    void setChannel(int value, bool setFromUi);
    void setChannel(int value);
    void setNumber(int value, bool setFromUi);
    void setNumber(int value);
    void setLayer(int value, bool setFromUi);
    void setLayer(int value);
    void setValue(int value, bool setFromUi);
    void setValue(int value);
    // The light test: emits lightChanged.
    void setLight(int index, bool down, bool setFromUi);
    void setLight(int index, bool down);
    // Replaces the binding; no signal.
    void setControl(os::mapping::Control control);

  private:
    enum class Field
    {
        Command,
        Channel,
        Note,
        Layer,
        Value
    };
    os::mapping::MidiLayeredMessage& message();
    void setField(Field field, int value, bool setFromUi);

    int kind_ = 0;
    int messageIndex_ = 0;
    os::mapping::Control control_;
};

// A set of bindings for the assignment editor: one row per binding, with its type, note type, resolution, wheel
// mode and range values, and the items of its editable messages. Edits change the model's copies and are announced
// as controlRemoved (the binding before) and controlChanged (after), so the owner can update the stored binding.
//
// GUI thread only. The model owns its items; an item QML may still hold is released with deleteLater.
class CurrentAssignmentModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int rowCount READ rowCount NOTIFY rowCountChanged)

  public:
    enum Resolution
    {
        ResolutionHigh = 0,
        ResolutionLow = 1,
        ResolutionCount = 2
    };
    Q_ENUM(Resolution)
    enum CommandType
    {
        CommandTypeNote = 0,
        CommandTypeControlChange = 1,
        CommandTypePolyphonicAftertouch = 2,
        CommandTypeProgramChange = 3,
        CommandTypeChannelAftertouch = 4,
        CommandTypePitchWheel = 5,
        CommandTypeCount = 6
    };
    Q_ENUM(CommandType)
    enum NoteType
    {
        NoteTypePush = 0,
        NoteTypeToggle = 1,
        NoteTypeCustom = 2,
        NoteTypeCount = 3
    };
    Q_ENUM(NoteType)
    enum CurrentAssignmentRoles
    {
        ControllerNameRole = Qt::UserRole + 1,
        CommandTypeRole,
        CommandTypeOptionsRole,
        NoteTypeRole,
        NoteTypeOptionsRole,
        CommandsRole,
        ResolutionRole,
        ResolutionOptionsRole,
        ModeRole,
        ModeOptionsRole,
        ReverseRole,
        StepRole,
        TicksRole,
        FromRole,
        ToRole,
        MinRole,
        MaxRole,
        LoopRole,
        TakeoverRole,
        LsbRole,
        MsbRole,
        HiresRole,
        ShowLsbRole,
        SmoothingRole,
        HiresOptionsRole,
        ShowNoteOptionsRole,
        ShowSliderOptionsRole,
        MsbOutRole,
        LsbOutRole
    };
    Q_ENUM(CurrentAssignmentRoles)

    explicit CurrentAssignmentModel(QObject* parent = nullptr);
    ~CurrentAssignmentModel() override;

    // Takes copies of the bindings as rows and rebuilds the items.
    void setControls(const QList<os::mapping::Control>& controls);
    [[nodiscard]] const QList<os::mapping::Control>& controls() const { return controls_; }

    // The MIDI command of a command type (-1 for none) and back (6 for none).
    [[nodiscard]] static int commandForType(int type);
    [[nodiscard]] static int typeForCommand(int command);

    int rowCount(const QModelIndex& parentP) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void controlChanged(os::mapping::Control control);
    void controlRemoved(os::mapping::Control control);
    void rowCountChanged();
    void sendLight(os::mapping::MidiLayeredMessage message, QString controllerName);

  public slots:
    void controlChangedSlot(os::mapping::Control oldControlP, os::mapping::Control newControlP);
    void lightChangedSlot(CurrentAssignmentCommandItem* itemP, int index, bool down);

  public:
    Q_INVOKABLE QStringList getResolutionOptions();
    Q_INVOKABLE QString getResolutionString(Resolution resolution);
    Q_INVOKABLE QString getCommandTypeString(CommandType type);
    Q_INVOKABLE QStringList getCommandTypeOptions();
    Q_INVOKABLE QString getNoteTypeString(NoteType noteType);
    Q_INVOKABLE QStringList getNoteTypeOptions();
    Q_INVOKABLE QStringList getWheelModeOptions();
    Q_INVOKABLE QString getWheelModeString(int wheelMode);
    Q_INVOKABLE int rowCount() const { return rowCount(QModelIndex()); }
    Q_INVOKABLE void setData(int rowP, const QVariant& valueP, CurrentAssignmentRoles roleP);
    // Takes the row out (with the views told) and announces its binding as removed.
    Q_INVOKABLE void removeMapping(int rowP);

  private:
    void rebuild();
    void releaseItems();
    [[nodiscard]] CurrentAssignmentCommandItem* makeItem(int kind, int messageIndex,
                                                         const os::mapping::Control& control);
    [[nodiscard]] int rowOfItem(const CurrentAssignmentCommandItem* item) const;
    void applyRole(os::mapping::Control& control, int role, const QVariant& value, bool& rebuildNeeded);

    QList<os::mapping::Control> controls_;
    QList<CurrentAssignmentCommandItem*> msbItems_;
    QList<CurrentAssignmentCommandItem*> lsbItems_;
    QList<QList<CurrentAssignmentCommandItem*>> commandLists_;
};

Q_DECLARE_METATYPE(CurrentAssignmentCommandItem*)
