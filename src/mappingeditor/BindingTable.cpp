/*
 * Keeps the column layout and row selection of a binding table and creates the QML item that draws
 * it. The layout is read from the settings on construction and written back on destruction.
 * Callers speak in view columns, which are translated to model columns before a width or a cell is
 * touched. A change of layout raises a revision number and emits a signal, so QML bindings that
 * read the revision are evaluated again.
 */
#include "mappingeditor/BindingTable.h"

#include "common/TrackTableColumnOrder.h"
#include "mappingeditor/BindInTableModel.h"
#include "os/file/Settings.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QStringList>

#include <algorithm>

namespace
{

// Must agree with the list in defaultWidths, the initial columnOrder_ and the model's columns. A
// stored layout with another count is refused.
constexpr int kColumnCount = 5;
constexpr qreal kMinimumWidth = 20;

QList<qreal> defaultWidths()
{
    return {200, 80, 80, 80, 80};
}

} // namespace

BindingTable::BindingTable(QQuickItem* parent)
    : QQuickItem(parent)
    , order_(new TrackTableColumnOrder(this))
    , columnOrder_({0, 1, 2, 3, 4})
    , widths_(defaultWidths())
{
    // A missing value, one of another type or a refused text leaves the default order and widths
    // in place.
    const QVariant stored = os::file::Settings().value(QString::fromLatin1(kSettingsKey));
    if (stored.typeId() == QMetaType::QString)
        restoreHeaderState(stored.toString());
}

// Moves and resizes reach the settings only here, so of two tables alive together the one
// destroyed last decides the stored layout.
BindingTable::~BindingTable()
{
    os::file::Settings().setValue(QString::fromLatin1(kSettingsKey), headerState());
}

BindInTableModel* BindingTable::model() const
{
    return model_.data();
}

QObject* BindingTable::viewModel() const
{
    return order_;
}

// Selected rows are positions in the previous model, so they are dropped with it. Without a model
// the order waits in columnOrder_ and is applied when one is set.
void BindingTable::setModel(BindInTableModel* model)
{
    model_ = model;
    order_->setSourceModel(model);
    if (model != nullptr)
        order_->setOrder(columnOrder_);
    selected_.clear();
    anchorRow_ = -1;
    emit modelChanged();
    emit selectionChanged();
}

// The defaults give "order=0,1,2,3,4;widths=200,80,80,80,80". Widths are rounded to whole pixels
// because restoreHeaderState reads them back as integers.
QString BindingTable::headerState() const
{
    QStringList orderText;
    for (int c : columnOrder_)
        orderText.append(QString::number(c));
    QStringList widthText;
    for (qreal w : widths_)
        widthText.append(QString::number(qRound(w)));
    return QStringLiteral("order=%1;widths=%2").arg(orderText.join(QLatin1Char(',')), widthText.join(QLatin1Char(',')));
}

bool BindingTable::restoreHeaderState(const QString& state)
{
    const QStringList parts = state.split(QLatin1Char(';'));
    if (parts.size() != 2 || !parts[0].startsWith(QLatin1String("order=")) ||
        !parts[1].startsWith(QLatin1String("widths=")))
        return false;
    const QStringList orderText = parts[0].mid(6).split(QLatin1Char(','));
    const QStringList widthText = parts[1].mid(7).split(QLatin1Char(','));
    if (orderText.size() != kColumnCount || widthText.size() != kColumnCount)
        return false;
    // Parsed into locals first, so a text that fails halfway leaves the current layout whole. One
    // width of 19 refuses the entire text, whereas resizeColumn would raise it to 20.
    QList<int> order;
    QList<qreal> widths;
    for (int c = 0; c < kColumnCount; ++c) {
        bool orderOk = false;
        bool widthOk = false;
        order.append(orderText[c].toInt(&orderOk));
        widths.append(widthText[c].toInt(&widthOk));
        if (!orderOk || !widthOk || widths.last() < kMinimumWidth)
            return false;
    }
    // Sorted, the order has to be exactly 0 to 4: 1,0,2,3,4 passes, while 0,0,2,3,4 fails at its
    // second 0.
    QList<int> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    for (int c = 0; c < kColumnCount; ++c)
        if (sorted[c] != c)
            return false;
    widths_ = widths;
    columnOrder_ = order;
    if (model_ != nullptr)
        order_->setOrder(columnOrder_);
    ++layoutRevision_;
    emit layoutChanged();
    return true;
}

// A view column out of range comes back unchanged, so columnWidth answers 80 for it and
// resizeColumn ignores it.
int BindingTable::modelColumn(int viewColumn) const
{
    return viewColumn >= 0 && viewColumn < columnOrder_.size() ? columnOrder_[viewColumn] : viewColumn;
}

qreal BindingTable::columnWidth(int viewColumn) const
{
    const int column = modelColumn(viewColumn);
    return column >= 0 && column < widths_.size() ? widths_[column] : 80;
}

void BindingTable::resizeColumn(int viewColumn, qreal width)
{
    const int column = modelColumn(viewColumn);
    if (column < 0 || column >= widths_.size())
        return;
    widths_[column] = std::max(kMinimumWidth, width);
    ++layoutRevision_;
    emit layoutChanged();
}

void BindingTable::moveColumn(int from, int to)
{
    if (from < 0 || to < 0 || from >= columnOrder_.size() || to >= columnOrder_.size() || from == to)
        return;
    // Moving 0 to 2 turns 0,1,2,3,4 into 1,2,0,3,4. The widths stay put: they are indexed by model
    // column and so travel with their column.
    columnOrder_.move(from, to);
    if (model_ != nullptr)
        order_->setOrder(columnOrder_);
    ++layoutRevision_;
    emit layoutChanged();
}

void BindingTable::edit(int row, int viewColumn, const QVariant& value)
{
    if (model_ != nullptr)
        model_->setData(row, modelColumn(viewColumn), value, BindInTableModel::ValueRole);
}

// Extending wins over toggling and leaves the anchor where it is: from anchor 2, extending to 5
// selects 2 to 5, and then to 1 selects 1 to 2. Without an anchor it acts as a toggle or plain
// click.
void BindingTable::selectRow(int row, bool toggle, bool extend)
{
    if (model_ == nullptr || row < 0 || row >= model_->rowCount())
        return;
    if (extend && anchorRow_ >= 0) {
        selected_.clear();
        for (int r = std::min(anchorRow_, row); r <= std::max(anchorRow_, row); ++r)
            selected_.append(r);
    } else if (toggle) {
        if (selected_.contains(row))
            selected_.removeAll(row);
        else
            selected_.append(row);
        anchorRow_ = row;
    } else {
        selected_ = {row};
        anchorRow_ = row;
    }
    emit selectionChanged();
}

bool BindingTable::isRowSelected(int row) const
{
    return selected_.contains(row);
}

// Rows are kept in the order they were clicked, so a sorted copy is returned.
QList<int> BindingTable::selectedRows() const
{
    QList<int> rows = selected_;
    std::sort(rows.begin(), rows.end());
    return rows;
}

void BindingTable::componentComplete()
{
    QQuickItem::componentComplete();
    createView();
}

void BindingTable::createView()
{
    QQmlEngine* engine = qmlEngine(this);
    if (engine == nullptr || view_ != nullptr)
        return;
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:/data/components/mapping/BindingTableView.qml")));
    // Creation is split in two so that the table property is set before completeCreate evaluates
    // the view's bindings.
    QObject* object = component.isReady() ? component.beginCreate(qmlContext(this)) : nullptr;
    view_ = qobject_cast<QQuickItem*>(object);
    if (view_ == nullptr) {
        if (!component.errors().isEmpty())
            qWarning() << "BindingTable:" << component.errorString();
        delete object;
        return;
    }
    view_->setProperty("table", QVariant::fromValue<QObject*>(this));
    view_->setParentItem(this);
    // The parent item makes the view visible inside this one; the QObject parent makes this item
    // delete it.
    view_->setParent(this);
    component.completeCreate();
    view_->setSize(size());
}

void BindingTable::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A size can arrive before the view exists; createView then picks up the current size itself.
    if (view_ != nullptr)
        view_->setSize(newGeometry.size());
}
