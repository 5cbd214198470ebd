#pragma once

#include "controllers/mapping/Control.h"
#include "controllers/mapping/MappingManager.h"
#include "controllers/mapping/MidiMessage.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

class BindInTableModel;
class ControlLayerModel;
class ControlLayerModelCallbackIf;

// The mappings stored for one controller device, as the controller window and the mapping editor list them (QML type
// "MappingListModel"): one row per mapping file of the device, at most one selected and one expanded, any locked.
// Mappings are created, duplicated and removed through the mapping manager; the rows follow the manager's
// notifications, matched by the device's base name (so a "2- Deck Ctrl" list follows the mappings of "Deck Ctrl").
// A device without any mapping gets an empty "default" one, written at once.
//
// Roles: 33 "name", 34 "selected", 35 "expanded", 36 "locked"; other roles of ours read false.
//
// GUI thread (the manager notifies on the thread that changed its mappings: the GUI thread).
class MappingListModel : public QAbstractListModel, public os::mapping::MappingManagerNotificationIf
{
    Q_OBJECT

  public:
    // Longest mapping name `add` and `duplicate` take (it becomes part of a file name).
    static constexpr int kMaxNameLength = 100;

    // For QML: no device, no rows, never notified.
    explicit MappingListModel(QObject* parent = nullptr);
    // The device's mappings over the manager (the process-wide one when null). The callback is borrowed.
    MappingListModel(QObject* parent, ControlLayerModelCallbackIf* callback, const QString& deviceName,
                     int submapType, int typeIndex, os::mapping::MappingManager* manager = nullptr);
    ~MappingListModel() override;
    MappingListModel(const MappingListModel&) = delete;
    MappingListModel& operator=(const MappingListModel&) = delete;

    [[nodiscard]] QString deviceName() const { return deviceName_; }
    // The first selected mapping's name; empty when no row is selected.
    [[nodiscard]] QString selectedMappingName() const;
    [[nodiscard]] QStringList mappingNames() const;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // 34 selects (clearing the others when true), 35 expands (collapsing the others when true), 36 locks; 33 (a new
    // name) is not supported. False for a row outside the list; else true.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    void mappingAdded(const String& device, const String& name) override;
    void deviceDefinitionAdded(const String& device, const String& name) override;
    void mappingRemoved(const String& device, const String& name) override;

  signals:
    // Repeated from the mapping editor's layer models.
    void controlChanged(os::mapping::Control control);
    void controlRemoved(os::mapping::Control control);
    void sendLight(os::mapping::MidiLayeredMessage message, QString deviceName);

  public slots:
    // Gives QML nothing; the program reads selectedMappingName().
    void getSelectedMapping() {}
    void setSelected(int rowP, bool selectedP);
    void setExpanded(int rowP, bool expandedP);
    void setLocked(int rowP, bool lockedP);
    // A new empty mapping of that name, written at once; its row comes with the manager's notice. An empty or
    // over-long name, or one already listed, adds nothing (an existing mapping is written again).
    void add(const QString& name);
    // A copy of the row's mapping and device definition under a new name, both written. Refused like add.
    void duplicate(int rowP, const QString& duplicateName);
    void toggleLocked(int rowP);
    // Removes the row's mapping and definition with their files; a row outside the list is ignored.
    void remove(int rowP);
    // The mapping editor's models of the row, made on first request and kept with the row (owned by this model);
    // null for a row outside the list or without a manager.
    BindInTableModel* getBindInTableModel(int rowP);
    ControlLayerModel* getControlLayerModel(int rowP);

  private:
    struct Entry
    {
        bool selected = false;
        bool expanded = false;
        bool locked = false;
        QString mappingName;
        BindInTableModel* bindings = nullptr;
        ControlLayerModel* layers = nullptr;
    };
    // The row's editor models go with it; QML may still hold them until its delegates go.
    static void releaseEditors(Entry& entry);

    [[nodiscard]] bool mine(const String& device) const;
    [[nodiscard]] bool validRow(int row) const { return row >= 0 && row < entries_.size(); }
    [[nodiscard]] static bool acceptableName(const QString& name);

    QString deviceName_;
    int submapType_ = 0;
    int typeIndex_ = 0;
    QList<Entry> entries_;
    ControlLayerModelCallbackIf* callback_ = nullptr;
    os::mapping::MappingManager* manager_ = nullptr; // null for QML's empty list
};
