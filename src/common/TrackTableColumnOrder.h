#pragma once

#include <QIdentityProxyModel>
#include <QList>

// The track table as the view shows it: the same rows as the table model, with the columns in the order the user
// arranged them (view column -> model column). Rows map one to one, so row numbers and the table's selection model
// hold for both. Role "modelColumn" gives the cell's model column. A change of a model cell is announced for its
// whole row. GUI thread.
class TrackTableColumnOrder : public QIdentityProxyModel
{
    Q_OBJECT
  public:
    static constexpr int kModelColumnRole = Qt::UserRole + 0x4d43;

    explicit TrackTableColumnOrder(QObject* parent = nullptr);

    // A permutation of 0..columnCount-1 of the source; anything else is refused (false).
    bool setOrder(const QList<int>& order);
    [[nodiscard]] QList<int> order() const { return order_; }
    // The model column shown at the view column; the column itself outside the order.
    [[nodiscard]] int modelColumn(int viewColumn) const;
    // The view column that shows the model column; -1 when none does.
    [[nodiscard]] int viewColumn(int modelColumn) const;
    // The model column that holds file paths (-1: none): its text is shown as common::displayFileName gives it (a
    // name whose bytes are not UTF-8 in readable letters), while the model keeps the path itself.
    void setFilePathColumn(int modelColumn) { filePathColumn_ = modelColumn; }

    void setSourceModel(QAbstractItemModel* model) override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

  private:
    [[nodiscard]] QModelIndex sourceCell(const QModelIndex& index) const;
    void resetOrder();

    QList<int> order_;
    int filePathColumn_ = -1;
    QMetaObject::Connection dataConnection_;
};
