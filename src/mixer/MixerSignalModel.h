#pragma once

#include "engine/DataReadAbs.h"
#include "workspace/Gear.h"
#include "workspace/KavelWindow.h"
#include "workspace/Layout.h"

#include <QAbstractListModel>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

// The channels of a mixing node for QML: a row per connected source, holding the source's engine node and the gear
// that owns it, in the mixer's strip order (the effects units list their signals with it too). A row shows the name
// the gear factory gave the gear, the colour of the gear's window and the gear's icon.
//
// Both pointers of a row are borrowed. A gear that is destroyed takes its rows with it. A row answers nothing while
// its gear has no window or its window is not one of the window manager's windows, and no row answers while the
// window manager switches layouts; the end of the switch refreshes the views once.
//
// Every change of the rows resets the model and is followed by dataChanged and signalCountChanged. Out-of-range
// rows are reported with a debug message and otherwise ignored.
//
// GUI thread only; the mixer's connection hooks call appendGear, insertGear and remove by client on the thread that
// changes the routing, which is the GUI thread.
class MixerSignalModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int signalCount READ getSignalCount NOTIFY signalCountChanged)

  public:
    enum MixerSignalModelRoles
    {
        RoleName = 33,
        RoleColor,
        RoleSelected, // no name and no data
        RoleIcon,
        RoleNumber, // the gear's number among its type (its window title's number)
    };
    Q_ENUM(MixerSignalModelRoles)

    // Follows the layout switches of the window manager given to setDefaultWindowManager (none: rows are checked
    // against their own window's manager and switches are not seen).
    explicit MixerSignalModel(QObject* parent = nullptr);
    MixerSignalModel(WindowManager* windowManager, QObject* parent);
    ~MixerSignalModel() override;
    MixerSignalModel(const MixerSignalModel&) = delete;
    MixerSignalModel& operator=(const MixerSignalModel&) = delete;

    // The window manager of the models made without one; the start routine sets it once the manager exists.
    static void setDefaultWindowManager(WindowManager* windowManager);
    [[nodiscard]] static WindowManager* defaultWindowManager();

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // Read-only through the item-model interface.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The first row whose gear has that uuid, or -1; whether there is one.
    [[nodiscard]] int indexOfUuid(const QString& uuid) const;
    [[nodiscard]] bool containsUuid(const QString& uuid) const { return indexOfUuid(uuid) >= 0; }
    [[nodiscard]] bool isLayoutSwitching() const { return layoutSwitching_; }

  signals:
    void signalCountChanged();

  public slots:
    // Do nothing.
    void setData(int rowP, const QVariant& valueP, int roleP);
    void setData(int rowP, const QVariant& valueP);
    // Removes the first row with that client; a client without a row is ignored.
    void remove(engine::DataReadAbs* client);
    void remove(int rowP);
    QVariant data(int rowP, int roleP) const;
    // A null client or gear is ignored.
    void appendGear(engine::DataReadAbs* client, Gear* gear);
    // At the position; past the end it appends, before the start it goes first.
    void insertGear(engine::DataReadAbs* client, Gear* gear, int position);
    // Resets the views (not during a layout switch).
    void refresh();
    int getSignalCount() const { return static_cast<int>(rows_.size()); }
    // The client of the first row whose gear has exactly that uuid, or null.
    engine::DataReadAbs* getDataReadAbsForUuid(const QString& uuid) const;
    // The first row with that client, or -1.
    int getDataReadAbsPosition(engine::DataReadAbs* signal) const;
    // Moves the first row of the gear to the position (0 to rows - 1; anything else changes nothing).
    void setGearPosition(Gear* gear, int position);
    // The same by uuid; a position outside the rows is reported and changes nothing.
    void setGearPosition(const QString& uuid, int position);
    // The gear uuids of all rows, in row order.
    QStringList getSignalOrder() const;
    // The uuid of the row's gear; outside the rows an empty text (reported).
    QString getUuid(int position) const;
    void layoutSwitchStarted(Layout* newLayout);
    void layoutSwitchFinished();
    // Takes out every row of the gear.
    void removeDestroyedGear(Gear* gear);

  private:
    struct Row
    {
        engine::DataReadAbs* client = nullptr;
        Gear* gear = nullptr;
        // The window whose colour changes refresh the views, and that connection.
        QPointer<KavelWindow> window;
        QMetaObject::Connection colorConnection;
    };

    void connectWindowManager();
    void addRow(engine::DataReadAbs* client, Gear* gear, qsizetype position);
    // Ends a change of the rows: dataChanged over the rows given, then signalCountChanged.
    void announceRows(int first, int last);
    void moveRow(qsizetype from, int position);
    [[nodiscard]] int rowOfGear(const Gear* gear) const;
    [[nodiscard]] bool isShown(const Row& row) const;

    QPointer<WindowManager> windowManager_;
    QList<Row> rows_;
    bool layoutSwitching_ = false;
};
