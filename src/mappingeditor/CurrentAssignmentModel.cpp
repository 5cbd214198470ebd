/*
 * Presents a list of controller bindings as rows for an editing view and turns edits into signals
 * that carry the binding before and after the change. The bindings arrive through setControls, and
 * rebuild derives command items from them, each holding its own copy of the whole binding and
 * editing one MIDI message in it. Edits come in two ways: setData changes a property of a row
 * directly, while an item changes its copy and signals the model, which stores the result and
 * copies it to the row's other items. The lists of command, MSB and LSB items run parallel to the
 * bindings, so code that adds or removes rows has to keep all of them in step. Light requests also
 * start at an item, and the model picks the message to send from the binding's shape.
 */
#include "mappingeditor/CurrentAssignmentModel.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/MidiButton.h"

#include <QDebug>

#include <array>
#include <cmath>
#include <optional>

using os::mapping::Control;
using os::mapping::MidiButton;
using os::mapping::MidiLayeredMessage;

namespace
{

// Indexed by command type, holding the MIDI status nibble of that type: 9 is note on, 11 control
// change, 14 pitch wheel. The order has to match the names in getCommandTypeOptions, because the
// same index selects both.
constexpr std::array<int, 6> kCommandOfType = {9, 11, 10, 12, 13, 14};
constexpr int kFourteenBitMax = 16383;
constexpr int kSevenBitMax = 127;

QString text(const String& value)
{
    return QString::fromUtf8(value.c_str());
}

// 1 button, 2 control change: how the binding is shaped now (it may differ from its kind while being edited).
int formOf(const Control& control)
{
    int kind = 0;
    int buttonType = 0;
    control.bindingKind(kind, buttonType);
    return kind;
}

// Maps a value from 0..oldMax to 0..newMax and cuts the fraction off toward zero, so going down to
// seven bits loses precision: 8192 of 16383 becomes 63.5 of 127 and ends as 63. The end points are
// kept, 16383 becoming 127 and the reverse.
int scaled(int value, double oldMax, double newMax)
{
    return static_cast<int>(std::trunc(static_cast<double>(static_cast<float>(value)) / oldMax * newMax));
}

// Rescales the four limits together so that they keep their proportions when the resolution
// changes. Steps and ticks are not touched.
void scaleRange(Control& control, double oldMax, double newMax)
{
    auto& cc = control.controlChangePart();
    cc.from = scaled(cc.from, oldMax, newMax);
    cc.to = scaled(cc.to, oldMax, newMax);
    cc.min = scaled(cc.min, oldMax, newMax);
    cc.max = scaled(cc.max, oldMax, newMax);
}

// Makes a binding 14-bit by deriving the second message from the first. MIDI pairs controllers 0
// to 31 with 32 to 63 for the low seven bits, so an MSB on controller 7 gets its LSB on 39, with
// the same command, channel and layer.
void setLsbFromMsb(Control& control)
{
    auto& cc = control.controlChangePart();
    cc.lsb = cc.msb;
    cc.lsb.note = cc.msb.note + 32;
}

} // namespace

// ---- CurrentAssignmentCommandItem ----

CurrentAssignmentCommandItem::CurrentAssignmentCommandItem(QObject* parent)
    : QObject(parent)
{}

// The control is copied, so edits made here reach the model through controlChanged and not through
// shared data.
CurrentAssignmentCommandItem::CurrentAssignmentCommandItem(int kind, int messageIndex, const Control& control,
                                                           QObject* parent)
    : QObject(parent)
    , kind_(kind)
    , messageIndex_(messageIndex)
    , control_(control)
{}

// Selects the message this item edits, as a reference into its own control_. Index 0 is the LSB
// and 1 the MSB whatever the kind; 2 to 5 are downDown, downUp, upDown and upUp. An item that is
// not of the button kind falls back to downDown for 3 to 5.
MidiLayeredMessage& CurrentAssignmentCommandItem::message()
{
    auto& button = control_.buttonPart();
    const bool buttonItem = kind_ == Control::KIND_BUTTON;
    switch (messageIndex_) {
    case 0:
        return control_.controlChangePart().lsb;
    case 1:
        return control_.controlChangePart().msb;
    case 3:
        return buttonItem ? button.downUp : button.downDown;
    case 4:
        return buttonItem ? button.upDown : button.downDown;
    case 5:
        return buttonItem ? button.upUp : button.downDown;
    default:
        return button.downDown;
    }
}

int CurrentAssignmentCommandItem::getCommand()
{
    return message().command;
}

int CurrentAssignmentCommandItem::getChannel()
{
    return message().channel;
}

int CurrentAssignmentCommandItem::getNumber()
{
    return message().note;
}

int CurrentAssignmentCommandItem::getLayer()
{
    return message().layer;
}

int CurrentAssignmentCommandItem::getValue()
{
    return message().value;
}

Control CurrentAssignmentCommandItem::getControl()
{
    return control_;
}

// All the setters end here. It changes one field of the selected message, keeps the release of a
// simple button in line with its press, and then reports the whole binding before and after, since
// the model finds its entry by the old one.
void CurrentAssignmentCommandItem::setField(Field field, int value, bool setFromUi)
{
    MidiLayeredMessage& m = message();
    int* target = nullptr;
    switch (field) {
    case Field::Command:
        target = &m.command;
        break;
    case Field::Channel:
        target = &m.channel;
        break;
    case Field::Note:
        target = &m.note;
        break;
    case Field::Layer:
        target = &m.layer;
        break;
    case Field::Value:
        target = &m.value;
        break;
    }
    // An unchanged value sends no signals, so a view that writes back what it has just read causes
    // no further work.
    if (*target == value)
        return;
    // This copy has to be taken before the write below, because target points into control_.
    const Control before = control_;
    // Command -1 stands for no message and resets the other fields too, so no channel or note of
    // the former message stays behind.
    if (field == Field::Command && value == -1)
        m = MidiLayeredMessage();
    else
        *target = value;
    // A push or toggle button shows one message: its release follows the press, or it would never match again.
    auto& button = control_.buttonPart();
    // Index 2 is the single item that rebuild makes for push and toggle buttons. Custom buttons
    // have an item for each of their four messages, so there the release is edited separately.
    const bool oneMessageButton = kind_ == Control::KIND_BUTTON && messageIndex_ == 2 &&
                                  (button.buttonType == MidiButton::PUSH || button.buttonType == MidiButton::TOGGLE);
    // The release keeps its own value, and a value edit leaves it alone. With a press on note 36
    // value 127 and a release on note 36 value 0, changing the note to 40 gives a release on note
    // 40 still with value 0. Clearing the press clears the release as well, and a release that was
    // empty stays empty.
    if (oneMessageButton && field != Field::Value && !button.upDown.isEmpty()) {
        const int releaseValue = button.upDown.value;
        button.upDown = button.downDown;
        if (!button.downDown.isEmpty())
            button.upDown.value = releaseValue;
    }
    emit controlChanged(before, control_);
    // An edit from the view is already visible there, so the change signal of the field is left
    // out; the model has been told in either case.
    if (setFromUi)
        return;
    switch (field) {
    case Field::Command:
        emit commandChanged();
        break;
    case Field::Channel:
        emit channelChanged();
        break;
    case Field::Note:
        emit numberChanged();
        break;
    case Field::Layer:
        emit layerChanged();
        break;
    case Field::Value:
        emit valueChanged();
        break;
    }
}

// The two-argument setters let the caller decide about the field's change signal: with false for
// setFromUi it is emitted, with true it is not.
void CurrentAssignmentCommandItem::setCommand(int value, bool setFromUi)
{
    setField(Field::Command, value, setFromUi);
}

// The one-argument setters count as edits from the view and therefore do not emit the field's
// change signal.
void CurrentAssignmentCommandItem::setCommand(int value)
{
    setField(Field::Command, value, true);
}

void CurrentAssignmentCommandItem::setChannel(int value, bool setFromUi)
{
    setField(Field::Channel, value, setFromUi);
}

void CurrentAssignmentCommandItem::setChannel(int value)
{
    setField(Field::Channel, value, true);
}

void CurrentAssignmentCommandItem::setNumber(int value, bool setFromUi)
{
    setField(Field::Note, value, setFromUi);
}

void CurrentAssignmentCommandItem::setNumber(int value)
{
    setField(Field::Note, value, true);
}

void CurrentAssignmentCommandItem::setLayer(int value, bool setFromUi)
{
    setField(Field::Layer, value, setFromUi);
}

void CurrentAssignmentCommandItem::setLayer(int value)
{
    setField(Field::Layer, value, true);
}

void CurrentAssignmentCommandItem::setValue(int value, bool setFromUi)
{
    setField(Field::Value, value, setFromUi);
}

void CurrentAssignmentCommandItem::setValue(int value)
{
    setField(Field::Value, value, true);
}

// Changes nothing in the item. The model receives the request along with the item and chooses the
// message from the item's binding.
void CurrentAssignmentCommandItem::setLight(int index, bool down, bool /*setFromUi*/)
{
    emit lightChanged(this, index, down);
}

void CurrentAssignmentCommandItem::setLight(int index, bool down)
{
    emit lightChanged(this, index, down);
}

// Replaces the copy without any signal. The model calls this from controlChangedSlot to bring the
// items of a row in line, and a controlChanged from here would lead back into that slot.
void CurrentAssignmentCommandItem::setControl(Control control)
{
    control_ = control;
}

// ---- CurrentAssignmentModel ----

CurrentAssignmentModel::CurrentAssignmentModel(QObject* parent)
    : QAbstractListModel(parent)
{}

// The items need no explicit deletion, because makeItem gives them the model as their QObject
// parent.
CurrentAssignmentModel::~CurrentAssignmentModel() = default;

// Gives -1 for a type outside the table, which is also the command value that stands for no
// message.
int CurrentAssignmentModel::commandForType(int type)
{
    return type >= 0 && type < static_cast<int>(kCommandOfType.size()) ? kCommandOfType[static_cast<size_t>(type)] : -1;
}

// The reverse of commandForType. A command that is not in the table gives CommandTypeCount, which
// data passes on as the type of such a binding.
int CurrentAssignmentModel::typeForCommand(int command)
{
    for (size_t i = 0; i < kCommandOfType.size(); ++i)
        if (kCommandOfType[i] == command)
            return static_cast<int>(i);
    return CommandTypeCount;
}

QHash<int, QByteArray> CurrentAssignmentModel::roleNames() const
{
    return {{ControllerNameRole, "controllerName"},
            {CommandTypeRole, "type"},
            {CommandTypeOptionsRole, "typeOptions"},
            {NoteTypeRole, "noteType"},
            {NoteTypeOptionsRole, "noteTypeOptions"},
            {CommandsRole, "commands"},
            {ResolutionRole, "resolution"},
            {ResolutionOptionsRole, "resolutionOptions"},
            {ModeRole, "mode"},
            {ModeOptionsRole, "modeOptions"},
            {ReverseRole, "reverse"},
            {StepRole, "step"},
            {TicksRole, "ticks"},
            {FromRole, "from"},
            {ToRole, "to"},
            {MinRole, "min"},
            {MaxRole, "max"},
            {LoopRole, "loop"},
            {TakeoverRole, "takeover"},
            {LsbRole, "lsb"},
            {MsbRole, "msb"},
            {HiresRole, "hires"},
            {ShowLsbRole, "showLsb"},
            {SmoothingRole, "smoothing"},
            {ShowNoteOptionsRole, "showNoteOptions"},
            {ShowSliderOptionsRole, "showSliderOptions"}};
}

// Replaces the rows without emitting controlRemoved or controlChanged, since loading bindings is
// not an edit of them.
void CurrentAssignmentModel::setControls(const QList<Control>& controls)
{
    controls_ = controls;
    rebuild();
    emit rowCountChanged();
}

// Each item is connected straight to the model, which controlChangedSlot depends on: it uses
// sender() to learn which item was edited.
CurrentAssignmentCommandItem* CurrentAssignmentModel::makeItem(int kind, int messageIndex, const Control& control)
{
    auto* item = new CurrentAssignmentCommandItem(kind, messageIndex, control, this);
    connect(item, &CurrentAssignmentCommandItem::controlChanged, this, &CurrentAssignmentModel::controlChangedSlot);
    connect(item, &CurrentAssignmentCommandItem::lightChanged, this, &CurrentAssignmentModel::lightChangedSlot);
    return item;
}

// Empties the three lists at once while the items themselves live on until the event loop runs.
// From then on rowOfItem no longer finds them.
void CurrentAssignmentModel::releaseItems()
{
    // QML may still hold an item until its delegates go; the event loop frees them.
    for (auto& list : commandLists_)
        for (auto* item : list)
            item->deleteLater();
    for (auto* item : msbItems_)
        item->deleteLater();
    for (auto* item : lsbItems_)
        item->deleteLater();
    commandLists_.clear();
    msbItems_.clear();
    lsbItems_.clear();
}

// Creates the items anew for each row, inside a model reset so that views read the roles again
// once the lists are complete. It is needed whenever an edit changes which messages a binding has,
// because that decides how many items the row shows.
void CurrentAssignmentModel::rebuild()
{
    beginResetModel();
    releaseItems();
    for (const Control& control : controls_) {
        // These two items carry kind 0, which marks them as the ones behind MsbRole and LsbRole
        // and lets rowOfItem tell them from the MSB and LSB items in the command list.
        msbItems_.append(makeItem(0, 1, control));
        lsbItems_.append(makeItem(0, 0, control));
        QList<CurrentAssignmentCommandItem*> commands;
        if (formOf(control) == Control::KIND_BUTTON) {
            const int buttonType = control.buttonPart().buttonType;
            if (buttonType == MidiButton::PUSH || buttonType == MidiButton::TOGGLE) {
                commands.append(makeItem(Control::KIND_BUTTON, 2, control));
            } else if (buttonType == MidiButton::CUSTOM) {
                // The order downDown, downUp, upDown, upUp is the one lightChangedSlot uses for
                // its index, so position 0 here is message index 2.
                for (int index = 2; index <= 5; ++index)
                    commands.append(makeItem(Control::KIND_BUTTON, index, control));
            }
        } else {
            // The MSB comes first, matching lightChangedSlot, where index 0 means the MSB.
            commands.append(makeItem(Control::KIND_CONTROL_CHANGE, 1, control));
            commands.append(makeItem(Control::KIND_CONTROL_CHANGE, 0, control));
        }
        // Appended even when it is empty, as for a button of another type, so that the list index
        // stays equal to the row.
        commandLists_.append(commands);
    }
    endResetModel();
}

int CurrentAssignmentModel::rowCount(const QModelIndex& parentP) const
{
    return parentP.isValid() ? 0 : static_cast<int>(controls_.size());
}

// Computes the roles from the stored binding on each call; the command, LSB and MSB roles hand out
// the live items instead. Roles that make no sense for a note, such as the resolution, return an
// invalid QVariant.
QVariant CurrentAssignmentModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= controls_.size())
        return {};
    const int row = index.row();
    const Control& control = controls_[row];
    const auto& cc = control.controlChangePart();
    // A button counts as a note whatever its messages say; for a control change the MSB's command
    // decides. Any other kind gets CommandTypeCount, which is no valid index into the type
    // options.
    const int type = control.kind() == Control::KIND_BUTTON           ? CommandTypeNote
                     : control.kind() == Control::KIND_CONTROL_CHANGE ? typeForCommand(cc.msb.command)
                                                                      : CommandTypeCount;
    const bool fourteenBit = cc.is14Bit();
    // The option getters are not const, but they just return static lists, so calling them from
    // here does not alter the model.
    auto* self = const_cast<CurrentAssignmentModel*>(this);
    switch (role) {
    case ControllerNameRole:
        return text(control.controllerName());
    case CommandTypeRole:
        return type;
    case CommandTypeOptionsRole:
        return self->getCommandTypeOptions();
    case NoteTypeRole: {
        // This asks for the current shape and not for kind(), as rebuild does, so the note type
        // agrees with the items shown. The value 3 lies past the last option and means that no
        // note type applies.
        if (formOf(control) != Control::KIND_BUTTON)
            return 3;
        const int buttonType = control.buttonPart().buttonType;
        return buttonType == MidiButton::PUSH     ? 0
               : buttonType == MidiButton::TOGGLE ? 1
               : buttonType == MidiButton::CUSTOM ? 2
                                                  : 3;
    }
    case NoteTypeOptionsRole:
        return self->getNoteTypeOptions();
    case CommandsRole: {
        QVariantList items;
        if (row < commandLists_.size())
            for (auto* item : commandLists_[row])
                items.append(QVariant::fromValue<QObject*>(item));
        return items;
    }
    case ResolutionRole:
        return type == CommandTypeNote ? QVariant() : QVariant(fourteenBit ? ResolutionHigh : ResolutionLow);
    case ResolutionOptionsRole:
        return self->getResolutionOptions();
    case ModeRole:
        return control.wheelMode();
    case ModeOptionsRole:
        return self->getWheelModeOptions();
    case ReverseRole:
        return control.reverse();
    case StepRole:
        return control.steps();
    case TicksRole:
        return control.ticks();
    case FromRole:
        return control.from();
    case ToRole:
        return control.to();
    case MinRole:
        return control.min();
    case MaxRole:
        return control.max();
    case LoopRole:
        return control.loop();
    case TakeoverRole:
        return false;
    case LsbRole:
    case MsbRole: {
        if (type == CommandTypeNote)
            return {};
        const auto& items = role == LsbRole ? lsbItems_ : msbItems_;
        return QVariant::fromValue(row < items.size() ? items[row] : nullptr);
    }
    case HiresRole:
        return type == CommandTypeNote ? QVariant() : QVariant(fourteenBit);
    case ShowLsbRole:
        return type != CommandTypeNote && cc.msb.command == 11 && fourteenBit;
    case SmoothingRole:
        return type == CommandTypeNote ? QVariant() : QVariant(cc.smoothing);
    case ShowNoteOptionsRole:
        return type == CommandTypeNote;
    case ShowSliderOptionsRole:
        return type != CommandTypeNote && control.wheelMode() == 7;
    default:
        return {};
    }
}

// Writes one role into the binding without emitting anything; setData surrounds it with the
// signals. It sets rebuildNeeded when the row's items have to be made again and otherwise leaves
// the flag as it was.
void CurrentAssignmentModel::applyRole(Control& control, int role, const QVariant& value, bool& rebuildNeeded)
{
    auto& cc = control.controlChangePart();
    auto& button = control.buttonPart();
    switch (role) {
    case ControllerNameRole:
        qDebug("ControllerNameRole is not editable");
        break;
    case CommandTypeRole: {
        const int v = value.toInt();
        if (v != 0) {
            // The action is stored separately in the button part and the control change part, so
            // it is carried over before the kind switches; otherwise the binding would lose what
            // it triggers.
            cc.action = button.action;
            control.setKind(Control::KIND_CONTROL_CHANGE);
            control.setCommand(commandForType(v));
            // Evaluated after the command has been set, so the upper limits fit the resulting
            // width: 127 for seven bits, 16383 for fourteen.
            const int full = cc.is14Bit() ? kFourteenBitMax : kSevenBitMax;
            cc.to = full;
            cc.max = full;
            rebuildNeeded = true;
        } else if (control.kind() != Control::KIND_BUTTON) {
            // Both messages are emptied so that nothing of the control change remains beside the
            // new button, which starts as a push button. Choosing the note type for a binding that
            // is already a button skips this and keeps its messages.
            cc.msb = MidiLayeredMessage();
            cc.lsb = MidiLayeredMessage();
            button.action = cc.action;
            control.setKind(Control::KIND_BUTTON);
            control.setButtonType(MidiButton::PUSH);
            rebuildNeeded = true;
        }
        break;
    }
    case NoteTypeRole: {
        const int v = value.toInt();
        // Options 0, 1 and 2 become button types 1, 2 and 3. This relies on PUSH, TOGGLE and
        // CUSTOM having those values in that order, as the reverse mapping in data does.
        if (v >= 0 && v <= 2) {
            control.setButtonType(v + 1);
            rebuildNeeded = true;
        }
        break;
    }
    case CommandsRole:
        // The messages are edited through the command items; a write here would overwrite the binding.
        qDebug("Commands should never be set with the setData method!");
        break;
    case ResolutionRole: {
        const int v = value.toInt();
        // Each branch also checks the current width. Without that, choosing the resolution already
        // in use would scale the limits a second time: a limit of 127 would shrink to 0.
        if (v == ResolutionLow && cc.is14Bit()) {
            cc.lsb = MidiLayeredMessage();
            scaleRange(control, kFourteenBitMax, kSevenBitMax);
            rebuildNeeded = true;
        } else if (v == ResolutionHigh && !cc.is14Bit()) {
            setLsbFromMsb(control);
            scaleRange(control, kSevenBitMax, kFourteenBitMax);
            rebuildNeeded = true;
        }
        break;
    }
    case ModeRole:
        control.setWheelMode(value.toInt());
        break;
    case ReverseRole:
        control.setReverse(value.toBool());
        break;
    case StepRole:
        control.setSteps(value.toInt());
        break;
    case TicksRole:
        control.setTicks(value.toInt());
        break;
    case FromRole:
        control.setFrom(value.toInt());
        break;
    case ToRole:
        control.setTo(value.toInt());
        break;
    case MinRole:
        control.setMin(value.toInt());
        break;
    case MaxRole:
        control.setMax(value.toInt());
        break;
    case LoopRole:
        control.setLoop(value.toBool());
        break;
    case LsbRole:
        cc.lsb = MidiLayeredMessage();
        break;
    case MsbRole:
        cc.msb = MidiLayeredMessage();
        break;
    case HiresRole:
        // Acts on a real change only, so switching on what is already on does not replace an LSB
        // that was set to another controller.
        if (value.toBool() && !cc.is14Bit())
            setLsbFromMsb(control);
        else if (!value.toBool() && cc.is14Bit())
            cc.lsb = MidiLayeredMessage();
        break;
    case SmoothingRole:
        cc.smoothing = value.toInt();
        break;
    default:
        break;
    }
}

// Brackets the edit with signals: controlRemoved carries the binding as it was and controlChanged
// as it has become, so a listener can drop the old one before it takes the new one. Both are sent
// for an accepted row whatever the role.
bool CurrentAssignmentModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() < 0 || index.row() >= controls_.size())
        return false;
    const int row = index.row();
    emit controlRemoved(controls_[row]);
    bool rebuildNeeded = false;
    applyRole(controls_[row], role, value, rebuildNeeded);
    if (rebuildNeeded)
        rebuild();
    // The index is made anew from the saved row, because a rebuild resets the model and indexes
    // from before that are no longer valid.
    const QModelIndex changed = this->index(row);
    // No roles are named, so views read all of them again; changing the command type, for example,
    // also affects the resolution, the limits and the visible options.
    emit dataChanged(changed, changed);
    emit controlChanged(controls_[row]);
    return false;
}

// Entry point by row number. A row out of range yields an invalid index, which the other overload
// rejects before any signal is sent.
void CurrentAssignmentModel::setData(int rowP, const QVariant& valueP, CurrentAssignmentRoles roleP)
{
    qDebug() << "Setting data for row: " << rowP << ", role: " << roleP << ", value: " << valueP;
    setData(index(rowP), valueP, roleP);
}

// Finds the row by the item's position in the parallel lists. Returns -1 for null and for an item
// that has been released or belongs to a removed row.
int CurrentAssignmentModel::rowOfItem(const CurrentAssignmentCommandItem* item) const
{
    if (item == nullptr)
        return -1;
    if (item->messageIndex() == 0 && item->kind() == 0)
        return static_cast<int>(lsbItems_.indexOf(item));
    if (item->messageIndex() == 1 && item->kind() == 0)
        return static_cast<int>(msbItems_.indexOf(item));
    for (int row = 0; row < commandLists_.size(); ++row)
        if (commandLists_[row].contains(item))
            return row;
    return -1;
}

// Takes over an edit made in a command item. The stored binding is found by the identity of the
// old one, and the row of items by the sender.
void CurrentAssignmentModel::controlChangedSlot(Control oldControlP, Control newControlP)
{
    for (Control& control : controls_) {
        if (control.sameId(oldControlP)) {
            control = newControlP;
            break;
        }
    }
    const int row = rowOfItem(qobject_cast<CurrentAssignmentCommandItem*>(sender()));
    if (row >= 0) {
        // Every item holds its own copy of the whole binding, so the others in the row have to
        // receive the new one. If the LSB item kept the old copy, its next edit would bring back
        // the MSB as it was before this change.
        if (row < commandLists_.size())
            for (auto* item : commandLists_[row])
                item->setControl(newControlP);
        if (row < lsbItems_.size())
            lsbItems_[row]->setControl(newControlP);
        if (row < msbItems_.size())
            msbItems_[row]->setControl(newControlP);
    }
    // The same order as in setData: the old binding goes before the new one arrives.
    emit controlRemoved(oldControlP);
    emit controlChanged(newControlP);
}

// Chooses the message that shows a light state and passes it on with the controller's name. The
// choice stays empty for an unknown button type or a custom index outside 0 to 3, and then nothing
// is sent.
void CurrentAssignmentModel::lightChangedSlot(CurrentAssignmentCommandItem* itemP, int index, bool down)
{
    if (itemP == nullptr)
        return;
    const Control control = itemP->getControl();
    const auto& button = control.buttonPart();
    std::optional<MidiLayeredMessage> chosen;
    if (formOf(control) == Control::KIND_BUTTON) {
        switch (button.buttonType) {
        case MidiButton::PUSH:
            chosen = down ? button.downDown : button.upDown;
            break;
        case MidiButton::TOGGLE:
            if (down) {
                chosen = button.downDown;
            } else {
                chosen = button.upDown;
                // A toggle is switched off by its release message with value 0, whatever value is
                // stored there. The change is made to the copy, so the binding keeps its own
                // value.
                chosen->value = 0;
            }
            break;
        case MidiButton::CUSTOM: {
            // A custom button ignores down; index selects one of the four messages directly, in
            // the order of the row's command items.
            const std::array<const MidiLayeredMessage*, 4> messages = {&button.downDown, &button.downUp, &button.upDown,
                                                                       &button.upUp};
            if (index >= 0 && index < 4)
                chosen = *messages[static_cast<size_t>(index)];
            break;
        }
        default:
            break;
        }
    } else {
        // A control change ignores down as well and sends its MSB for index 0 and its LSB for any
        // other index.
        chosen = index == 0 ? control.controlChangePart().msb : control.controlChangePart().lsb;
    }
    if (chosen)
        emit sendLight(*chosen, text(control.controllerName()));
}

void CurrentAssignmentModel::removeMapping(int rowP)
{
    qDebug() << QStringLiteral("Removing row %1 from mappings.").arg(rowP);
    if (rowP < 0 || rowP >= controls_.size())
        return;
    // Copied, because the signal at the end still needs the binding after it has left the list.
    const Control removed = controls_[rowP];
    beginRemoveRows(QModelIndex(), rowP, rowP);
    // The row is taken out of all the item lists and the bindings between the begin and end calls,
    // so later rows shift together and views never see lists of different lengths.
    for (auto* item : commandLists_.takeAt(rowP))
        item->deleteLater();
    msbItems_.takeAt(rowP)->deleteLater();
    lsbItems_.takeAt(rowP)->deleteLater();
    controls_.removeAt(rowP);
    endRemoveRows();
    emit rowCountChanged();
    // Sent last, when the model is consistent again and a listener may read it.
    emit controlRemoved(removed);
}

// The position in the list is the Resolution value, so the order has to follow the enum.
QStringList CurrentAssignmentModel::getResolutionOptions()
{
    static const QStringList options = {QStringLiteral("HIRES"), QStringLiteral("LORES")};
    return options;
}

// Like the other string getters, this uses QList::value, which returns an empty string for an
// index outside the list instead of failing.
QString CurrentAssignmentModel::getResolutionString(Resolution resolution)
{
    return getResolutionOptions().value(resolution);
}

QString CurrentAssignmentModel::getCommandTypeString(CommandType type)
{
    return getCommandTypeOptions().value(type);
}

// In the order of kCommandOfType, which turns the chosen position into a MIDI command.
QStringList CurrentAssignmentModel::getCommandTypeOptions()
{
    static const QStringList options = {
        QStringLiteral("Note"),           QStringLiteral("Control Change"),   QStringLiteral("Polyphonic Key Pressure"),
        QStringLiteral("Program Change"), QStringLiteral("Channel Pressure"), QStringLiteral("Pitch Wheel")};
    return options;
}

QString CurrentAssignmentModel::getNoteTypeString(NoteType noteType)
{
    return getNoteTypeOptions().value(noteType);
}

// The positions are the values that NoteTypeRole returns and accepts: 0 push, 1 toggle, 2 custom.
QStringList CurrentAssignmentModel::getNoteTypeOptions()
{
    static const QStringList options = {QStringLiteral("Push"), QStringLiteral("Toggle"), QStringLiteral("Custom")};
    return options;
}

// The names come from the mapping code, are fetched on the first call and kept from then on; their
// positions serve as the wheel mode in getWheelModeString.
QStringList CurrentAssignmentModel::getWheelModeOptions()
{
    static const QStringList options = os::mapping::encoderModeNames();
    return options;
}

QString CurrentAssignmentModel::getWheelModeString(int wheelMode)
{
    return getWheelModeOptions().value(wheelMode);
}
