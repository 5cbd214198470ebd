#pragma once

#include "engine/ConnectionItem.h"
#include "engine/ConnectionListener.h"

#include <QAbstractTableModel>

#include <mutex>
#include <vector>

class ConnectionManager;
class SourceGearRegistry;

namespace engine
{
class DataReadAbs;
} // namespace engine

// The internal outputs a gear can feed: the connection manager's items with type flag 8 (the engine nodes of the
// mixer and the effects units, which take other gears' audio) except the gear's own node. Rows are those items,
// columns are the gear's outputs; each column selects at most one row.
//
// Roles: 33 "icon" (the theme's generic controller icon), 34 "name", 35 "selected", 36 "uid" (the uuid of the gear
// that owns the item's node, 0 without gear). A cell outside the table, and any other role of the model's own range,
// reads as 0; the toolkit's standard roles (below 33) read as no value.
//
// The rows follow the audio graph. The model listens to the connection manager (mask 12); the manager calls it on
// whatever thread changed the graph, under its lock, and the listener only posts one refresh to the GUI thread (any
// further changes before that refresh runs ride on it). The refresh lists the internal outputs again and compares
// them with the rows, by node: after an unregistration each vanished row (a node unregistered meanwhile counts as
// vanished even when it was registered again) is announced with aboutToRemoveOutput(row)
// while all rows are still there (rows counted before any removal, in row order), then removed with its flags, so
// later rows move up; after a registration each new node is appended with a false flag in every column and
// announced with addedNewOutput(row). A model made without a node starts empty and lists every internal output at
// the first registration after it.
//
// GUI thread only (itemsChanged excepted); every mutator checks its thread.
class OutputInternalListModel : public QAbstractTableModel, public engine::ConnectionListener
{
    Q_OBJECT

  public:
    // Lists the internal outputs of `connections` (the process-wide connection manager when null) without
    // `excludedNode` when that is set, and starts listening. Gears are looked up in `gears` (the process-wide
    // registry when null). Both outlive the model.
    explicit OutputInternalListModel(QObject* parent = nullptr, engine::DataReadAbs* excludedNode = nullptr,
                                     ConnectionManager* connections = nullptr, SourceGearRegistry* gears = nullptr);
    // Stops listening (waits for a listener call running on another thread to finish).
    ~OutputInternalListModel() override;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // Outside the table: false. Role 35: a flag that becomes true first clears every other selected row of the
    // column, each with selectedOutputChanged(that row, column, false), then selectedOutputChanged(row, column,
    // flag); an unchanged flag emits nothing. The views hear of the whole table (role 35) or of the cell. True.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The entry of a row (its node is what the gear's options connect to); null outside the rows.
    [[nodiscard]] const ConnectionItem* item(int row) const;
    // The number of columns becomes `columns` (0 or more): surplus columns go from the end, new ones start with no
    // row selected.
    void setRowCount(int columns);

    // engine::ConnectionListener: any thread, under the manager's lock. Events 0 and 1 post a refresh; others are
    // ignored.
    void itemsChanged(const std::vector<ConnectionItem>& plainItems, const std::vector<ConnectionItem>& seekableItems,
                      int event) override;
    int typeMask() override { return kInternalOutput | kUserEffect; }

  signals:
    void selectedOutputChanged(int row, int column, bool selected);
    // The row is about to go; it is still in the model.
    void aboutToRemoveOutput(int row);
    // The row was appended.
    void addedNewOutput(int row);

  public slots:
    void setSelectedOutput(int row, int column, bool selected);
    // Nothing: a column is cleared by selecting another row.
    void deselectAll();
    bool isOutputSelected(int row, int column) const;

  private slots:
    // GUI thread: applies the events posted since the last refresh.
    void refresh();

  private:
    // What the listener saw since the last refresh.
    struct Pending
    {
        bool posted = false; // a refresh is on its way
        bool registered = false;
        bool unregistered = false;
        std::vector<const engine::DataReadAbs*> gone; // nodes unregistered (and maybe registered again since)
    };

    [[nodiscard]] bool inTable(int row, int column) const;
    void removeVanished(const std::vector<ConnectionItem>& listed, const std::vector<const engine::DataReadAbs*>& gone);
    void appendNew(const std::vector<ConnectionItem>& listed);

    ConnectionManager* connections_;
    SourceGearRegistry* gears_;
    engine::DataReadAbs* excludedNode_;
    std::vector<ConnectionItem> items_;
    std::vector<std::vector<bool>> columns_; // one flag per item
    // Short lock between the listener and the refresh; taken inside the manager's lock, and never held while the
    // manager is called.
    std::mutex pendingLock_;
    Pending pending_; // pendingLock_
};
