/*
 * Lists the modifier inputs of a device definition and lets the user edit them or learn controls
 * for them from the device. Each row has a range model, an assignment model and a learn flag, held
 * in three lists that share the row's index. Setting a learn role connects the device and
 * registers a record with its Mapper. The Mapper reports on the device thread, and the learned
 * control is posted to the model's thread, where it is stored in each learning row. The definition
 * is read and edited under its own lock, while recordsMutex_ guards the learn records shared by
 * both threads.
 */
#include "mappingeditor/ControlLayerModel.h"

#include "common/PostToThread.h"
#include "controllers/mapping/DeviceDefinition.h"
#include "controllers/mapping/LearnRecord.h"
#include "controllers/mapping/Mapper.h"
#include "mappingeditor/CurrentAssignmentModel.h"

#include <QDebug>
#include <QMetaObject>
#include <QQmlEngine>

#include <algorithm>

using os::mapping::Control;
using os::mapping::DeviceDefinition;
using os::mapping::MidiMessage;
using os::mapping::ModifierInput;

namespace
{

QString text(const String& value)
{
    return QString::fromUtf8(value.c_str());
}

// The length passed on is that of the UTF-8 bytes, not of the characters: a single "ä" is 2 bytes
// long.
String fromQString(const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    return String::fromUtf8(bytes.constData(), static_cast<uint64_t>(bytes.size()));
}

// The input at the index, or none; the caller holds the definition's lock.
ModifierInput* inputAt(DeviceDefinition* definition, int index)
{
    // The pointer leads into the definition's own list, so it is good only while the lock is held
    // and no input is added or removed.
    if (definition == nullptr || index < 0)
        return nullptr;
    auto& inputs = definition->modifierInputs();
    return static_cast<size_t>(index) < inputs.size() ? &inputs[static_cast<size_t>(index)] : nullptr;
}

// The rows of one input's list (its map messages or its switch controls) as the two list models show them: the
// message's text, channel, note and command for the roles 33 to 36. The caller holds the definition's lock.
enum class InputList
{
    MapMessages,
    SwitchControls
};

int inputListSize(DeviceDefinition* definition, int inputIndex, InputList list)
{
    const ModifierInput* input = inputAt(definition, inputIndex);
    if (input == nullptr)
        return 0;
    return static_cast<int>(list == InputList::MapMessages ? input->map.messages.size()
                                                           : input->modSwitch.controls.size());
}

QVariant inputListData(DeviceDefinition* definition, int inputIndex, InputList list, int row, int role)
{
    // An input that no longer exists counts as 0 rows, so this check also keeps the null input
    // from being used below.
    if (row < 0 || row >= inputListSize(definition, inputIndex, list))
        return {};
    const ModifierInput* input = inputAt(definition, inputIndex);
    const auto at = static_cast<size_t>(row);
    MidiMessage message;
    String shown;
    if (list == InputList::MapMessages) {
        message = input->map.messages[at];
        shown = message.toString();
    } else {
        // A switch control shows its layered text.
        const auto identifying = input->modSwitch.controls[at].message();
        message = identifying;
        shown = identifying.toString();
    }
    // Both list models answer through this switch, so a changed role number here changes the two
    // of them.
    switch (role) {
    case Qt::UserRole + 1:
        return text(shown);
    case Qt::UserRole + 2:
        return message.channel;
    case Qt::UserRole + 3:
        return message.note;
    case Qt::UserRole + 4:
        return message.command;
    default:
        return {};
    }
}

// The QML engine takes ownership of a parentless object returned from an invokable method and may
// delete it. The row models have no parent and are deleted by ControlLayerModel, so they are
// marked as belonging to C++ before QML gets them.
template <typename T> T* ownedByProgram(T* object)
{
    if (object != nullptr)
        QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

} // namespace

// ---- ControlRangeListModel ----

ControlRangeListModel::ControlRangeListModel(QObject* parent)
    : QAbstractListModel(parent)
{}

// Stores the input's index rather than a pointer, since pointers into the definition's list do not
// survive changes to it. ControlLayerModel renumbers the models when rows shift.
ControlRangeListModel::ControlRangeListModel(QObject* parent, DeviceDefinition* definition, int inputIndex)
    : QAbstractListModel(parent)
    , definition_(definition)
    , inputIndex_(inputIndex)
{}

QHash<int, QByteArray> ControlRangeListModel::roleNames() const
{
    return {{NameRole, "name"}, {ChannelRole, "channel"}, {NoteRole, "note"}, {CommandRole, "command"}};
}

int ControlRangeListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || definition_ == nullptr)
        return 0;
    // The shared helpers expect the lock to be held and do not take it themselves.
    std::lock_guard guard(*definition_);
    return inputListSize(definition_, inputIndex_, InputList::MapMessages);
}

QVariant ControlRangeListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || definition_ == nullptr)
        return {};
    std::lock_guard guard(*definition_);
    return inputListData(definition_, inputIndex_, InputList::MapMessages, index.row(), role);
}

// The model keeps no copy of its rows, so an empty reset is enough to make the views read the
// definition again.
void ControlRangeListModel::reload()
{
    beginResetModel();
    endResetModel();
}

void ControlRangeListModel::setData(int /*rowP*/, const QVariant& /*valueP*/, int /*roleP*/)
{
    reload();
}

void ControlRangeListModel::remove(int rowP)
{
    beginResetModel();
    if (definition_ != nullptr) {
        // The lock ends with this block, before endResetModel, because views then ask for rowCount
        // and data, which lock again.
        std::lock_guard guard(*definition_);
        ModifierInput* input = inputAt(definition_, inputIndex_);
        if (input != nullptr && rowP >= 0 && static_cast<size_t>(rowP) < input->map.messages.size())
            input->map.messages.erase(input->map.messages.begin() + rowP);
        definition_->setChanged(true);
    }
    endResetModel();
}

// ---- ControlModifierListModel ----

ControlModifierListModel::ControlModifierListModel(QObject* parent)
    : QAbstractListModel(parent)
{}

ControlModifierListModel::ControlModifierListModel(QObject* parent, DeviceDefinition* definition, int inputIndex)
    : QAbstractListModel(parent)
    , definition_(definition)
    , inputIndex_(inputIndex)
{}

int ControlModifierListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || definition_ == nullptr)
        return 0;
    std::lock_guard guard(*definition_);
    return inputListSize(definition_, inputIndex_, InputList::SwitchControls);
}

QVariant ControlModifierListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || definition_ == nullptr)
        return {};
    std::lock_guard guard(*definition_);
    return inputListData(definition_, inputIndex_, InputList::SwitchControls, index.row(), role);
}

// A row outside the list still resets the views but leaves the definition unmarked.
void ControlModifierListModel::remove(int rowP)
{
    beginResetModel();
    if (definition_ != nullptr) {
        std::lock_guard guard(*definition_);
        ModifierInput* input = inputAt(definition_, inputIndex_);
        if (input != nullptr && rowP >= 0 && static_cast<size_t>(rowP) < input->modSwitch.controls.size()) {
            input->modSwitch.controls.erase(input->modSwitch.controls.begin() + rowP);
            // Each change to a switch's control list in this code is followed by this call, so the
            // count matches the list before the lock is released.
            input->modSwitch.updateStateCount();
            definition_->setChanged(true);
        }
    }
    endResetModel();
}

// ---- ControlLayerModel ----

ControlLayerModel::ControlLayerModel(QObject* parent)
    : QAbstractListModel(parent)
{}

ControlLayerModel::ControlLayerModel(QObject* parent, DeviceDefinition* definition,
                                     ControlLayerModelCallbackIf* callback)
    : QAbstractListModel(parent)
    , definition_(definition)
    , callback_(callback)
{
    // Builds one entry per input in all three lists. The models get no parent and are deleted by
    // the destructor or by remove.
    const int count = rowCount();
    for (int i = 0; i < count; ++i) {
        rangeModels_.append(new ControlRangeListModel(nullptr, definition_, i));
        assignmentModels_.append(makeAssignmentModel(i, nullptr));
        modifierLearn_.append(false);
    }
}

// Records are withdrawn first, then a connection opened for learning is closed, and the row models
// go last.
ControlLayerModel::~ControlLayerModel()
{
    // No Mapper may report to this model once it is gone.
    if (callback_ != nullptr && definition_ != nullptr) {
        os::mapping::Mapper* mapper = callback_->mapperForDevice(text(definition_->deviceName()));
        std::lock_guard guard(recordsMutex_);
        if (mapper != nullptr)
            for (auto* record : learnRecords_)
                mapper->removeLearnRecord(record);
        learnRecords_.clear();
    }
    // A device that was already connected before learning began stays connected.
    if (connected_ && !wasConnected_ && callback_ != nullptr)
        callback_->disconnectDevice(text(definition_->deviceName()));
    qDeleteAll(rangeModels_);
    qDeleteAll(assignmentModels_);
}

QHash<int, QByteArray> ControlLayerModel::roleNames() const
{
    return {{NameRole, "name"},
            {ExpandedRole, "expanded"},
            {ModifierTypeRole, "modifiertype"},
            {ModifierLearnRole, "modifierlearn"},
            {ControlRangeLearnRole, "controlrangelearn"},
            {ControlRangeAllRole, "controlrangeall"}};
}

// Returns copies, so the caller can pass them to an assignment model after the lock has been
// released.
QList<Control> ControlLayerModel::switchControls(int inputIndex)
{
    QList<Control> controls;
    if (definition_ == nullptr)
        return controls;
    std::lock_guard guard(*definition_);
    if (const ModifierInput* input = inputAt(definition_, inputIndex))
        for (const Control& control : input->modSwitch.controls)
            controls.append(control);
    return controls;
}

// The model is filled before its signals are connected, so the first fill cannot come back as a
// change to the definition. No row number is bound to the connections, because rows shift; the
// handlers look the sender up instead.
CurrentAssignmentModel* ControlLayerModel::makeAssignmentModel(int inputIndex, QObject* parent)
{
    auto* model = new CurrentAssignmentModel(parent);
    model->setControls(switchControls(inputIndex));
    connect(model, &CurrentAssignmentModel::controlChanged, this, &ControlLayerModel::onControlChanged);
    connect(model, &CurrentAssignmentModel::controlRemoved, this, &ControlLayerModel::onControlRemoved);
    connect(model, &CurrentAssignmentModel::sendLight, this, &ControlLayerModel::sendLight);
    return model;
}

int ControlLayerModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || definition_ == nullptr)
        return 0;
    std::lock_guard guard(*definition_);
    return static_cast<int>(definition_->modifierInputs().size());
}

QVariant ControlLayerModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || definition_ == nullptr)
        return {};
    const int row = index.row();
    std::lock_guard guard(*definition_);
    const ModifierInput* input = inputAt(definition_, row);
    if (input == nullptr)
        return {};
    switch (role) {
    case NameRole:
        return text(input->name);
    case ExpandedRole:
        // The expanded and learning states live in the row lists, not in the definition. The size
        // is checked because add() puts an input into the definition before the lists have an
        // entry for it.
        return row < rangeModels_.size() && rangeModels_[row]->expanded();
    case ModifierTypeRole:
        return input->modSwitch.type;
    case ModifierLearnRole:
        return row < modifierLearn_.size() && modifierLearn_[row];
    case ControlRangeLearnRole:
        return row < rangeModels_.size() && rangeModels_[row]->learning();
    case ControlRangeAllRole:
        return input->map.all;
    default:
        return {};
    }
}

// Name, type and range flag are written to the definition under its lock, while the two learn
// roles are handled after it is released. An unknown role changes nothing but still announces the
// row.
bool ControlLayerModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || definition_ == nullptr)
        return false;
    const int row = index.row();
    {
        std::lock_guard guard(*definition_);
        ModifierInput* input = inputAt(definition_, row);
        if (input == nullptr)
            return false;
        switch (role) {
        case NameRole:
            input->name = fromQString(value.toString());
            break;
        case ExpandedRole:
            if (row < rangeModels_.size())
                rangeModels_[row]->setExpanded(value.toBool());
            break;
        case ModifierTypeRole: {
            const int type = value.toInt();
            // Only types 0, 1 and 2 are stored; 3 or -1 leaves the current type as it was.
            if (type >= 0 && type <= 2)
                input->modSwitch.type = type;
            break;
        }
        case ControlRangeAllRole:
            input->map.all = value.toBool();
            break;
        default:
            break;
        }
    }
    // Learning calls the device callback and the Mapper, so it runs outside the block above and
    // the definition's lock is not held across them.
    if (role == ModifierLearnRole) {
        if (value.toBool())
            startLearning(row, LearnKind::Modifier);
        else
            stopLearning(row, LearnKind::Modifier);
    } else if (role == ControlRangeLearnRole) {
        if (value.toBool())
            startLearning(row, LearnKind::Range);
        else
            stopLearning(row, LearnKind::Range);
    }
    // Sent with no lock held, because views answer by calling data(), which locks. If learning
    // could not connect the device, the view reads back false and its switch drops again.
    emit dataChanged(index, index);
    return false;
}

void ControlLayerModel::setData(int rowP, const QVariant& valueP, int roleP)
{
    setData(index(rowP), valueP, roleP);
}

// Locks because the device thread swaps records in onLearningStatus while this may be called.
size_t ControlLayerModel::learnRecordCount()
{
    std::lock_guard guard(recordsMutex_);
    return learnRecords_.size();
}

// Connects the device if needed and registers a record. The record is not told which row asked for
// it; addLearnedControl finds the rows by the flags set here. If the connection fails, no flag
// changes.
void ControlLayerModel::startLearning(int row, LearnKind kind)
{
    if (callback_ == nullptr)
        return;
    const QString device = text(definition_->deviceName());
    // Asked only while connected_ is false, so one connection serves both kinds of learning and
    // wasConnected_ keeps the state from before it was opened.
    if (!connected_ && callback_->connectDevice(device, wasConnected_))
        connected_ = true;
    if (!connected_)
        return;
    if (os::mapping::Mapper* mapper = callback_->mapperForDevice(device)) {
        std::lock_guard guard(recordsMutex_);
        learnRecords_.push_back(mapper->addActionState(this, 0, 0, 0));
        if (kind == LearnKind::Range) {
            if (row >= 0 && row < rangeModels_.size())
                rangeModels_[row]->setLearning(true);
        } else if (row >= 0 && row < modifierLearn_.size()) {
            modifierLearn_[row] = true;
        }
    }
    if (kind == LearnKind::Range)
        rangeLearning_ = true;
    else
        modifierLearning_ = true;
}

void ControlLayerModel::stopLearning(int row, LearnKind kind)
{
    if (callback_ == nullptr)
        return;
    const QString device = text(definition_->deviceName());
    // The connection is shared, so it is kept while the other kind still learns: stopping a range
    // with modifierLearning_ set leaves the device connected.
    const bool otherLearning = kind == LearnKind::Range ? modifierLearning_ : rangeLearning_;
    if (connected_ && !otherLearning) {
        if (!wasConnected_)
            callback_->disconnectDevice(device);
        connected_ = false;
    }
    {
        os::mapping::Mapper* mapper = callback_->mapperForDevice(device);
        std::lock_guard guard(recordsMutex_);
        if (mapper != nullptr)
            for (auto* record : learnRecords_)
                mapper->removeLearnRecord(record);
        // Emptying the list also settles a report already on its way: onLearningStatus no longer
        // finds its record and returns.
        learnRecords_.clear();
    }
    if (kind == LearnKind::Range) {
        if (row >= 0 && row < rangeModels_.size())
            rangeModels_[row]->setLearning(false);
        rangeLearning_ = false;
    } else {
        if (row >= 0 && row < modifierLearn_.size())
            modifierLearn_[row] = false;
        modifierLearning_ = false;
    }
}

// The control is copied out before anything else, so the record is not read again once the Mapper
// has been told to remove it.
void ControlLayerModel::onLearningStatus(os::mapping::Mapper* mapper, os::mapping::LearnRecord* record)
{
    // Device thread. The learned control goes to the GUI thread, which owns the views of the definition.
    Control learned = record != nullptr ? record->learnedControl() : Control();
    {
        std::lock_guard guard(recordsMutex_);
        auto found = std::find(learnRecords_.begin(), learnRecords_.end(), record);
        if (found == learnRecords_.end())
            return; // learning was stopped meanwhile
        // A record serves for one control. A fresh one replaces it so that learning goes on until
        // it is stopped, and it joins the list so that stopLearning can withdraw it. Without a
        // Mapper the old record is dropped and none follows.
        learnRecords_.erase(found);
        if (mapper != nullptr) {
            mapper->removeLearnRecord(record);
            learnRecords_.push_back(mapper->addActionState(this, 0, 0, 0));
        }
    }
    common::postToThread(this, [this, learned]() { addLearnedControl(learned); });
}

// Adds the control to the rows that are learning at this moment, not to those learning when it was
// sent: one posted just before a stop finds its flags cleared and is ignored. Several rows can
// take the same control, and a row learning both kinds puts it into both of its lists.
void ControlLayerModel::addLearnedControl(Control control)
{
    if (definition_ == nullptr)
        return;
    const auto message = control.message();
    // Changed rows are collected here and refreshed after the lock ends, since refreshing reads
    // the definition under the same lock.
    QList<int> rangeRows;
    QList<int> switchRows;
    {
        std::lock_guard guard(*definition_);
        auto& inputs = definition_->modifierInputs();
        for (int i = 0; i < static_cast<int>(inputs.size()); ++i) {
            ModifierInput& input = inputs[static_cast<size_t>(i)];
            if (i < rangeModels_.size() && rangeModels_[i]->learning() && rangeLearning_) {
                // Moving a fader sends many messages; those whose key is already in the list add
                // nothing, so the row gets one entry for them.
                const bool known = std::any_of(input.map.messages.begin(), input.map.messages.end(),
                                               [&](const MidiMessage& m) { return m.key() == message.key(); });
                if (!known) {
                    // The range list holds plain messages, so just these four fields are taken
                    // over from the control's message.
                    input.map.addMessage(MidiMessage(message.command, message.channel, message.note, message.value));
                    definition_->setChanged(true);
                    rangeRows.append(i);
                }
            }
            if (i < modifierLearn_.size() && modifierLearn_[i] && modifierLearning_) {
                const bool known = std::any_of(input.modSwitch.controls.begin(), input.modSwitch.controls.end(),
                                               [&](const Control& c) { return c.message().key() == message.key(); });
                if (!known) {
                    // The same control may go into further rows, so each row gets a copy of its
                    // own.
                    Control entry = control;
                    entry.setControllerName(String(""));
                    input.modSwitch.addControl(entry);
                    input.modSwitch.updateStateCount();
                    definition_->setChanged(true);
                    switchRows.append(i);
                }
            }
        }
    }
    for (int i : rangeRows)
        rangeModels_[i]->reload();
    for (int i : switchRows)
        updateControlsForModifierAtIndex(i);
}

// Gives null for a row that does not exist. The model remains the property of this object and goes
// away with its row, so callers should not keep the pointer beyond that.
ControlRangeListModel* ControlLayerModel::controlRangeListModel(int indexP)
{
    return indexP >= 0 && indexP < rangeModels_.size() ? ownedByProgram(rangeModels_[indexP]) : nullptr;
}

CurrentAssignmentModel* ControlLayerModel::getModifierAssignments(int indexP)
{
    return indexP >= 0 && indexP < assignmentModels_.size() ? ownedByProgram(assignmentModels_[indexP]) : nullptr;
}

// The input has to be in the definition before its models are made, because makeAssignmentModel
// reads the controls at that index. With 3 rows the new models get index 3, which relies on the
// definition appending the input at its end.
void ControlLayerModel::add(const QString& name)
{
    if (definition_ == nullptr)
        return;
    definition_->addModifierInput(fromQString(name));
    beginResetModel();
    const int index = static_cast<int>(rangeModels_.size());
    rangeModels_.append(new ControlRangeListModel(nullptr, definition_, index));
    assignmentModels_.append(makeAssignmentModel(index, nullptr));
    modifierLearn_.append(false);
    endResetModel();
}

void ControlLayerModel::remove(int rowP)
{
    beginResetModel();
    // All three lists lose the same position, which keeps them aligned with the definition's
    // inputs.
    if (rowP >= 0 && rowP < rangeModels_.size()) {
        // QML may still hold the row's models until its delegates go.
        rangeModels_.takeAt(rowP)->deleteLater();
        assignmentModels_.takeAt(rowP)->deleteLater();
        modifierLearn_.removeAt(rowP);
    }
    if (definition_ != nullptr)
        definition_->removeModifierInput(rowP);
    // Range models carry their index and must close the gap: after row 1 of 4 is removed, the
    // models that had 2 and 3 get 1 and 2. Otherwise they would show the input after their own.
    // Assignment models need no such step, as they are found by position.
    for (int i = 0; i < rangeModels_.size(); ++i)
        rangeModels_[i]->setInputIndex(i);
    endResetModel();
}

// Gives -1 for null and for a model that is no longer listed. A removed row's model lives on until
// deleteLater takes effect, and a signal it sends in that time is ignored through this result.
int ControlLayerModel::rowOfAssignmentModel(const QObject* model) const
{
    for (int i = 0; i < assignmentModels_.size(); ++i)
        if (assignmentModels_[i] == model)
            return i;
    return -1;
}

void ControlLayerModel::removeSwitchControl(CurrentAssignmentModel* modifierAssignmentModel, int indexP)
{
    // A null or foreign model ends here with row -1, before the pointer is used.
    const int row = rowOfAssignmentModel(modifierAssignmentModel);
    if (row < 0 || definition_ == nullptr || indexP < 0 || indexP >= modifierAssignmentModel->controls().size())
        return;
    // The index counts in the assignment model's list, so the control is looked up in the
    // definition by its key rather than by that position.
    const auto key = modifierAssignmentModel->controls()[indexP].message().key();
    {
        std::lock_guard guard(*definition_);
        ModifierInput* input = inputAt(definition_, row);
        if (input == nullptr)
            return;
        auto& controls = input->modSwitch.controls;
        auto found =
            std::find_if(controls.begin(), controls.end(), [&](const Control& c) { return c.message().key() == key; });
        if (found == controls.end())
            return;
        controls.erase(found);
        input->modSwitch.updateStateCount();
        definition_->setChanged(true);
    }
    // Runs after the lock has ended, because switchControls takes it again.
    updateControlsForModifierAtIndex(row);
}

// Replaces the assignment model's controls with a fresh copy from the definition; an index out of
// range does nothing.
void ControlLayerModel::updateControlsForModifierAtIndex(int i)
{
    if (i >= 0 && i < assignmentModels_.size())
        assignmentModels_[i]->setControls(switchControls(i));
}

// Works only as a slot, since sender() is null in a direct call and the row is then -1. The
// control is matched with sameId, not by key as in removeSwitchControl. The model that sent the
// signal is not refilled, because the change came from it.
void ControlLayerModel::onControlRemoved(Control controlP)
{
    const int row = rowOfAssignmentModel(sender());
    if (row < 0 || definition_ == nullptr)
        return;
    qDebug("erasing control: %s", controlP.toString().c_str());
    std::lock_guard guard(*definition_);
    ModifierInput* input = inputAt(definition_, row);
    if (input == nullptr)
        return;
    auto& controls = input->modSwitch.controls;
    auto found = std::find_if(controls.begin(), controls.end(), [&](const Control& c) { return c.sameId(controlP); });
    if (found != controls.end()) {
        controls.erase(found);
        input->modSwitch.updateStateCount();
        definition_->setChanged(true);
    }
}

// Finds its row through sender(), as onControlRemoved does, and likewise updates the definition
// without refilling the sending model. A signal from a row that has been removed stores nothing.
void ControlLayerModel::onControlChanged(Control controlP)
{
    const int row = rowOfAssignmentModel(sender());
    if (row < 0 || definition_ == nullptr)
        return;
    qDebug("adding control: %s", controlP.toString().c_str());
    std::lock_guard guard(*definition_);
    ModifierInput* input = inputAt(definition_, row);
    if (input == nullptr)
        return;
    Control entry = controlP;
    entry.setControllerName(String(""));
    input->modSwitch.addControl(entry);
    input->modSwitch.updateStateCount();
    definition_->setChanged(true);
}
