/*
 * Shows the sound devices as a table for QML, one row per device, with the current setting of a
 * cell under one role and the choices for it under another. The device list and the supported
 * formats are read once, in the constructor; current values are asked from the device on each
 * read. setData() passes a change straight to the device and then signals the cell. The overloads
 * that take a row and a column turn them into an index with cell() and share the same code.
 */
#include "workspace/OutputDeviceSettingsTableModel.h"

#include "common/TextHelpers.h"
#include "engine/SampleFormat.h"
#include "engine/output/SoundDeviceManager.h"
#include "workspace/BufferSizeParameters.h"
#include "workspace/GuiThreadCheck.h"

#include <QDebug>
#include <QQmlEngine>

namespace
{
constexpr int kColumnCount = 4;
// Used both to write a rate and to strip the unit in setData(), so the two always agree.
const QString kHertz = QStringLiteral(" Hz");

QString rateText(int rate)
{
    return QString::number(rate) + kHertz;
}

// A device can support one rate in several formats, so the same text comes up repeatedly. The
// first occurrence decides the order.
void appendDistinct(QVariantList& list, const QString& text)
{
    if (!list.contains(text))
        list.append(text);
}
} // namespace

OutputDeviceSettingsTableModel::OutputDeviceSettingsTableModel(QObject* parent, SoundDeviceManager* devices)
    : QAbstractTableModel(parent)
{
    std::vector<engine::output::SoundDeviceIf*> listed;
    (devices != nullptr ? devices : SoundDeviceManager::instance())->getDevices(listed);
    for (engine::output::SoundDeviceIf* device : listed) {
        // Created once per device and owned by this model, so QML gets the same object on each
        // read of the range.
        auto* bufferSizes =
            new BufferSizeParameters(device->minBufferSize(), device->maxBufferSize(), device->granularity(), this);
        // QML must not collect it when a script drops the last reference: the model deletes it.
        QQmlEngine::setObjectOwnership(bufferSizes, QQmlEngine::CppOwnership);
        devices_.push_back({device, device->supportedFormats(), bufferSizes});
    }
}

OutputDeviceSettingsTableModel::~OutputDeviceSettingsTableModel() = default;

int OutputDeviceSettingsTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(devices_.size());
}

int OutputDeviceSettingsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QModelIndex OutputDeviceSettingsTableModel::cell(int row, int column) const
{
    // Made with createIndex(), since index() refuses cells outside the row and column counts.
    // Negative numbers give an invalid index; a row past the end is caught by data() and
    // setData().
    return row >= 0 && column >= 0 ? createIndex(row, column) : QModelIndex();
}

QVariant OutputDeviceSettingsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        qDebug() << "Index not valid! Index: " << index << (role == ValueRole);
        return {};
    }
    if (index.row() >= static_cast<int>(devices_.size())) {
        qDebug() << "Index out of bounds!" << index << (role == ValueRole);
        return {};
    }
    const Device& entry = devices_[static_cast<size_t>(index.row())];
    if (role == ValueListRole)
        return valueList(entry, index.column());
    // Other roles, the display role among them, give nothing, so a view has to ask for "value" or
    // "valuelist".
    if (role != ValueRole)
        return {};
    switch (index.column()) {
    case NameColumn:
        return common::stringToQString(entry.device->name());
    case SampleRateColumn:
        return rateText(entry.device->sampleRate());
    case SampleFormatColumn:
        return common::stringToQString(sampleFormatToString(entry.device->sampleFormat().getType()));
    case BufferSizeColumn:
        return entry.device->bufferSize();
    // Answered without asking the device: each listed device counts as enabled.
    case EnabledColumn:
        return true;
    default:
        return {};
    }
}

// Gives a list of choices for the rate, format and enabled columns. The buffer size column gives
// an object with a range instead, as its values run from a minimum to a maximum in steps.
QVariant OutputDeviceSettingsTableModel::valueList(const Device& entry, int column) const
{
    switch (column) {
    case SampleRateColumn: {
        QVariantList rates;
        for (const engine::output::SupportedFormat& format : entry.formats)
            appendDistinct(rates, rateText(format.sampleRate));
        return rates;
    }
    case SampleFormatColumn: {
        QVariantList names;
        for (const engine::output::SupportedFormat& format : entry.formats)
            appendDistinct(names, common::stringToQString(
                                      sampleFormatToString(static_cast<engine::SampleFormatType>(format.format))));
        return names;
    }
    case BufferSizeColumn: {
        // Brought up to date without a signal for an unchanged value: a binding that reads the range through this
        // call would otherwise be told of its own read.
        BufferSizeParameters* sizes = entry.bufferSizes;
        if (sizes->minimum() != entry.device->minBufferSize())
            sizes->setMinimum(entry.device->minBufferSize());
        if (sizes->maximum() != entry.device->maxBufferSize())
            sizes->setMaximum(entry.device->maxBufferSize());
        if (sizes->granularity() != entry.device->granularity())
            sizes->setGranularity(entry.device->granularity());
        // Handed over as a QObject pointer so that QML can read the range as properties.
        return QVariant::fromValue<QObject*>(sizes);
    }
    case EnabledColumn:
        return QVariantList{true, false};
    default:
        return {};
    }
}

bool OutputDeviceSettingsTableModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    workspace::checkGuiThread(this, "OutputDeviceSettingsTableModel::setData");
    // An index made by another model could have a row that fits here by chance, so it is refused.
    if (!index.isValid() || index.model() != this || index.row() >= static_cast<int>(devices_.size()))
        return false;
    if (role != ValueRole)
        return false;
    engine::output::SoundDeviceIf* device = devices_[static_cast<size_t>(index.row())].device;
    switch (index.column()) {
    case SampleRateColumn: {
        // Accepts what data() shows as well as a bare number: "48000 Hz" loses its last three
        // characters and becomes 48000. "48000Hz" without the space is refused, because the suffix
        // does not match and the rest is not a number.
        QString text = value.toString().trimmed();
        if (text.endsWith(kHertz))
            text.chop(kHertz.size());
        bool isNumber = false;
        const int rate = text.toInt(&isNumber);
        if (!isNumber || rate <= 0)
            return false;
        device->setSampleRate(rate);
        break;
    }
    case SampleFormatColumn:
        device->setSampleFormat(
            engine::SampleFormat(sampleFormatFromString(common::qStringToString(value.toString()))));
        break;
    case BufferSizeColumn: {
        bool isNumber = false;
        const int frames = value.toInt(&isNumber);
        // Checked against the device's limits at this moment, not those last copied into the
        // BufferSizeParameters object. Both ends of the range are allowed.
        if (!isNumber || frames < device->minBufferSize() || frames > device->maxBufferSize())
            return false;
        device->setBufferSize(frames);
        break;
    }
    // Accepted without effect: nothing is stored and no signal is sent.
    case NameColumn:
    case EnabledColumn:
        return true;
    // Any other column changes nothing but makes views read the whole table again. An empty table
    // has no corner cells to signal.
    default:
        if (!devices_.empty())
            emit dataChanged(this->index(0, 0), this->index(rowCount() - 1, kColumnCount - 1));
        return true;
    }
    // Names no roles, so both the value and the choices are read again. The view then shows what
    // the device reports, which may differ from the value passed in.
    emit dataChanged(index, index);
    return true;
}

QHash<int, QByteArray> OutputDeviceSettingsTableModel::roleNames() const
{
    return {{ValueRole, "value"}, {ValueListRole, "valuelist"}};
}

bool OutputDeviceSettingsTableModel::setData(int row, int column, const QVariant& value, int role)
{
    // A negative row or column becomes an invalid index, for which the call returns false.
    return setData(cell(row, column), value, role);
}

QVariant OutputDeviceSettingsTableModel::data(int row, int column, int role) const
{
    return data(cell(row, column), role);
}

void OutputDeviceSettingsTableModel::remove(int)
{
    qDebug() << "Remove not implemented";
}

void OutputDeviceSettingsTableModel::add()
{
    qDebug() << "Add not implemented";
}
