/*
 * Keeps a selection model and an editing index over a tree model and drives a separate QML view,
 * called by function name, which holds the expansion state and the layout of rows. Clicks, keys
 * and calls from code change the current item in the selection model; its currentChanged signal
 * leads to selectionChanged, which announces the item. The view may not exist yet, so calls to it
 * do nothing while it is null. setTreeModel rebuilds selection and connections in a fixed order,
 * and componentComplete makes the view before it looks for a library. Drag moves and drops ask the
 * view for the item under the pointer, then acceptsDrop.
 */
#include "library/TreeBrowser.h"

#include "library/BrowserDataSource.h"
#include "library/BrowserTreeItem.h"
#include "library/BrowserTreeItemModel.h"
#include "library/BrowserViewSupport.h"
#include "library/CollectionModel.h"
#include "library/Library.h"

#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QQmlContext>

namespace sw::application
{

namespace
{

const QString kSourceTreeUrl = QStringLiteral("qrc:/data/components/browser/SourceTree.qml");
const QString kDeleteItemsUrl =
    QStringLiteral("qrc:/data/components/dialogs/DeleteDataSourceItemConfirmationDialog.qml");

BrowserTreeItem* itemOf(const QModelIndex& index)
{
    // The cast is unchecked: the index must come from a model whose internal pointers are
    // BrowserTreeItem objects.
    return index.isValid() ? static_cast<BrowserTreeItem*>(index.internalPointer()) : nullptr;
}

// Calls a function of the QML view with no, one or two arguments; an invalid value without the view.
QVariant callView(QQuickItem* view, const char* function, const QVariant& a = {}, const QVariant& b = {})
{
    QVariant result;
    if (view == nullptr)
        return result;
    // The first argument decides first, so a second one without it is ignored. A QVariant that
    // holds an invalid QModelIndex is itself valid, so such an index is still passed on to the
    // view.
    if (!a.isValid())
        QMetaObject::invokeMethod(view, function, Q_RETURN_ARG(QVariant, result));
    else if (b.isValid())
        QMetaObject::invokeMethod(view, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a), Q_ARG(QVariant, b));
    else
        QMetaObject::invokeMethod(view, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, a));
    return result;
}

} // namespace

TreeBrowser::TreeBrowser(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemIsFocusScope, true);
    setFlag(ItemAcceptsDrops, true);
    setAcceptHoverEvents(true);
}

TreeBrowser::~TreeBrowser()
{
    // Runs while the members and the QQuickItem base still exist; with the pointer null, a late
    // callView returns an invalid value instead of reaching a deleted view.
    delete view_;
    view_ = nullptr;
}

Library* TreeBrowser::library() const
{
    return library_;
}

void TreeBrowser::setLibrary(Library* library)
{
    // Stored before the model changes, because setTreeModel emits signals at once and their
    // receivers may ask for library().
    library_ = library;
    setTreeModel(library != nullptr ? library->browserTreeItemModel() : nullptr);
}

void TreeBrowser::componentComplete()
{
    QQuickItem::componentComplete();
    // The view must exist before setLibrary below: setTreeModel expands the first item and scrolls
    // to the selection through it, and both calls are lost without a view.
    createView();
    // A library or model set earlier from code wins over the context property.
    if (library_ == nullptr && model_ == nullptr) {
        if (const QQmlContext* context = qmlContext(this)) {
            if (auto* library =
                    qobject_cast<Library*>(context->contextProperty(QStringLiteral("library")).value<QObject*>()))
                setLibrary(library);
        }
    }
}

void TreeBrowser::createView()
{
    if (view_ == nullptr)
        view_ = createBrowserView(this, kSourceTreeUrl, "source tree");
}

void TreeBrowser::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (view_ != nullptr)
        view_->setSize(newGeometry.size());
}

void TreeBrowser::setTreeModel(QAbstractItemModel* model)
{
    // Setting the same model again keeps the selection and the editing state and emits nothing.
    if (model == model_)
        return;
    // Without this a replaced model that lives on would still bump the revision and report its
    // changes here.
    if (model_ != nullptr)
        disconnect(model_, nullptr, this, nullptr);
    // A selection model belongs to one model, so it is made anew for each. The editing index goes
    // too, as it points into the old model.
    delete selection_;
    selection_ = nullptr;
    editingIndex_ = QPersistentModelIndex();
    model_ = model;
    firstItem_ = model != nullptr ? QPersistentModelIndex(model->index(0, 0)) : QPersistentModelIndex();
    if (model != nullptr) {
        selection_ = new QItemSelectionModel(model, this);
        connect(selection_, &QItemSelectionModel::currentChanged, this, &TreeBrowser::selectionChanged);
        // isSelected is a plain function without a change signal of its own. The counter is a
        // property that does notify, so a QML binding that reads it is evaluated again when the
        // selection changes or rows move or go.
        const auto bump = [this] {
            ++selectionRevision_;
            emit selectionRevisionChanged();
        };
        connect(selection_, &QItemSelectionModel::selectionChanged, this, bump);
        connect(model, &QAbstractItemModel::layoutChanged, this, bump);
        connect(model, &QAbstractItemModel::rowsRemoved, this, bump);
        if (auto* tree = qobject_cast<BrowserTreeItemModel*>(model))
            connect(tree, &BrowserTreeItemModel::editableItemCreated, this, &TreeBrowser::nameCreatedItem);
    }
    // Emitted once model and selection model are both in place, so a receiver reads a matching
    // pair, and before the expansion below, which hands the view an index of the new model.
    emit treeModelChanged();
    emit editingIndexChanged();
    if (model == nullptr)
        return;
    // "Library" opens at the start, with "All tracks" selected.
    setExpanded(model->index(0, 0), true);
    // Row 0 below the first item. If that item has no children, or the model is empty, the range
    // check in selectItem leaves nothing selected.
    selectItem(0, model->index(0, 0));
    // Connected last, so data changes during the expansion and first selection above do not emit
    // selectedFolderChanged.
    connect(model, &QAbstractItemModel::dataChanged, this, &TreeBrowser::collectionDataChanged);
}

// Selection --------------------------------------------------------------------------------------------------------

void TreeBrowser::announce(const QModelIndex& index)
{
    // Tells selectItem, which clears the flag beforehand, that the item was announced.
    announced_ = true;
    emit treeItemSelected(index);
    emit selectedRowChanged(QVariant(index.row()));
}

void TreeBrowser::selectionChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // An invalid current index means that no item is current any more; it is not announced, nor is
    // an item that cannot be selected.
    if (current == previous || !current.isValid() || (current.flags() & Qt::ItemIsSelectable) == 0)
        return;
    announce(current);
}

bool TreeBrowser::isSelected(const QModelIndex& index) const
{
    return selection_ != nullptr && index.isValid() && selection_->isSelected(index);
}

QVariant TreeBrowser::selectedIndex() const
{
    // Without a selection model the result is a valid QVariant holding an invalid index, so QML
    // still gets an index.
    return QVariant::fromValue(selection_ != nullptr ? selection_->currentIndex() : QModelIndex());
}

void TreeBrowser::clearSelection()
{
    // The current index stays: selectedIndex() still returns it, and nothing is announced.
    if (selection_ != nullptr)
        selection_->clearSelection();
}

void TreeBrowser::selectItem(int row, const QModelIndex& parent)
{
    if (model_ == nullptr || row < 0 || row >= model_->rowCount(parent))
        return;
    const QModelIndex index = model_->index(row, 0, parent);
    if (!index.isValid())
        return;
    selection_->clearSelection();
    // currentChanged is delivered inside setCurrentIndex, so the flag must be cleared before that
    // call. If the item was current already, no signal comes and the flag is still false
    // afterwards.
    announced_ = false;
    selection_->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    reveal(index);
    // The current change announced it already unless it was current before.
    if (!announced_)
        announce(index);
}

void TreeBrowser::selectItem(int row)
{
    selectItem(row, QModelIndex());
}

void TreeBrowser::clickItem(const QModelIndex& index, int modifiers)
{
    // An index of another model, such as one kept from before a setTreeModel, must not reach this
    // selection model.
    if (selection_ == nullptr || !index.isValid() || index.model() != model_)
        return;
    pressed(index);
    // Read before the change, since afterwards the index is current in any case. A new current
    // item is announced through currentChanged; only a repeated click needs clicked() below.
    const bool wasCurrent = selection_->currentIndex() == index;
    if ((modifiers & Qt::ControlModifier) != 0) {
        // A Control press also makes the item current, so a new one is announced, but a toggle of
        // the item that is already current is not announced again.
        selection_->setCurrentIndex(index, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
        return;
    }
    selection_->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (wasCurrent)
        clicked(index);
}

void TreeBrowser::clicked(const QModelIndex& index)
{
    if (selection_ != nullptr && index.isValid() && index == selection_->currentIndex() &&
        (index.flags() & Qt::ItemIsSelectable) != 0)
        announce(index);
}

QModelIndex TreeBrowser::neighbour(const QModelIndex& index, int step) const
{
    if (model_ == nullptr)
        return {};
    // Only the view knows which items are expanded, so the next row may be a child or an item of
    // another parent. Its rows are counted from 0 over the visible items.
    if (view_ != nullptr) {
        const int row = callView(view_, "rowOfIndex", QVariant::fromValue(index)).toInt();
        const int rows = callView(view_, "visibleRowCount").toInt();
        if (rows <= 0)
            return {};
        // A current item that is not shown leads to the first row, whatever the step. Otherwise
        // the step stops at the ends: row 3 of 5 with step 4 gives 7, held to 4.
        const int target = row < 0 ? 0 : std::clamp(row + step, 0, rows - 1);
        return callView(view_, "indexAtRow", QVariant(target)).value<QModelIndex>();
    }
    // Without a view: the siblings of the item.
    if (!index.isValid())
        return model_->index(0, 0);
    // A valid index has a parent with at least one row, so the upper bound below is not less than
    // 0, as std::clamp requires.
    const int count = model_->rowCount(index.parent());
    return model_->index(std::clamp(index.row() + step, 0, count - 1), 0, index.parent());
}

void TreeBrowser::moveCurrent(int step)
{
    if (selection_ == nullptr)
        return;
    const QModelIndex next = neighbour(selection_->currentIndex(), step);
    // At either end the neighbour is the current item itself; nothing is set and so nothing is
    // announced.
    if (next.isValid() && next != selection_->currentIndex())
        selection_->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Also done when the current item did not move, so a key press brings a selection that was
    // scrolled away back into sight.
    if (selection_->hasSelection())
        reveal(selection_->selectedIndexes().value(0));
}

void TreeBrowser::selectNextItem()
{
    moveCurrent(1);
}

void TreeBrowser::selectPreviousItem()
{
    moveCurrent(-1);
}

void TreeBrowser::reveal(const QModelIndex& index)
{
    if (view_ != nullptr && index.isValid())
        callView(view_, "positionAtIndex", QVariant::fromValue(index));
}

// Expansion --------------------------------------------------------------------------------------------------------

bool TreeBrowser::isExpanded(const QModelIndex& index) const
{
    // The expansion state is kept by the view alone; without a view each item counts as collapsed.
    return callView(view_, "isIndexExpanded", QVariant::fromValue(index)).toBool();
}

void TreeBrowser::setExpanded(const QModelIndex& index, bool expanded)
{
    callView(view_, "setIndexExpanded", QVariant::fromValue(index), QVariant(expanded));
}

void TreeBrowser::toggleSelectedCollectionExpansion()
{
    if (selection_ == nullptr || !selection_->currentIndex().isValid())
        return;
    const QModelIndex current = selection_->currentIndex();
    setExpanded(current, !isExpanded(current));
}

bool TreeBrowser::isSelectedCollectionExpanded() const
{
    return selection_ != nullptr && isExpanded(selection_->currentIndex());
}

void TreeBrowser::collapsed(const QModelIndex& /*index*/)
{
    // The view's single column follows its content by itself.
}

void TreeBrowser::expanded(const QModelIndex& index)
{
    if (BrowserTreeItem* item = itemOf(index); item != nullptr && item->dataSource() != nullptr)
        item->dataSource()->expandItem(this, index);
}

void TreeBrowser::activated(const QModelIndex& index)
{
    qDebug() << "index activated " << index;
}

void TreeBrowser::doubleClicked(const QModelIndex& /*index*/)
{
    // Takes the keyboard focus, so that the keys handled in keyPressEvent arrive here.
    forceActiveFocus();
}

void TreeBrowser::treeFolderSelected(const QItemSelection& /*selected*/, const QItemSelection& /*deselected*/) {}

void TreeBrowser::entered(const QModelIndex& /*index*/) {}

void TreeBrowser::pressed(const QModelIndex& /*index*/) {}

void TreeBrowser::viewportEntered() {}

void TreeBrowser::setVerticalScrollBarEnabled(bool enabled)
{
    if (enabled == verticalScrollBarEnabled_)
        return;
    verticalScrollBarEnabled_ = enabled;
    emit verticalScrollBarEnabledChanged();
}

// Names ------------------------------------------------------------------------------------------------------------

void TreeBrowser::edit(const QModelIndex& index)
{
    if (!index.isValid() || (index.flags() & Qt::ItemIsEditable) == 0)
        return;
    // Being persistent, the index follows its item when rows around it come or go and turns
    // invalid when the item is removed. Only the state changes here; the name is written by
    // renameItem.
    editingIndex_ = index;
    emit editingIndexChanged();
}

bool TreeBrowser::renameItem(const QModelIndex& index, const QString& name)
{
    // The checks run left to right, so setData is reached only with an index of this model and a
    // name that is not blank. Spaces at the ends are dropped: " Jazz " is stored as "Jazz".
    const bool renamed = model_ != nullptr && index.isValid() && index.model() == model_ &&
                         !name.trimmed().isEmpty() && model_->setData(index, name.trimmed(), Qt::EditRole);
    // Editing ends whether or not the model took the name; the result tells the caller which it
    // was.
    cancelEditing();
    return renamed;
}

void TreeBrowser::cancelEditing()
{
    if (!editingIndex_.isValid())
        return;
    editingIndex_ = QPersistentModelIndex();
    emit editingIndexChanged();
}

void TreeBrowser::addCollection()
{
    // With a model of another kind the cast gives null and nothing is added.
    if (auto* collections = qobject_cast<CollectionModel*>(model_.data()))
        collections->addCollection(QStringLiteral("Untitled"), false);
}

void TreeBrowser::nameCreatedItem(const QModelIndex& index)
{
    if (model_ == nullptr || !index.isValid())
        return;
    // Expanded from the outside in, and before selectItem, which asks the view to scroll to the
    // new row.
    setExpanded(model_->index(1, 0), true);
    setExpanded(index.parent(), true);
    selectItem(index.row(), index.parent());
    edit(index);
}

void TreeBrowser::collectionDataChanged(const QModelIndex& first, const QModelIndex& /*last*/)
{
    // Only the first index of a changed range is reported, by its display text.
    emit selectedFolderChanged(first.data().toString());
}

// Keys -------------------------------------------------------------------------------------------------------------

void TreeBrowser::keyPressEvent(QKeyEvent* event)
{
    qDebug() << "key press event" << event->key();
    switch (event->key()) {
    case Qt::Key_Delete:
        deleteSelectedItems();
        break;
    case Qt::Key_Up:
        moveCurrent(-1);
        break;
    case Qt::Key_Down:
        moveCurrent(1);
        break;
    case Qt::Key_PageUp:
        // One row less than fits, so that a row of the old page stays in sight: a height of 220
        // gives 220 / 22 - 1 = 9 rows. A height below 44 would give 0 or less, so the step is at
        // least 1.
        moveCurrent(-std::max(1, static_cast<int>(height()) / kRowHeight - 1));
        break;
    case Qt::Key_PageDown:
        moveCurrent(std::max(1, static_cast<int>(height()) / kRowHeight - 1));
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (selection_ != nullptr && selection_->currentIndex().isValid())
            setExpanded(selection_->currentIndex(), event->key() == Qt::Key_Right);
        break;
    default:
        // An ignored key goes on to the parent item; the return keeps the accept below from taking
        // it.
        event->ignore();
        return;
    }
    event->accept();
}

void TreeBrowser::deleteSelectedItems()
{
    QStringList names;
    if (selection_ != nullptr) {
        for (const QModelIndex& index : selection_->selectedRows()) {
            BrowserTreeItem* item = itemOf(index);
            if (item == nullptr || item->dataSource() == nullptr)
                continue;
            // Each selected item with a data source is marked, also one that is not editable and
            // so does not appear in the message.
            if (library_ != nullptr)
                library_->markDataSourceItemForDeletion(item);
            // Only what its source may remove (a collection: editable) is named.
            if ((index.flags() & Qt::ItemIsEditable) != 0)
                names.append(QStringLiteral("\"%1\"").arg(item->title()));
        }
    }
    // The empty case covers the whole text, heading included. Otherwise the heading is followed by
    // one quoted title per line, and two names give "These 2 collections" in the untranslated
    // text.
    const QString message =
        names.isEmpty() ? QString()
                        : (names.size() == 1 ? tr("This collection and the collections in it go:")
                                             : tr("These %1 collections and the collections in them go:")
                                                   .arg(names.size())) +
                              QLatin1Char('\n') + names.join(QLatin1Char('\n'));
    showBrowserDialog(this, kDeleteItemsUrl, message);
}

// Drag and drop ----------------------------------------------------------------------------------------------------

void TreeBrowser::setAcceptTrackDrops(bool accept)
{
    setFlag(ItemAcceptsDrops, accept);
}

QModelIndex TreeBrowser::indexAt(const QPointF& point) const
{
    // Without a view the index is invalid, which acceptsDrop refuses.
    return callView(view_, "indexAtPoint", QVariant(point.x()), QVariant(point.y())).value<QModelIndex>();
}

bool TreeBrowser::acceptsDrop(const QModelIndex& index, const QMimeData* data) const
{
    if (!index.isValid() || data == nullptr)
        return false;
    const bool dropEnabled = (index.flags() & Qt::ItemIsDropEnabled) != 0;
    // URLs are looked at before text, so data that carries both is judged by its URLs and the id
    // is not compared.
    if (data->hasUrls())
        return dropEnabled;
    // A dragged text "7" is refused on the item with id 7 and taken on a drop-enabled item with id
    // 8.
    if (data->hasText())
        return dropEnabled && data->text().toInt() != index.data(BrowserTreeItemModel::kDataRole).toInt();
    return false;
}

void TreeBrowser::autoScroll(const QPointF& point)
{
    // Worked out anew on each drag move, which scrolls by at most one row; a pointer that rests
    // sends no moves from here. With a height of 200, y up to 16 scrolls towards the start and y
    // from 185 on (200 - 185 + 1 = 16) towards the end.
    autoScrollDirection_ = 0;
    if (point.y() <= kAutoScrollMargin)
        autoScrollDirection_ = -1;
    else if (height() - point.y() + 1 <= kAutoScrollMargin)
        autoScrollDirection_ = 1;
    if (autoScrollDirection_ != 0)
        callView(view_, "scrollBy", QVariant(0), QVariant(autoScrollDirection_ * kRowHeight));
    // The sideways direction is not kept: autoScrollDirection() tells of the y axis only.
    int across = 0;
    if (point.x() <= kAutoScrollMargin)
        across = -1;
    else if (width() - point.x() + 1 <= kAutoScrollMargin)
        across = 1;
    if (across != 0)
        callView(view_, "scrollBy", QVariant(across * kIndentation), QVariant(0));
}

void TreeBrowser::dragEnterEvent(QDragEnterEvent* event)
{
    // The move events decide item by item; the enter is taken so that they come.
    event->setAccepted(acceptsDrop(indexAt(event->position()), event->mimeData()));
    event->accept();
}

void TreeBrowser::dragMoveEvent(QDragMoveEvent* event)
{
    // Scrolling comes first because it can put another item under the pointer; the lookup below
    // must find the one now shown there.
    autoScroll(event->position());
    const QModelIndex index = indexAt(event->position());
    // The view is told of a refused item too, with false as the second value.
    callView(view_, "setDropIndex", QVariant::fromValue(index), QVariant(acceptsDrop(index, event->mimeData())));
    if (acceptsDrop(index, event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TreeBrowser::dragLeaveEvent(QDragLeaveEvent* /*event*/)
{
    autoScrollDirection_ = 0;
    callView(view_, "setDropIndex", QVariant::fromValue(QModelIndex()), QVariant(false));
}

void TreeBrowser::dropEvent(QDropEvent* event)
{
    // Reset before the checks, so that the drop mark and the direction go even when the drop is
    // refused.
    autoScrollDirection_ = 0;
    callView(view_, "setDropIndex", QVariant::fromValue(QModelIndex()), QVariant(false));
    const QModelIndex index = indexAt(event->position());
    if (model_ == nullptr || !acceptsDrop(index, event->mimeData())) {
        event->ignore();
        return;
    }
    // Row and column -1 with a parent index mean a drop on the item itself, not between its
    // children. The event is accepted only if the model took the data.
    if (model_->dropMimeData(event->mimeData(), event->dropAction(), -1, -1, index))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TreeBrowser::startItemDrag(const QModelIndex& index)
{
    if (model_ == nullptr || !index.isValid() || (index.flags() & Qt::ItemIsDragEnabled) == 0)
        return;
    QMimeData* data = model_->mimeData({index});
    if (data == nullptr)
        return;
    auto* drag = new QDrag(this);
    // The drag now owns the data and deletes it together with itself.
    drag->setMimeData(data);
    if (dragRunner_)
        dragRunner_(drag);
    else
        drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // Deleted when control is back in the event loop, so the drag object outlives the call that
    // ran it.
    drag->deleteLater();
}

} // namespace sw::application
