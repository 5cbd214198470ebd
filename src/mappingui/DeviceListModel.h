#pragma once

#include "mappingui/DeviceListModelIf.h"

#include <QHash>
#include <QObject>

// The list of the controllers a gear can be driven by, as QML shows it (import "IXO" 1.0, type "DeviceListModel").
// This version knows no controller: it has no rows, selects nothing and every operation finds no device. Its roles,
// view mode and slots are those the controller window binds to.
//
// Roles: 33 "icon", 34 "name", 35 "selected", 36 "expanded", 37 "connected", 38 "disabled".
//
// GUI thread, except the light, toggle, learn and binding operations, which touch nothing.
class DeviceListModel : public DeviceListModelIf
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

    // Without callbacks and with section 0 it is the plain list of the first-run setup and of QML. The callbacks are
    // borrowed.
    explicit DeviceListModel(QObject* parent = nullptr, MidilearnStateCallbackIf* learnStateCallback = nullptr,
                             os::mapping::ActionCallbackIf* actionCallback = nullptr,
                             os::mapping::LearningStatusCallbackIf* learningStatusCallback = nullptr, int section = 0,
                             int typeIndex = 0);

    // The maker the gear options use by default.
    static DeviceListModelIf* make(MidilearnStateCallbackIf* learnStateCallback,
                                   os::mapping::ActionCallbackIf* actionCallback,
                                   os::mapping::LearningStatusCallbackIf* learningStatusCallback, int section,
                                   int typeIndex);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // "selected", "expanded" and "disabled" are writable on an existing row; anything else returns false.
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
    void removeActionBindings(int action, int section, int typeIndex) override;
    void refreshMidiLearnStates() override;

  public slots:
    void setSelected(int row, bool selected);
    void setExpanded(int row, bool expanded);
    [[nodiscard]] ViewMode getViewMode() const { return viewMode_; }
    // Stores the mode and always announces it.
    void setViewMode(ViewMode mode);

  signals:
    void viewModeChanged();

  private:
    ViewMode viewMode_ = ModeConnected;
};
