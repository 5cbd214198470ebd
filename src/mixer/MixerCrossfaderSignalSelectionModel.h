#pragma once

#include "workspace/Gear.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QObject>
#include <QVariant>

// The channels the crossfader panel offers for selection: a list of gears, each with a selected flag. The panel
// fills it (addRow) and toggles the flags (setSelected).
//
// Rows show the gear's name, the colour of its window (transparent black without a window), the selected flag
// (false until set) and the gear's icon. The gears are borrowed: a gear that is destroyed leaves the list.
//
// Every change resets the model. Out-of-range rows are reported with a debug message and otherwise ignored.
//
// GUI thread only.
class MixerCrossfaderSignalSelectionModel : public QAbstractListModel
{
    Q_OBJECT

  public:
    enum CrossfaderChannelSelectionRoles
    {
        RoleName = 33,
        RoleColor,
        RoleSelected,
        RoleIcon,
    };
    Q_ENUM(CrossfaderChannelSelectionRoles)

    explicit MixerCrossfaderSignalSelectionModel(QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // Role 35 sets the row's selected flag; every other role changes nothing but still resets and reports the row.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] QList<Gear*> gears() const { return gears_; }

  public slots:
    // Logs the call, then as the override at the row's index (role 2, the edit role, without a role).
    bool setData(int rowP, const QVariant& valueP, int roleP);
    bool setData(int rowP, const QVariant& valueP);
    bool setSelected(int rowP, bool selected);
    void remove(int rowP);
    QVariant data(int rowP, int roleP) const;
    // Appends the gear, not selected; a null gear is ignored.
    void addRow(Gear* gear);

  private:
    void removeDestroyedGear(Gear* gear);

    QList<Gear*> gears_;
    QHash<Gear*, bool> selected_;
};
