/*
 * Keeps the list of controllers for one section and type index, and connects the chosen ones to
 * the mapping engine. A row pairs a mapping list with a device, if one is plugged in, and with a
 * Mapper while it is in use. Device notifications and selection changes lead to attach and detach,
 * which publish a locked snapshot of the mappers. Lights, action states and binding edits go out
 * over that snapshot, while incoming actions return through the callbacks. Entry indices cover all
 * rows; view rows may cover only the connected ones, so entryForRow translates between them.
 */
#include "mappingui/DeviceListModel.h"

#include "controllers/devices/ControllerManager.h"
#include "controllers/devices/HidDeviceIf.h"
#include "controllers/mapping/Actions.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/Mapper.h"
#include "controllers/mapping/MappingManager.h"
#include "mappingui/MappingListModel.h"
#include "mappingui/Texts.h"
#include "os/file/LogFile.h"
#include "skin/Theme.h"

#include <QQmlEngine>

#include <algorithm>

namespace
{
using mappingui::toQString;
using mappingui::toString;

// Accepted by setSelectedDeviceByName in place of a device name, to choose all connected rows of
// the view.
const QString kAny = QStringLiteral("{ANY}");
} // namespace

// Sets no device manager and registers for no notifications, which is why the destructor and
// restoreSelection test devices_ for null.
DeviceListModel::DeviceListModel(QObject* parent)
    : DeviceListModelIf(parent)
{}

// A null manager argument means the shared instance. Rows for the stored definitions are made
// first, so that the devices already plugged in can join them by name in addDevice instead of
// getting rows of their own.
DeviceListModel::DeviceListModel(QObject* parent, MidilearnStateCallbackIf* learnStateCallback,
                                 os::mapping::ActionCallbackIf* actionCallback,
                                 os::mapping::LearningStatusCallbackIf* learningStatusCallback, int section,
                                 int typeIndex, os::hid::HidManagerIf* devices, os::mapping::MappingManager* mappings)
    : DeviceListModelIf(parent)
    , learnState_(learnStateCallback)
    , actionCallback_(actionCallback)
    , learningStatus_(learningStatusCallback)
    , section_(section)
    , typeIndex_(typeIndex)
    , devices_(devices != nullptr ? devices : os::hid::ControllerManager::instance())
    , mappingManager_(mappings != nullptr ? mappings : os::mapping::MappingManager::instance())
{
    // A device named by more than one definition file is one row.
    std::vector<String> names;
    mappingManager_->deviceNames(names);
    QStringList seen;
    for (const String& name : names) {
        const QString text = toQString(name);
        if (seen.contains(text))
            continue;
        seen.append(text);
        Entry entry;
        entry.mappings = makeMappings(text, false);
        entries_.append(entry);
    }
    devices_->addNotification(this);
    // The manager's list is walked between lock and unlock. addDevice only fills in rows here; no
    // mapper is created and no device started until a row is selected.
    devices_->lockDevices();
    for (os::hid::HidDeviceIf* device : devices_->devices())
        addDevice(device);
    devices_->unlockDevices();
}

DeviceListModel::~DeviceListModel()
{
    // Notifications stop before the rows are torn down, so the manager does not call into a
    // half-destroyed list. Each row is detached before its mapping list is deleted, because the
    // rows own those lists.
    if (devices_ != nullptr)
        devices_->removeNotification(this);
    for (Entry& entry : entries_) {
        detach(entry);
        delete entry.mappings;
    }
    entries_.clear();
}

// The new list has no parent, so the caller has to see to its deletion.
DeviceListModelIf* DeviceListModel::make(MidilearnStateCallbackIf* learnStateCallback,
                                         os::mapping::ActionCallbackIf* actionCallback,
                                         os::mapping::LearningStatusCallbackIf* learningStatusCallback, int section,
                                         int typeIndex)
{
    return new DeviceListModel(nullptr, learnStateCallback, actionCallback, learningStatusCallback, section, typeIndex);
}

// Edits made in the mapping list reach the running mappers through setControl and clearControl.
// withLights decides whether its light tests are passed on to the device as well.
MappingListModel* DeviceListModel::makeMappings(const QString& deviceName, bool withLights)
{
    auto* model = new MappingListModel(nullptr, this, deviceName, section_, typeIndex_, mappingManager_);
    connect(model, &MappingListModel::controlChanged, this, &DeviceListModel::setControl);
    connect(model, &MappingListModel::controlRemoved, this, &DeviceListModel::clearControl);
    if (withLights)
        connect(model, &MappingListModel::sendLight, this, &DeviceListModel::onSendLight);
    return model;
}

// Returns the entry index, not a view row. It sends no model signals itself, so once views exist
// the caller has to bracket it with a model reset, as addQueued does.
int DeviceListModel::addDevice(os::hid::HidDeviceIf* device)
{
    if (device == nullptr) {
        log_message("", "DeviceListModel::addDevice got null device pointer");
        return 0;
    }
    const QString name = toQString(device->productName());
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        Entry& entry = entries_[i];
        // Only a row without a device can be joined. With one stored definition and two
        // controllers of that name, the first takes the definition's row and the second gets a row
        // of its own at the end.
        if (entry.device == nullptr && entry.mappings->deviceName() == name) {
            entry.device = device;
            entry.connected = true;
            return static_cast<int>(i);
        }
    }
    Entry entry;
    entry.mappings = makeMappings(name, true);
    entry.device = device;
    entry.connected = true;
    entries_.append(entry);
    return static_cast<int>(entries_.size()) - 1;
}

void DeviceListModel::deviceAdded(os::hid::HidDeviceIf* device)
{
    // The manager's thread: the row is made on the GUI thread. A device pulled before that is never added.
    {
        std::lock_guard guard(pendingLock_);
        pending_.insert(device);
    }
    // With this as the context object, Qt drops the queued call if the list is destroyed before it
    // runs.
    QMetaObject::invokeMethod(
        this, [this, device] { addQueued(device); }, Qt::QueuedConnection);
}

void DeviceListModel::addQueued(os::hid::HidDeviceIf* device)
{
    {
        std::lock_guard guard(pendingLock_);
        // Nothing to erase means that deviceRemoved withdrew the device in the meantime, or that
        // an earlier queued call has already handled it. The pointer must not be used then.
        if (pending_.erase(device) == 0)
            return;
    }
    beginResetModel();
    const int row = addDevice(device);
    // A controller chosen for the gear while it was away drives it again.
    if (row < entries_.size() && entries_[row].selected && !entries_[row].mapper)
        setEntrySelected(row, true);
    endResetModel();
    // The row is an entry index and can lie past the visible rows. With five entries of which
    // three are connected, entry 4 is cut to row 2, the last one shown.
    if (rowCount() > 0)
        emit dataChanged(index(std::min(row, rowCount() - 1), 0), index(rowCount() - 1, 0));
}

void DeviceListModel::deviceRemoved(os::hid::HidDeviceIf* device)
{
    {
        // Withdraws a device whose queued addition has not run yet. Such a device has no row, so
        // the search below finds nothing and the call ends there.
        std::lock_guard guard(pendingLock_);
        pending_.erase(device);
    }
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.device == device; });
    if (found == entries_.end())
        return;
    beginResetModel();
    // Has to be read before detach, which clears the mapper, and before the row may be erased.
    const bool wasSelected = found->selected && found->mapper != nullptr;
    // The mapper still needs the device here to unhook its listener and stop it, so this comes
    // before the row gives up its pointer.
    detach(*found);
    if (found->selected) {
        // The gear keeps its choice of the controller: the row waits for it to be plugged in again.
        found->device = nullptr;
        found->connected = false;
    } else {
        delete found->mappings;
        entries_.erase(found);
    }
    endResetModel();
    if (wasSelected)
        refreshMidiLearnStates();
}

// Needs a row without a mapper: an existing one would be replaced without being unhooked from the
// broadcaster. Without a device, or with one that does not broadcast messages, the cast gives null
// and the row stays without a mapper.
void DeviceListModel::attach(Entry& entry, const QString& mappingName)
{
    auto* broadcaster = dynamic_cast<os::hid::MessageBroadcasterIf*>(entry.device);
    if (broadcaster == nullptr)
        return;
    const QString mapping = mappingName.isEmpty() ? QStringLiteral("default") : mappingName;
    entry.mapper =
        std::make_shared<os::mapping::Mapper>(this, toString(entry.mappings->deviceName()), toString(mapping), section_,
                                              typeIndex_, entry.device, mappingManager_);
    // The mapper listens before the device starts, so it does not miss the first messages. The
    // reset and the lights-off come before the current lights are sent, as they would otherwise
    // wipe the state just shown.
    broadcaster->addListener(entry.mapper.get());
    entry.device->start();
    entry.mapper->sendResetMessage();
    entry.mapper->allLightsOff();
    // A controller plugged in again (or opened for another gear) shows the state at once, not only after the next
    // change: the playing deck's light, the toggles that are on.
    entry.mapper->sendCurrentLights();
    // Comes last, so that calls working on the snapshot meet the mapper only once it is set up.
    publishMappers();
}

// Does nothing for a row without a mapper, so callers need not check. The selected flag is left
// alone, which lets deviceRemoved unhook a controller and still keep its choice.
void DeviceListModel::detach(Entry& entry)
{
    if (!entry.mapper)
        return;
    // The local pointer keeps the mapper alive until it is off the broadcaster and its device has
    // been stopped.
    MapperPtr mapper = std::move(entry.mapper);
    entry.mapper.reset();
    // Out of the snapshot first: calls that start from now on no longer see it. The mapper itself goes once the
    // last call that holds it has returned.
    publishMappers();
    if (auto* broadcaster = dynamic_cast<os::hid::MessageBroadcasterIf*>(mapper->device()))
        broadcaster->removeListener(mapper.get());
    if (mapper->device() != nullptr)
        mapper->device()->stop();
}

// Must follow each change to a row's mapper. The new list is built outside the lock and only
// swapped in under it; the old list is destroyed after the guard, so a mapper whose last reference
// it holds is not destroyed with the lock held.
void DeviceListModel::publishMappers()
{
    std::vector<MapperPtr> now;
    for (const Entry& entry : entries_)
        if (entry.mapper)
            now.push_back(entry.mapper);
    std::lock_guard guard(mappersLock_);
    active_.swap(now);
}

// Hands out a copy, so callers loop without holding the lock, and the shared pointers keep the
// mappers alive even if a row is detached meanwhile.
std::vector<DeviceListModel::MapperPtr> DeviceListModel::mappers() const
{
    std::lock_guard guard(mappersLock_);
    return active_;
}

// Takes an entry index, not a view row. Null means out of range or not attached.
os::mapping::Mapper* DeviceListModel::mapperAt(int entry) const
{
    return entry >= 0 && entry < entries_.size() ? entries_.at(entry).mapper.get() : nullptr;
}

// Translates a view row into an entry index, or -1. If only entries 1 and 3 of four are connected,
// the connected-only view maps row 0 to 1 and row 1 to 3, while row 2 falls back to entry 0.
int DeviceListModel::entryForRow(int row) const
{
    if (row < 0 || entries_.isEmpty())
        return -1;
    if (allVisible_)
        return row < entries_.size() ? row : -1;
    int seen = 0;
    // The counter goes up only for connected entries, because the second operand is skipped for
    // the others.
    for (qsizetype i = 0; i < entries_.size(); ++i)
        if (entries_[i].connected && seen++ == row)
            return static_cast<int>(i);
    return 0; // past the connected rows: the first entry
}

QString DeviceListModel::entryName(int entry) const
{
    return entries_.at(entry).mappings->deviceName();
}

int DeviceListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    if (allVisible_)
        return static_cast<int>(entries_.size());
    return static_cast<int>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.connected; }));
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const
{
    // Checking against rowCount first keeps entryForRow's fallback to entry 0 from showing up as
    // an extra row.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int e = entryForRow(index.row());
    if (e < 0)
        return {};
    const Entry& entry = entries_.at(e);
    switch (role) {
    case IconRole:
        return Theme::instance()->controllerIconGeneric();
    case NameRole:
        return entryName(e);
    case SelectedRole:
        return entry.selected;
    case ExpandedRole:
        return entry.expanded;
    case ConnectedRole:
        return entry.connected;
    case DisabledRole:
        return entry.disabled;
    default:
        return {};
    }
}

// Works for the three state roles only; the name, icon and connection follow from the device. An
// invalid index has row -1, so entryForRow rejects it too.
bool DeviceListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != SelectedRole && role != ExpandedRole && role != DisabledRole)
        return false;
    const int e = entryForRow(index.row());
    if (!index.isValid() || e < 0)
        return false;
    beginResetModel();
    if (role == SelectedRole)
        setEntrySelected(e, value.toBool());
    else if (role == ExpandedRole)
        entries_[e].expanded = value.toBool();
    else
        entries_[e].disabled = value.toBool();
    endResetModel();
    emit dataChanged(index, index);
    // Sent after the reset has ended, so receivers can already read the new selection from the
    // model.
    if (role == SelectedRole)
        emit selectionChanged();
    return true;
}

// The flag is stored even when the controller is away, and addQueued acts on it later. A row that
// already has a mapper is not attached twice. Views are not told here; setData, addQueued and
// restoreSelection put the model reset around it.
void DeviceListModel::setEntrySelected(int e, bool selected)
{
    Entry& entry = entries_[e];
    entry.selected = selected;
    if (entry.connected && selected && !entry.mapper)
        attach(entry, entry.mappings->selectedMappingName());
    else if (!selected && entry.mapper)
        detach(entry);
    refreshMidiLearnStates();
}

QHash<int, QByteArray> DeviceListModel::roleNames() const
{
    return {{IconRole, "icon"},         {NameRole, "name"},           {SelectedRole, "selected"},
            {ExpandedRole, "expanded"}, {ConnectedRole, "connected"}, {DisabledRole, "disabled"}};
}

// The two lists run in parallel, one saved position and name per choice; lists of different length
// are ignored. Rows whose name is not among the saved ones are deselected first, then each saved
// choice is looked up.
void DeviceListModel::restoreSelection(const QList<int>& indices, const QStringList& names)
{
    if (indices.size() != names.size())
        return;
    const auto productName = [&](int e) {
        const os::hid::HidDeviceIf* device = entries_.at(e).device;
        return device != nullptr ? toQString(device->productName()) : QString();
    };
    beginResetModel();
    // A controller chosen while it was away counts by the name of its row.
    for (int e = 0; e < entries_.size(); ++e)
        if (entries_[e].selected && !names.contains(entries_[e].device != nullptr ? productName(e) : entryName(e)))
            setEntrySelected(e, false);
    for (qsizetype k = 0; k < indices.size(); ++k) {
        const int at = indices[k];
        int chosen = -1;
        // The saved position wins if the same product is still there, which tells two identical
        // controllers apart. Otherwise the first device of that name is taken: a choice saved at 2
        // is found at 0 if the controller has moved there.
        if (at >= 0 && at < entries_.size() && productName(at) == names[k])
            chosen = at;
        for (int e = 0; chosen < 0 && e < entries_.size(); ++e)
            if (entries_[e].device != nullptr && productName(e) == names[k])
                chosen = e;
        // QML's list (no device manager) stays empty, and no name (a setup without a controller) is awaited.
        if (chosen < 0 && devices_ != nullptr && !names[k].isEmpty())
            chosen = awaitedEntry(at, names[k]);
        if (chosen >= 0)
            setEntrySelected(chosen, true);
    }
    endResetModel();
}

int DeviceListModel::awaitedEntry(int at, const QString& name)
{
    // The controller is not plugged in: its choice is kept in a row without a device (the row of its stored
    // definition, or a row made for it at the position it was saved at), which it joins when it is plugged in.
    const auto waiting = [&](int e) {
        // A row that is already selected does not count as waiting, so two saved choices of the
        // same name end up in two rows.
        return entries_.at(e).device == nullptr && !entries_.at(e).selected && entryName(e) == name;
    };
    if (at >= 0 && at < entries_.size() && waiting(at))
        return at;
    for (int e = 0; e < entries_.size(); ++e)
        if (waiting(e))
            return e;
    Entry entry;
    entry.mappings = makeMappings(name, true);
    // With three entries, position 1 inserts there and moves the old entries 1 and 2 to 2 and 3,
    // while position 7 appends at index 3. Entry indices held from before are therefore out of
    // date afterwards.
    const int position = at >= 0 && at < entries_.size() ? at : static_cast<int>(entries_.size());
    entries_.insert(position, entry);
    return position;
}

// Appends to the three lists in step without clearing them. Positions and names have the form
// restoreSelection takes.
void DeviceListModel::collectSelection(QList<int>& indices, QStringList& names, QList<bool>& selected) const
{
    // Every entry, whichever rows the view shows: the saved choice of an unplugged controller must not change with
    // the view (the rows of the connected-only view would repeat the first entry in place of the others).
    for (int e = 0; e < entries_.size(); ++e) {
        indices.append(e);
        names.append(entryName(e));
        selected.append(entries_.at(e).selected);
    }
}

// Gives entry indices of the rows that have a device, whether selected or not and whichever view
// is active.
void DeviceListModel::listMappedDevices(QList<int>& indices, QStringList& names) const
{
    for (int e = 0; e < entries_.size(); ++e)
        if (entries_.at(e).device != nullptr) {
            indices.append(e);
            names.append(entryName(e));
        }
}

// Asks whether a controller of this product name is plugged in; neither the selected nor the
// disabled flag plays a part.
bool DeviceListModel::isDeviceEnabled(const QString& name) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.connected && e.device != nullptr && toQString(e.device->productName()) == name;
    });
}

QStringList DeviceListModel::rowNames() const
{
    QStringList out;
    for (int row = 0; row < rowCount(); ++row)
        out.append(data(index(row, 0), NameRole).toString());
    return out;
}

// The light goes out for this list's own section and type index, whereas setToggleState takes them
// from the caller.
void DeviceListModel::sendActionLight(int action, int value)
{
    for (const MapperPtr& m : mappers())
        m->sendActionLight(action, value, section_, typeIndex_);
}

void DeviceListModel::setToggleState(int action, int section, int typeIndex, bool on)
{
    for (const MapperPtr& m : mappers())
        m->setToggleState(action, section, typeIndex, on);
}

void DeviceListModel::visitActionMessages(int, int, int, int) {}

void DeviceListModel::notifyMappers() {}

// The list's own callback goes along with the action, and removeAllActionStates later uses the
// same callback to tell the mappers which records to drop.
void DeviceListModel::addActionState(int action)
{
    if (learningStatus_ == nullptr)
        return;
    for (const MapperPtr& m : mappers())
        m->addActionState(learningStatus_, action, section_, typeIndex_);
}

void DeviceListModel::removeActionState(int action, int section, int typeIndex)
{
    for (const MapperPtr& m : mappers())
        m->removeActionState(action, section, typeIndex);
}

void DeviceListModel::removeActionStates(int action)
{
    for (const MapperPtr& m : mappers())
        m->removeActionStates(action);
}

void DeviceListModel::removeAllActionStates()
{
    if (learningStatus_ == nullptr)
        return; // it started none
    for (const MapperPtr& m : mappers())
        m->removeLearnRecordsOf(learningStatus_);
}

void DeviceListModel::removeActionBindings(int action, int section, int typeIndex)
{
    for (const MapperPtr& m : mappers())
        m->removeAction(action, section, typeIndex);
}

// One vector passes through all the mappers, so it collects the bindings of several controllers.
// Rows without a mapper contribute nothing, even if definitions are stored for them.
void DeviceListModel::controlsForAction(int action, int section, int typeIndex, std::vector<os::mapping::Control>& out)
{
    for (const MapperPtr& m : mappers())
        m->findControls(action, section, typeIndex, out);
}

QList<os::mapping::Control> DeviceListModel::assignmentsForAction(const QString& actionName)
{
    std::vector<os::mapping::Control> controls;
    const int action = os::mapping::actionFromName(toString(actionName));
    // A name that resolves to no action gives an empty list rather than a search.
    if (action != os::mapping::ACTION_NOACTION)
        controlsForAction(action, section_, typeIndex_, controls);
    return QList<os::mapping::Control>(controls.begin(), controls.end());
}

// With several bindings the first one found counts, in the order of the rows. Six times -1 stands
// for no binding.
os::mapping::MidiLayeredActionMessage DeviceListModel::messageForAction(int action, int section, int typeIndex)
{
    std::vector<os::mapping::Control> controls;
    controlsForAction(action, section, typeIndex, controls);
    if (controls.empty())
        return {-1, -1, -1, -1, -1, -1};
    return controls.front().message();
}

// Reaches all attached controllers of that name, so two identical ones both get the message;
// without an attached one it goes nowhere.
void DeviceListModel::sendMessageToDevice(const QString& deviceName, const os::mapping::MidiLayeredMessage& message)
{
    const String name = toString(deviceName);
    for (const MapperPtr& m : mappers())
        if (m->deviceName() == name)
            m->sendMessage(message);
}

void DeviceListModel::refreshMidiLearnStates()
{
    if (learnState_ == nullptr)
        return;
    const int first = os::mapping::submapActionFirst(section_);
    const int end = os::mapping::submapActionEnd(section_);
    // The section's range is cleared first, so actions that lost their binding do not stay marked.
    // The loop below then marks the bindings of the attached rows again, from first up to but not
    // including end.
    learnState_->onMidilearnStateRangeClear(static_cast<os::mapping::Actions>(first),
                                            static_cast<os::mapping::Actions>(end));
    for (const Entry& entry : entries_) {
        if (!entry.selected || !entry.mapper)
            continue;
        for (int action = first; action < end; ++action) {
            std::vector<os::mapping::Control> controls;
            entry.mapper->findControls(action, section_, typeIndex_, controls);
            for (const os::mapping::Control& control : controls)
                learnState_->setLearnState(control, 1);
        }
    }
}

// Updates a single action after an edit. State 0 is reported only if no attached controller binds
// the action any longer; if one of two bindings is removed, the other is reported with 1.
void DeviceListModel::refreshLearnState(const os::mapping::Control& control)
{
    if (learnState_ == nullptr)
        return;
    std::vector<os::mapping::Control> controls;
    controlsForAction(control.action(), section_, typeIndex_, controls);
    if (controls.empty())
        learnState_->setLearnState(control, 0);
    for (const os::mapping::Control& bound : controls)
        learnState_->setLearnState(bound, 1);
}

// Called by the mappers, which get this list as their callback in attach. The event is passed on
// without touching the rows.
void DeviceListModel::handleAction(os::mapping::Control control)
{
    if (actionCallback_ != nullptr)
        actionCallback_->handleAction(std::move(control));
}

void DeviceListModel::midiActivity(os::mapping::MidiLayeredActionMessage message)
{
    if (actionCallback_ != nullptr)
        actionCallback_->midiActivity(message);
}

// Only the first connected row of that name is considered. alreadyConnected is written only when
// such a row exists, so it means nothing after a false result.
bool DeviceListModel::connectDevice(const QString& deviceName, bool& alreadyConnected)
{
    for (Entry& entry : entries_) {
        if (!entry.connected || entry.mappings->deviceName() != deviceName)
            continue;
        alreadyConnected = entry.mapper != nullptr;
        if (!alreadyConnected) {
            entry.selected = true;
            attach(entry, entry.mappings->selectedMappingName());
        }
        return true;
    }
    return false;
}

// Releases all connected rows of that name, not just the first as connectDevice does. The
// controllers stay in the list as plugged in.
void DeviceListModel::disconnectDevice(const QString& deviceName)
{
    for (Entry& entry : entries_)
        if (entry.connected && entry.mappings->deviceName() == deviceName) {
            entry.selected = false;
            detach(entry);
        }
}

// The row keeps ownership, so the pointer is good only until that row is detached. Null can also
// mean that the row exists but is not attached.
os::mapping::Mapper* DeviceListModel::mapperForDevice(const QString& deviceName)
{
    for (const Entry& entry : entries_)
        if (entry.connected && entry.mappings->deviceName() == deviceName)
            return entry.mapper.get();
    return nullptr;
}

void DeviceListModel::setControl(os::mapping::Control control)
{
    const String controller = control.controllerName();
    for (const MapperPtr& m : mappers())
        if (m->deviceName() == controller)
            m->setControl(control, 0, -1);
    // Has to follow the change in the mappers, because it asks them which bindings the action has
    // now.
    refreshLearnState(control);
}

void DeviceListModel::clearControl(os::mapping::Control control)
{
    const String controller = control.controllerName();
    for (const MapperPtr& m : mappers())
        if (m->deviceName() == controller)
            m->clearControl(control, 0, -1);
    refreshLearnState(control);
}

// An out-of-range row gives an invalid index, which setData turns down without a change.
void DeviceListModel::setSelected(int row, bool selected)
{
    setData(index(row, 0), selected, SelectedRole);
}

void DeviceListModel::setExpanded(int row, bool expanded)
{
    setData(index(row, 0), expanded, ExpandedRole);
}

// The switch changes which entry a row number stands for, so the views have to read everything
// again.
void DeviceListModel::setAllDeviceMappingsVisible(bool visible)
{
    beginResetModel();
    allVisible_ = visible;
    endResetModel();
}

QObject* DeviceListModel::mappings(int row)
{
    const int e = entryForRow(row);
    if (e < 0)
        return nullptr;
    MappingListModel* model = entries_[e].mappings;
    // An object without a parent returned to QML would otherwise pass to the engine, which could
    // collect it while the row still uses it.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

void DeviceListModel::setSelectedMapping(int row, const QString& mappingName)
{
    if (row < 0 || row >= entries_.size() || entries_[row].device == nullptr)
        return;
    // A mapper is made for one mapping name, so changing the mapping means replacing the mapper.
    // The old one has to be unhooked before attach overwrites it.
    detach(entries_[row]);
    attach(entries_[row], mappingName);
    refreshMidiLearnStates();
}

void DeviceListModel::setViewMode(ViewMode mode)
{
    viewMode_ = mode;
    emit viewModeChanged();
}

bool DeviceListModel::setSelectedDeviceByName(const QString& name)
{
    if (name == kAny)
        for (int row = 0; row < rowCount(); ++row)
            if (data(index(row, 0), ConnectedRole).toBool())
                setSelected(row, true);
    // Searches the rows of the current view and takes the first match. Rows selected earlier stay
    // selected.
    for (int row = 0; row < rowCount(); ++row)
        if (data(index(row, 0), NameRole).toString() == name) {
            setSelected(row, true);
            return true;
        }
    return false;
}

// Gives the first selected row of the current view, or an empty string if there is none.
QString DeviceListModel::getSelectedDeviceName() const
{
    for (int row = 0; row < rowCount(); ++row)
        if (data(index(row, 0), SelectedRole).toBool())
            return data(index(row, 0), NameRole).toString();
    return {};
}

// Receives light tests from the mapping lists that makeMappings connected with lights.
void DeviceListModel::onSendLight(os::mapping::MidiLayeredMessage message, QString deviceName)
{
    sendMessageToDevice(deviceName, message);
}
