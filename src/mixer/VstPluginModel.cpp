/*
 * Presents a snapshot of the catalogue's sorted entries as a flat list model. refresh() copies
 * them into rowsM at construction and whenever the catalogue signals a change; rowCount(), data()
 * and get() answer from that copy, while isScanning() and rescan() go to the catalogue itself.
 * Without a catalogue the model is empty.
 */
#include "mixer/VstPluginModel.h"

#include <QFileInfo>

VstPluginModel::VstPluginModel(QObject* parent)
    : VstPluginModel(VstPluginCatalogue::shared(), parent)
{}

VstPluginModel::VstPluginModel(VstPluginCatalogue* catalogue, QObject* parent)
    : QAbstractListModel(parent)
    , catalogueM(catalogue)
{
    if (catalogue != nullptr) {
        connect(catalogue, &VstPluginCatalogue::entriesChanged, this, &VstPluginModel::refresh);
        connect(catalogue, &VstPluginCatalogue::scanningChanged, this, &VstPluginModel::scanningChanged);
    }
    refresh();
}

void VstPluginModel::refresh()
{
    // Kept to compare after the reset, so that countChanged() is sent when the number of rows
    // differs and not for changed contents alone.
    const qsizetype before = rowsM.size();
    beginResetModel();
    rowsM = catalogueM != nullptr ? catalogueM->entries() : QList<VstPluginCatalogue::Entry>();
    endResetModel();
    if (rowsM.size() != before)
        emit countChanged();
}

int VstPluginModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : static_cast<int>(rowsM.size());
}

QVariant VstPluginModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowsM.size())
        return {};
    const VstPluginCatalogue::Entry& entry = rowsM.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        // The same fallback as in the catalogue's sort, so the names shown follow the row order.
        return entry.name.isEmpty() ? QFileInfo(entry.path).completeBaseName() : entry.name;
    case VendorRole:
        return entry.vendor;
    case PathRole:
        return entry.path;
    case AvailableRole:
        return entry.available();
    case StatusRole:
        return entry.available() ? QString() : entry.reason;
    default:
        return {};
    }
}

QHash<int, QByteArray> VstPluginModel::roleNames() const
{
    return {{NameRole, "name"},
            {VendorRole, "vendor"},
            {PathRole, "path"},
            {AvailableRole, "available"},
            {StatusRole, "status"}};
}

bool VstPluginModel::isScanning() const
{
    return catalogueM != nullptr && catalogueM->isScanning();
}

// For a row out of range the index is invalid, so the map still has its keys, but with empty
// values.
QVariantMap VstPluginModel::get(int row) const
{
    QVariantMap values;
    const QHash<int, QByteArray> names = roleNames();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it)
        values.insert(QString::fromLatin1(it.value()), data(index(row), it.key()));
    return values;
}

void VstPluginModel::rescan()
{
    if (catalogueM != nullptr)
        catalogueM->rescan();
}
