#pragma once

#include "controllers/devices/HidManager.h"
#include "controllers/mapping/Control.h"
#include "controllers/mapping/MapperCallbacks.h"
#include "controllers/mapping/MidiMessage.h"
#include "mappingeditor/ControlLayerModelCallbackIf.h"
#include "mappingui/DeviceListModelIf.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

class MappingListModel;

namespace os::mapping
{
class Mapper;
class MappingManager;
} // namespace os::mapping

// The controllers a gear can be driven by, as QML shows them (import "IXO" 1.0, type "DeviceListModel"): a row per
// known controller, from the device definitions stored for it and from the device manager's list, each with its
// mappings (a MappingListModel). A selected row whose controller is connected has a Mapper that joins the device to
// the gear: its actions and activity go to the action callback (the gear's options) on the device's thread, and the
// gear's lights and learn commands reach it through the operations below.
//
// Roles: 33 "icon", 34 "name", 35 "selected", 36 "expanded", 37 "connected", 38 "disabled".
//
// A controller chosen for the gear while it is not plugged in (a saved choice restored at start, or a selected
// controller pulled out) keeps a selected row without a device: the choice is saved as it was, and the controller
// drives the gear again as soon as it is plugged in. Rows of controllers that nobody chose go when they are pulled.
//
// Threads: rows change on the GUI thread only. A device added by the manager (on its thread) is queued to the GUI
// thread; a removal arrives there. Attaching and detaching mappers, and starting and stopping devices, run on the GUI
// thread and never under a lock that an action's path takes. The light, toggle, learn and binding operations may run
// on any thread: they work on a snapshot of the mappers, which stay alive while a call uses them.
class DeviceListModel : public DeviceListModelIf,
                        public os::hid::HidNotification,
                        public os::mapping::ActionCallbackIf,
                        public ControlLayerModelCallbackIf
{
    Q_OBJECT
    Q_PROPERTY(ViewMode viewMode READ getViewMode WRITE setViewMode NOTIFY viewModeChanged)

  public:
    enum Roles
    {
        IconRole = 33,
        NameRole = 34,
        SelectedRole = 35,
        ExpandedRole = 36,
        ConnectedRole = 37,
        DisabledRole = 38,
    };
    // Which devices the controller window lists; stored and announced, it filters no rows.
    enum ViewMode
    {
        ModeConnected = 0,
        ModeOther = 1,
    };
    Q_ENUM(ViewMode)

    // QML's list: empty, and it stays so.
    explicit DeviceListModel(QObject* parent = nullptr);
    // The controllers of a gear (section 0 and no callbacks: the first-run setup's list). The callbacks are borrowed;
    // null managers are the process-wide ones.
    DeviceListModel(QObject* parent, MidilearnStateCallbackIf* learnStateCallback,
                    os::mapping::ActionCallbackIf* actionCallback,
                    os::mapping::LearningStatusCallbackIf* learningStatusCallback, int section, int typeIndex,
                    os::hid::HidManagerIf* devices = nullptr, os::mapping::MappingManager* mappings = nullptr);
    ~DeviceListModel() override;
    DeviceListModel(const DeviceListModel&) = delete;
    DeviceListModel& operator=(const DeviceListModel&) = delete;

    // The maker the gear options use by default.
    static DeviceListModelIf* make(MidilearnStateCallbackIf* learnStateCallback,
                                   os::mapping::ActionCallbackIf* actionCallback,
                                   os::mapping::LearningStatusCallbackIf* learningStatusCallback, int section,
                                   int typeIndex);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // "selected", "expanded" and "disabled" are writable on a row that maps to an entry; anything else returns false.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void restoreSelection(const QList<int>& indices, const QStringList& names) override;
    void collectSelection(QList<int>& indices, QStringList& names, QList<bool>& selected) const override;
    void listMappedDevices(QList<int>& indices, QStringList& names) const override;
    [[nodiscard]] bool isDeviceEnabled(const QString& name) const override;
    [[nodiscard]] QStringList rowNames() const override;

    void sendActionLight(int action, int value) override;
    void setToggleState(int action, int section, int typeIndex, bool on) override;
    void visitActionMessages(int action, int value, int section, int typeIndex) override;
    void notifyMappers() override;
    void addActionState(int action) override;
    void removeActionState(int action, int section, int typeIndex) override;
    void removeActionStates(int action) override;
    void removeAllActionStates() override;
    void removeActionBindings(int action, int section, int typeIndex) override;
    void refreshMidiLearnStates() override;

    // The Controls bound to the action on every mapper, appended in entry order.
    void controlsForAction(int action, int section, int typeIndex, std::vector<os::mapping::Control>& out);
    // The identifying message of the first Control bound to the action; every field -1 when none.
    [[nodiscard]] os::mapping::MidiLayeredActionMessage messageForAction(int action, int section, int typeIndex);
    // Sends the message through every mapper of the device of that name.
    void sendMessageToDevice(const QString& deviceName, const os::mapping::MidiLayeredMessage& message) override;
    // The Controls bound to the named action in this model's section and type index, for the assignments popup.
    [[nodiscard]] QList<os::mapping::Control> assignmentsForAction(const QString& actionName) override;

    // os::hid::HidNotification.
    void devicesChanged() override {}
    void deviceAdded(os::hid::HidDeviceIf* device) override;
    void deviceRemoved(os::hid::HidDeviceIf* device) override;

    // os::mapping::ActionCallbackIf: passed on to the action callback, on the device's thread.
    void handleAction(os::mapping::Control control) override;
    void midiActivity(os::mapping::MidiLayeredActionMessage message) override;

    // ControlLayerModelCallbackIf.
    bool connectDevice(const QString& deviceName, bool& alreadyConnected) override;
    void disconnectDevice(const QString& deviceName) override;
    [[nodiscard]] os::mapping::Mapper* mapperForDevice(const QString& deviceName) override;

    // The mapper of an entry (tests and diagnostics); null when it has none.
    [[nodiscard]] os::mapping::Mapper* mapperAt(int entry) const;
    [[nodiscard]] int entryCount() const { return static_cast<int>(entries_.size()); }

  public slots:
    void setControl(os::mapping::Control control) override;
    void clearControl(os::mapping::Control control) override;
    void setSelected(int row, bool selected);
    void setExpanded(int row, bool expanded);
    void setAllDeviceMappingsVisible(bool visible);
    [[nodiscard]] bool getAllDeviceMappingsVisible() const { return allVisible_; }
    // The row's mapping list (owned by the model); null when no entry is behind the row.
    [[nodiscard]] QObject* mappings(int row);
    // Gives the entry (by position, not row) a new mapper over that mapping; nothing without a device.
    void setSelectedMapping(int row, const QString& mappingName);
    [[nodiscard]] ViewMode getViewMode() const { return viewMode_; }
    // Stores the mode and always announces it.
    void setViewMode(ViewMode mode);
    // "{ANY}" selects every connected row (and matches no name). True when a row of that name was selected.
    bool setSelectedDeviceByName(const QString& name);
    [[nodiscard]] QString getSelectedDeviceName() const;
    void onSendLight(os::mapping::MidiLayeredMessage message, QString deviceName);

  signals:
    void viewModeChanged();

  private:
    using MapperPtr = std::shared_ptr<os::mapping::Mapper>;
    struct Entry
    {
        MappingListModel* mappings = nullptr; // owned
        os::hid::HidDeviceIf* device = nullptr;
        MapperPtr mapper;
        bool selected = false;
        bool expanded = false;
        bool connected = false;
        bool disabled = false;
    };

    [[nodiscard]] int entryForRow(int row) const;
    [[nodiscard]] QString entryName(int entry) const;
    MappingListModel* makeMappings(const QString& deviceName, bool withLights);
    int addDevice(os::hid::HidDeviceIf* device);
    void addQueued(os::hid::HidDeviceIf* device);
    void attach(Entry& entry, const QString& mappingName);
    void detach(Entry& entry);
    void setEntrySelected(int entry, bool selected);
    // The entry that keeps the choice of a controller that is not plugged in (saved at `at`), made when none has it.
    int awaitedEntry(int at, const QString& name);
    void publishMappers();
    [[nodiscard]] std::vector<MapperPtr> mappers() const;
    void refreshLearnState(const os::mapping::Control& control);

    MidilearnStateCallbackIf* learnState_ = nullptr;
    os::mapping::ActionCallbackIf* actionCallback_ = nullptr;
    os::mapping::LearningStatusCallbackIf* learningStatus_ = nullptr;
    int section_ = 0;
    int typeIndex_ = 0;
    bool allVisible_ = true;
    ViewMode viewMode_ = ModeConnected;
    os::hid::HidManagerIf* devices_ = nullptr; // null for QML's list
    os::mapping::MappingManager* mappingManager_ = nullptr;
    QList<Entry> entries_; // GUI thread

    mutable std::mutex mappersLock_; // the snapshot of the mappers, for any thread
    std::vector<MapperPtr> active_;
    std::mutex pendingLock_; // devices added by the manager, not yet in a row
    std::set<os::hid::HidDeviceIf*> pending_;
};
