#pragma once

#include "engine/output/SoundDeviceIf.h"

#include <QAbstractTableModel>

#include <vector>

class BufferSizeParameters;
class SoundDeviceManager;

// The sound devices as the application options show them: one row per device of the SoundDeviceManager, in its
// order (low-latency devices first), with its sample rate, sample format and buffer size and the choices for each.
// The values are read from the device at every read; the devices' supported formats once, at construction.
//
// Roles: 33 "value" and 34 "valuelist". Columns (OutputDeviceColumn): 0 the device name, 1 the sample rate as
// "<rate> Hz", 2 the sample format name ("PCM_S16", ...), 3 the buffer size in frames, 4 a flag that is always true.
// The model has 4 columns; column 4 is reached only through the invokable data(row, column, role). Value lists:
// column 1 the distinct rate texts of the supported formats, 2 their distinct format names, 3 the device's
// BufferSizeParameters (owned by the model, one per row, brought up to date at each read), 4 [true, false].
//
// GUI thread only; every mutator checks its thread. The devices belong to the manager and outlive the model.
class OutputDeviceSettingsTableModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    enum OutputDeviceSettingsTableRoles
    {
        ValueRole = 33,
        ValueListRole = 34,
    };
    enum OutputDeviceColumn
    {
        NameColumn = 0,
        SampleRateColumn = 1,
        SampleFormatColumn = 2,
        BufferSizeColumn = 3,
        EnabledColumn = 4,
    };
    Q_ENUM(OutputDeviceColumn)

    // Lists the devices of `devices` (the process-wide manager when null).
    explicit OutputDeviceSettingsTableModel(QObject* parent = nullptr, SoundDeviceManager* devices = nullptr);
    ~OutputDeviceSettingsTableModel() override;

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // A negative row or column writes "Index not valid! Index: ..." and a row beyond the devices "Index out of
    // bounds!" to the debug output; both give no value, as do other columns and roles.
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    // Role 33 only (anything else, or a row outside the devices: false). Column 1 takes a rate text ("48000 Hz" or
    // "48000"), column 2 a format name, column 3 a size inside the device's range; a rate that is not a positive
    // number or a size outside the range is refused (false, device untouched). Columns 0 and 4 change nothing. A
    // column beyond 4 tells the views to read the whole table again. True unless refused.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE bool setData(int row, int column, const QVariant& value, int role = ValueRole);
    Q_INVOKABLE QVariant data(int row, int column, int role) const;
    // Write "Remove not implemented" and "Add not implemented" to the debug output; nothing else.
    Q_INVOKABLE void remove(int row);
    Q_INVOKABLE void add();

  private:
    struct Device
    {
        engine::output::SoundDeviceIf* device = nullptr;
        std::vector<engine::output::SupportedFormat> formats;
        BufferSizeParameters* bufferSizes = nullptr; // child of the model
    };

    // The cell (row, column) without checking the column against the column count.
    [[nodiscard]] QModelIndex cell(int row, int column) const;
    [[nodiscard]] QVariant valueList(const Device& device, int column) const;

    std::vector<Device> devices_;
};
