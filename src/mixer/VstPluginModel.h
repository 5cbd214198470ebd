#pragma once

#include "mixer/VstPluginCatalogue.h"

#include <QAbstractListModel>
#include <QPointer>

// The VST plug-ins installed here, for the add-effects window: one row per plug-in file of the catalogue
// (VstPluginCatalogue), by name. Roles: "name" (the plug-in's name, else the file's), "vendor", "path" (what
// EffectsModel::loadVstPlugin takes), "available" (offered for an effects unit) and "status" (why not: empty for an
// offered plug-in). The QML type "VstPluginModel" shows the program's catalogue.
//
// Threads: GUI thread.
class VstPluginModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCountOfList NOTIFY countChanged)
    Q_PROPERTY(bool scanning READ isScanning NOTIFY scanningChanged)

  public:
    enum Role
    {
        NameRole = Qt::UserRole + 1,
        VendorRole,
        PathRole,
        AvailableRole,
        StatusRole,
    };

    // Over the program's catalogue.
    explicit VstPluginModel(QObject* parent = nullptr);
    VstPluginModel(VstPluginCatalogue* catalogue, QObject* parent);

    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int rowCountOfList() const { return rowCount(); }
    [[nodiscard]] bool isScanning() const;

    // The row's values by role name, for QML delegates outside a view.
    Q_INVOKABLE QVariantMap get(int row) const;
    // "Rescan": scans the plug-in folders again (unchanged files keep their finding).
    Q_INVOKABLE void rescan();

  signals:
    void countChanged();
    void scanningChanged();

  private:
    void refresh();

    QPointer<VstPluginCatalogue> catalogueM;
    QList<VstPluginCatalogue::Entry> rowsM;
};
