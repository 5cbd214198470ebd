#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QMap>
#include <QString>

#include "workspace/LayoutItem.h"

#include <utility>

class Layout;

// The layouts of one kind (1 user layouts, 0 supplied layouts), read from the "layouts" folder of the per-user data
// folder; QML lists them as "layoutModel" and "ixoLayoutModel". The model owns its layouts and writes their files.
// Roles from 33: "id", "icon", "name", "editable", "dirty", "selected", "version"; the display role gives the
// column's value. GUI thread.
class LayoutModel : public QAbstractItemModel
{
    Q_OBJECT
  public:
    enum Role
    {
        IdRole = Qt::UserRole + 1, // 33
        IconRole,
        NameRole,
        EditableRole,
        DirtyRole,
        SelectedRole,
        VersionRole,
    };
    static constexpr int kColumns = 7;

    // Reads `folder` ("<per-user data folder>/layouts/" when empty), creating it when missing.
    explicit LayoutModel(int kind, QObject* parent = nullptr, const QString& folder = QString());
    ~LayoutModel() override;

    [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
    [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& index) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Reads the folder again. Views are told by a model reset; no window may show one of these layouts then.
    virtual void reload();
    // Deletes every layout and reads the layout files of `folder` (sorted by name). A file that does not read is
    // skipped with the log line "LayoutModel: Skipping layout file <name>: <error>"; one whose bytes could be read but
    // hold no layout (damaged) is set aside under a name the model does not read ("<name>.damaged", numbered when
    // taken) and listed for takeSetAsideFiles(). Nothing is deleted.
    void load(const QString& folder);

    struct SetAsideFile
    {
        QString fileName; // the name it had
        QString keptAs;   // the name it has now, in the same folder
    };
    // The damaged files the reads of the folder set aside since the last call, in the order they were met.
    [[nodiscard]] QList<SetAsideFile> takeSetAsideFiles() { return std::exchange(setAside_, {}); }
    // Writes a copy of the layout file `source` into the folder as `fileName` (which must not exist) and adds the
    // layout it holds as the last row. Null, with nothing added or left behind, when the copy cannot be written or
    // does not read.
    Layout* restoreFile(const QString& source, const QString& fileName);

    [[nodiscard]] QList<Layout*> layouts() const { return layouts_; }
    [[nodiscard]] int kind() const { return kind_; }
    [[nodiscard]] const QString& folder() const { return folder_; }
    // The first layout whose id, written in braces, equals `id` exactly.
    [[nodiscard]] Layout* layoutById(const QString& id) const;
    // The index of the layout whose id equals the uuid read from `id` (braces optional); invalid when none.
    [[nodiscard]] QModelIndex indexOfId(const QString& id, int column) const;
    [[nodiscard]] const QString& selectedId() const { return selectedId_; }
    void setSelectedId(const QString& id);
    void refreshAll();
    // "UserLayout" (type 1) or "DefaultLayout" and the first free number 0001-9998, ".lof"; empty when all are taken.
    [[nodiscard]] QString newLayoutFilePath(int type) const;

  public slots:
    void addLayout(Layout* layout);
    void removeLayout(Layout* layout);
    // Writes the layout's file through the atomic writer. A failed write keeps the old file and the dirty flag.
    void saveLayout(Layout* layout, bool force);
    void saveLayout(Layout* layout);
    void renameLayout(const QString& id, const QString& name);
    void addLayoutItem(Layout* layout, LayoutItem* item);
    void setLayoutItems(Layout* layout, const QList<LayoutItem*>& items);
    void removeLayoutItem(Layout* layout, int itemPosition);
    void removeLayoutItem(Layout* layout, LayoutItem* item);
    void clearLayout(Layout* layout);

  private:
    [[nodiscard]] int rowOf(const Layout* layout) const;
    [[nodiscard]] QVariant valueOf(const Layout* layout, int column) const;
    void changedLayout(Layout* layout);
    void deleteLayouts();

    QMap<int, QString> columnNames_;
    QList<Layout*> layouts_;
    QList<SetAsideFile> setAside_;
    QString selectedId_;
    QString folder_;
    int kind_;
};
