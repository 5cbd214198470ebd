#pragma once

#include "engine/ConnectionItem.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

class ConnectionManager;

// The sound-device outputs a gear can play to. Rows are the output devices (the connection manager's items with
// type flag 16, copied once at construction: a device plugged in later shows in the next model made), columns are
// the gear's outputs ("Master" at first; the mixer adds more). Each cell holds whether that device plays that output
// and on which left and right device channels; a new cell is {left 0, right 1, not selected}.
//
// Roles: 33 "icon" (the theme's generic controller icon), 34 "name", 35 "selected", 36 "selectedleftchannel",
// 37 "selectedrightchannel", 38 "channelcount" (the channels the device can play), 39 "asioconfig" (always false).
// A cell outside the table, and any other role of the model's own range, reads as false; the toolkit's standard
// roles (below 33) read as no value.
//
// The model only records choices: the gear's options listen to the change signals and make the connections.
// GUI thread only; every mutator checks its thread.
class OutputExternalListModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    enum OutputExternalRoles
    {
        IconRole = 33,
        NameRole = 34,
        SelectedRole = 35,
        SelectedLeftChannelRole = 36,
        SelectedRightChannelRole = 37,
        ChannelCountRole = 38,
        DriverConfigRole = 39,
    };

    // Lists the devices of `connections` (the process-wide connection manager when null).
    explicit OutputExternalListModel(QObject* parent = nullptr, ConnectionManager* connections = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // Outside the table: false. Role 35 stores the flag and emits selectedOutputChanged, also when the flag is
    // unchanged; the views hear of the whole column. Roles 36 and 37 take a channel the row's device has
    // (channelFits; anything else is refused) and emit leftChannelChanged or rightChannelChanged when it differs; the
    // views hear of the cell. Any other role changes nothing and tells the views that the whole table may have
    // changed. True unless refused.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    // The device entry of a row (its node is what the gear's options connect to); null outside the rows.
    [[nodiscard]] const ConnectionItem* device(int row) const;
    // Whether the device of `row` has `channel` (numbered from 0): below its channel count, or, for a device that did
    // not tell its count (a driver that never loaded), below kUnknownDeviceChannels. False outside the rows.
    [[nodiscard]] bool channelFits(int row, int channel) const;

    // The channels a route may name on a device whose count is not known.
    static constexpr int kUnknownDeviceChannels = 32;

  signals:
    // (row, column, new value)
    void selectedOutputChanged(int row, int column, bool selected);
    void leftChannelChanged(int row, int column, int channel);
    void rightChannelChanged(int row, int column, int channel);

  public slots:
    void setSelectedOutput(int row, int column, bool selected);
    void setLeftChannel(int row, int column, int channel);
    void setRightChannel(int row, int column, int channel);
    // A JACK server has no control panel to open: this only tells the views to read the table again.
    void openConfigPanel(int row, int column);
    // Deselects every selected cell of the column except the one in `row`, each with selectedOutputChanged(.., false).
    void deselectAllBut(int row, int column);
    int outputCount() const;
    // Column i takes names[i]; names beyond the columns append new columns of default cells. Columns beyond the
    // list keep their names.
    void setOutputNames(const QStringList& names);
    QStringList getOutputNames() const;
    // The name of the first device selected in column 0; empty when none is.
    QString getSelectedOutputName() const;
    // Selects the first device of exactly that name in column 0 and returns true; false when no device has it.
    // "{ANY}" first selects the first device (and then returns false: no device has that name).
    bool setSelectedOutputByName(const QString& name);
    bool isOutputSelected(int row, int column) const;
    int getChannelCount(int row, int column) const;
    int getSelectedLeftChannel(int row, int column) const;
    int getSelectedRightChannel(int row, int column) const;
    // The channel count of the first device of exactly that name; 0 when no device has it or its count is not known.
    int channelCountOf(const QString& name) const;

  private:
    struct Cell
    {
        int leftChannel = 0;
        int rightChannel = 1;
        bool selected = false;
    };
    struct Output
    {
        QString name;
        std::vector<Cell> cells; // one per device
    };

    [[nodiscard]] bool inTable(int row, int column) const;
    void appendOutput(const QString& name);

    std::vector<ConnectionItem> devices_;
    std::vector<Output> outputs_;
};
