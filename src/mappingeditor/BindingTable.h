#pragma once

#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QString>

class BindInTableModel;
class TrackTableColumnOrder;

// Shows a mapping's bindings (a BindInTableModel) in the skin's table view ("mapping/BindingTableView.qml"):
// columns 200 / 80 px wide, rows 17 px, no grid, whole rows selected (extended), edits on a double click. The user
// moves and resizes the header's sections; their order and widths are kept under "binding_table/header_state" as
// "order=<columns>;widths=<pixels>" (model columns, comma separated), restored by the next table. GUI thread.
class BindingTable : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(BindInTableModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QObject* viewModel READ viewModel CONSTANT)
    Q_PROPERTY(bool headerVisible READ headerVisible NOTIFY modelChanged)
    Q_PROPERTY(int rowHeight READ rowHeight CONSTANT)
    Q_PROPERTY(int layoutRevision READ layoutRevision NOTIFY layoutChanged)

  public:
    static constexpr const char* kSettingsKey = "binding_table/header_state";

    explicit BindingTable(QQuickItem* parent = nullptr);
    ~BindingTable() override;

    [[nodiscard]] BindInTableModel* model() const;
    void setModel(BindInTableModel* model);
    [[nodiscard]] QObject* viewModel() const;
    [[nodiscard]] bool headerVisible() const { return !model_.isNull(); }
    [[nodiscard]] int rowHeight() const { return 17; }
    [[nodiscard]] int layoutRevision() const { return layoutRevision_; }

    // The header layout as stored, and back; a text that is no such layout (an old byte form) changes nothing and
    // gives false.
    [[nodiscard]] QString headerState() const;
    bool restoreHeaderState(const QString& state);

    Q_INVOKABLE int modelColumn(int viewColumn) const;
    Q_INVOKABLE qreal columnWidth(int viewColumn) const;
    // Widths below 20 px are raised to 20.
    Q_INVOKABLE void resizeColumn(int viewColumn, qreal width);
    // The model column of each view column.
    Q_INVOKABLE QList<int> columnOrder() const { return columnOrder_; }
    // The section at `from` goes to `to` (view columns).
    Q_INVOKABLE void moveColumn(int from, int to);
    // The table's editor: writes the value into the cell (view column) as role 33.
    Q_INVOKABLE void edit(int row, int viewColumn, const QVariant& value);
    // Selection of whole rows: a plain click selects the row alone, with `toggle` (Ctrl) it flips the row, with
    // `extend` (Shift) it selects the rows from the last clicked one.
    Q_INVOKABLE void selectRow(int row, bool toggle, bool extend);
    Q_INVOKABLE bool isRowSelected(int row) const;
    Q_INVOKABLE QList<int> selectedRows() const;

  signals:
    void modelChanged();
    void layoutChanged();
    void selectionChanged();

  protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

  private:
    void createView();

    QPointer<BindInTableModel> model_;
    TrackTableColumnOrder* order_ = nullptr;
    QList<int> columnOrder_; // view column -> model column
    QList<qreal> widths_;    // by model column
    QList<int> selected_;
    int anchorRow_ = -1;
    int layoutRevision_ = 0;
    QQuickItem* view_ = nullptr;
};
