#pragma once

#include "controllers/mapping/Control.h"
#include "controllers/mapping/MidiMessage.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace os::mapping
{
class Mapping;
} // namespace os::mapping

// The bindings of one submap type and type index of a mapping as a table: action, layer, command, channel, note.
// An edit of columns 1 to 4 (display role or role 33) changes that binding in the mapping, so it reaches the file.
// Reloads whenever the mapping changes; a change made on another thread reloads on the model's thread.
class BindInTableModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    enum BindInTableRoles
    {
        ValueRole = Qt::UserRole + 1,
        ValueListRole
    };
    Q_ENUM(BindInTableRoles)

    explicit BindInTableModel(QObject* parent = nullptr);
    BindInTableModel(QObject* parent, os::mapping::Mapping* mapping, int submapType, int typeIndex);
    ~BindInTableModel() override;

    // The table's text of an action: "ACTION_HOTCUE_JUMP1" shows as "HOTCUE JUMP 1".
    [[nodiscard]] static QString displayName(const QString& actionText);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

  public slots:
    void setData(int rowP, int columnP, const QVariant& valueP, int roleP);
    void setData(int rowP, int columnP, const QVariant& valueP);
    // Removes every binding of the row's action from the submap; a row outside the table does nothing.
    void remove(int rowP);
    // Bindings are made by learning; adding a blank row does nothing.
    void add();
    QVariant data(int rowP, int columnP, int roleP);

  private:
    void reload();
    void fillRows();

    os::mapping::Mapping* mapping_ = nullptr;
    int callbackId_ = -1;
    std::vector<os::mapping::MidiLayeredActionMessage> rows_;
    std::vector<os::mapping::Control> controls_; // the binding of each row
    QStringList headerLabels_;
    int submapType_ = 0;
    int typeIndex_ = 0;
};
