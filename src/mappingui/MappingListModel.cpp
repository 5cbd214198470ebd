/*
 * Keeps a row list in step with the mappings that a manager holds for one device, and hands out
 * the editor models belonging to each row. Changes run in a loop: add, duplicate and remove only
 * call the manager, whose notices come back through mappingAdded and mappingRemoved, and those
 * alone touch the rows after construction. Row flags go another way, since the slots and QML
 * writes meet in setData. Editors are built on demand, stored as raw pointers in the row and freed
 * with it, so a row must release them before it leaves the list.
 */
#include "mappingui/MappingListModel.h"

#include "controllers/mapping/ControllerFileNames.h"
#include "controllers/mapping/DeviceDefinition.h"
#include "mappingeditor/BindInTableModel.h"
#include "mappingeditor/ControlLayerModel.h"
#include "mappingui/Texts.h"
#include "os/file/LogFile.h"

#include <QQmlEngine>

namespace
{
using mappingui::toQString;
using mappingui::toString;
} // namespace

MappingListModel::MappingListModel(QObject* parent)
    : QAbstractListModel(parent)
{}

MappingListModel::MappingListModel(QObject* parent, ControlLayerModelCallbackIf* callback, const QString& deviceName,
                                   int submapType, int typeIndex, os::mapping::MappingManager* manager)
    : QAbstractListModel(parent)
    , deviceName_(deviceName)
    , submapType_(submapType)
    , typeIndex_(typeIndex)
    , callback_(callback)
    , manager_(manager != nullptr ? manager : os::mapping::MappingManager::instance())
{
    // From here on mappingAdded can run, even inside this constructor; it relies on deviceName_
    // and manager_, which the initializer list has already set.
    manager_->addNotification(this);
    const String device = toString(deviceName_);
    std::vector<String> names;
    manager_->mappingNames(device, names);
    if (names.empty())
    {
        // The manager announces the new mapping: its row may be here already.
        if (os::mapping::Mapping* created = manager_->getMapping(device, String("default")))
            created->save(true);
        // Read again so that the mapping just created is among the names; if none could be made,
        // the list stays empty and nothing gets selected below.
        manager_->mappingNames(device, names);
    }
    for (const String& name : names)
    {
        const QString text = toQString(name);
        // Guards against a double row: for a new device, the notice for "default" may already have
        // appended it, and the second reading of the names returns it again.
        const bool listed = std::any_of(entries_.begin(), entries_.end(),
                                        [&](const Entry& e) { return e.mappingName == text; });
        if (!listed)
            entries_.append({false, false, false, text});
    }
    if (!entries_.isEmpty())
        entries_.first().selected = true;
}

MappingListModel::~MappingListModel()
{
    // Unregistering comes first so that no notice can reach the rows while their editors are being
    // deleted. The manager is a borrowed pointer and has to outlive this list.
    if (manager_ != nullptr)
        manager_->removeNotification(this);
    for (Entry& entry : entries_) {
        delete entry.bindings;
        delete entry.layers;
    }
}

void MappingListModel::releaseEditors(Entry& entry)
{
    if (entry.bindings != nullptr)
        entry.bindings->deleteLater();
    if (entry.layers != nullptr)
        entry.layers->deleteLater();
    // Cleared because deletion is only scheduled: a pointer left here could be handed out or
    // deleted a second time.
    entry.bindings = nullptr;
    entry.layers = nullptr;
}

BindInTableModel* MappingListModel::getBindInTableModel(int rowP)
{
    if (!validRow(rowP) || manager_ == nullptr)
        return nullptr;
    Entry& entry = entries_[rowP];
    if (entry.bindings == nullptr) {
        os::mapping::Mapping* mapping = manager_->getMapping(toString(deviceName_), toString(entry.mappingName));
        if (mapping == nullptr)
            return nullptr;
        // Built without a parent, so the row's pointer is what keeps track of it; releaseEditors
        // or the destructor frees it.
        entry.bindings = new BindInTableModel(nullptr, mapping, submapType_, typeIndex_);
    }
    // QML would otherwise take ownership of a parentless object returned from a slot, and its
    // garbage collector could delete it while the row still points to it.
    QQmlEngine::setObjectOwnership(entry.bindings, QQmlEngine::CppOwnership);
    return entry.bindings;
}

ControlLayerModel* MappingListModel::getControlLayerModel(int rowP)
{
    if (!validRow(rowP) || manager_ == nullptr)
        return nullptr;
    Entry& entry = entries_[rowP];
    if (entry.layers == nullptr) {
        os::mapping::DeviceDefinition* definition =
            manager_->getDeviceDefinition(toString(deviceName_), toString(entry.mappingName));
        if (definition == nullptr)
            return nullptr;
        entry.layers = new ControlLayerModel(nullptr, definition, callback_);
        // Signal-to-signal connections: whoever listens to this list hears every row's layer
        // editor without knowing when one is created.
        connect(entry.layers, &ControlLayerModel::controlChanged, this, &MappingListModel::controlChanged);
        connect(entry.layers, &ControlLayerModel::controlRemoved, this, &MappingListModel::controlRemoved);
        connect(entry.layers, &ControlLayerModel::sendLight, this, &MappingListModel::sendLight);
    }
    QQmlEngine::setObjectOwnership(entry.layers, QQmlEngine::CppOwnership);
    return entry.layers;
}

QString MappingListModel::selectedMappingName() const
{
    for (const Entry& e : entries_)
        if (e.selected)
            return e.mappingName;
    return {};
}

QStringList MappingListModel::mappingNames() const
{
    QStringList out;
    for (const Entry& e : entries_)
        out.append(e.mappingName);
    return out;
}

int MappingListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant MappingListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !validRow(index.row()))
        return {};
    const Entry& e = entries_.at(index.row());
    switch (role)
    {
    case 33:
        return e.mappingName;
    case 34:
        return e.selected;
    case 35:
        return e.expanded;
    case 36:
        return e.locked;
    default:
        // The item views' own roles (size hints, fonts) keep their empty answer.
        return role <= 32 ? QVariant() : QVariant(false);
    }
}

bool MappingListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || !validRow(index.row()))
        return false;
    const int row = index.row();
    const bool on = value.toBool();
    // A full reset rather than a single-row change, because setting one flag can clear it on other
    // rows too. With A selected, writing true to role 34 of B leaves only B selected; writing
    // false to B then leaves no row selected. Roles that store nothing also pass through the reset
    // and return true.
    beginResetModel();
    switch (role)
    {
    case 33:
        debugMessage("", "Naming mappings is not yet supported");
        break;
    case 34:
        if (on)
            for (Entry& e : entries_)
                e.selected = false;
        entries_[row].selected = on;
        break;
    case 35:
        if (on)
            for (Entry& e : entries_)
                e.expanded = false;
        entries_[row].expanded = on;
        break;
    case 36:
        entries_[row].locked = on;
        break;
    default:
        break;
    }
    endResetModel();
    emit dataChanged(this->index(row, 0), this->index(row, 0));
    return true;
}

QHash<int, QByteArray> MappingListModel::roleNames() const
{
    return {{33, "name"}, {34, "selected"}, {35, "expanded"}, {36, "locked"}};
}

bool MappingListModel::mine(const String& device) const
{
    // Both sides are reduced to their base name, so the port prefix matters neither in the list's
    // own name nor in the notice's.
    return manager_ != nullptr && os::mapping::filenames::deviceBaseName(toString(deviceName_)) ==
                                      os::mapping::filenames::deviceBaseName(device);
}

void MappingListModel::mappingAdded(const String& device, const String& name)
{
    if (!mine(device))
        return;
    beginResetModel();
    // The new row goes last and unselected, so the current selection and the positions of existing
    // rows stay as they are.
    entries_.append({false, false, false, toQString(name)});
    endResetModel();
}

// Rows stand for mappings alone; a definition is fetched when a row's layer editor is first
// requested.
void MappingListModel::deviceDefinitionAdded(const String&, const String&) {}

void MappingListModel::mappingRemoved(const String& device, const String& name)
{
    if (!mine(device))
        return;
    const QString text = toQString(name);
    beginResetModel();
    for (qsizetype i = 0; i < entries_.size(); ++i)
        if (entries_[i].mappingName == text)
        {
            // Must precede removeAt, which discards the entry holding the only pointers to these
            // editors. If the removed row was selected, no other takes its place and
            // selectedMappingName() returns an empty string.
            releaseEditors(entries_[i]);
            entries_.removeAt(i);
            break;
        }
    endResetModel();
}

void MappingListModel::setSelected(int rowP, bool selectedP)
{
    // For a row outside the list, index() yields an invalid index and setData refuses it, so these
    // setters need no range check of their own.
    setData(index(rowP, 0), selectedP, 34);
}

void MappingListModel::setExpanded(int rowP, bool expandedP)
{
    setData(index(rowP, 0), expandedP, 35);
}

void MappingListModel::setLocked(int rowP, bool lockedP)
{
    setData(index(rowP, 0), lockedP, 36);
}

void MappingListModel::toggleLocked(int rowP)
{
    // Checked here because the current flag is read before setData gets to validate the row.
    if (validRow(rowP))
        setLocked(rowP, !entries_.at(rowP).locked);
}

bool MappingListModel::acceptableName(const QString& name)
{
    // Trimming only serves the test for blank names; the length counts the untrimmed text. Three
    // spaces are refused, 100 characters pass and 101 do not.
    return !name.trimmed().isEmpty() && name.size() <= kMaxNameLength;
}

void MappingListModel::add(const QString& name)
{
    if (manager_ == nullptr || !acceptableName(name))
        return;
    if (os::mapping::Mapping* mapping = manager_->getMapping(toString(deviceName_), toString(name)))
        mapping->save(true);
}

void MappingListModel::duplicate(int rowP, const QString& duplicateName)
{
    if (manager_ == nullptr || !validRow(rowP) || !acceptableName(duplicateName))
        return;
    const String device = toString(deviceName_);
    // Copied out before the manager is called, since its notice can append to entries_ during the
    // call.
    const String source = toString(entries_.at(rowP).mappingName);
    const String target = toString(duplicateName);
    if (os::mapping::Mapping* mapping = manager_->getMapping(device, target, nullptr, source))
        mapping->save(true);
    // Handled separately from the mapping: if one of the two cannot be obtained, the other is
    // still saved.
    if (os::mapping::DeviceDefinition* definition = manager_->getDeviceDefinition(device, target, nullptr, source))
        definition->save(true);
}

void MappingListModel::remove(int rowP)
{
    if (manager_ == nullptr || !validRow(rowP))
        return;
    // The row disappears through mappingRemoved, not here. The name is passed as a converted copy,
    // so it stays valid even when the row goes during the call.
    manager_->removeMapping(toString(deviceName_), toString(entries_.at(rowP).mappingName));
}
