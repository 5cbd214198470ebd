#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QList>

class Gear;

// The published gears as a flat list model, in menu order: the QML context property "gearModel" (gear menu and gear
// list) and the way the UI finds gears by position. Owns the gears in its list: its destructor first detaches every
// gear from its window and saves its settings, in list order, then deletes them in list order. GearFactory adds and
// removes rows and deletes a gear it removes.
//
// Eight columns; a cell's display role follows its column, the named roles answer the same for every column:
//   33 "icon" (0)  34 "name" (1)  35 "id" = the row (2)  - (3, invalid)  36 "gearWindowVisible" (4)
//   37 "gearType" (5)  38 "typeIndex" (6)  39 "titlebarVisible" (7)
// A gear without a window reads "gearWindowVisible" false and "titlebarVisible" true.
//
// GUI thread only.
class GearModel : public QAbstractItemModel
{
    Q_OBJECT

  public:
    enum Roles
    {
        IconRole = 33,
        NameRole = 34,
        IdRole = 35,
        GearWindowVisibleRole = 36,
        GearTypeRole = 37,
        TypeIndexRole = 38,
        TitlebarVisibleRole = 39,
    };

    explicit GearModel(QObject* parent = nullptr);
    ~GearModel() override;

    [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
    // A flat list: the root has one row per gear and eight columns, a gear's cell has no children.
    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // Read-only: changes nothing and returns false.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    // Enabled and editable for a valid index, nothing otherwise.
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // A copy of the list.
    [[nodiscard]] QList<Gear*> gears() const { return gears_; }
    // The row of the gear, -1 when it is not in the list.
    [[nodiscard]] int indexOf(Gear* gear) const { return static_cast<int>(gears_.indexOf(gear)); }
    // The gear in that row; null outside the list.
    [[nodiscard]] Gear* gearAt(int position) const;
    // Moves the gear to the position when it is in the list and the position lies inside it; announced as a row
    // move.
    void moveGear(Gear* gear, int position);
    // Tells the views that every cell changed (nothing for an empty list).
    void refreshAll();

  public slots:
    // Appends the gear as the last row. A null gear or one already listed is not added.
    void addGear(Gear* gear);
    // Removes the row (the gear is not deleted); a position outside the list removes nothing.
    void removeGear(int position);
    // Toggle the window's visibility or title bar of the gear in that row; nothing for a gear without a window.
    void gearVisibilityChanged(int position);
    void titlebarVisibilityChanged(int position);

  private:
    static constexpr int kColumnCount = 8;

    [[nodiscard]] QVariant valueOf(const Gear* gear, int row, int role) const;

    QList<Gear*> gears_;
};
