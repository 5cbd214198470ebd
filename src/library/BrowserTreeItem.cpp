/*
 * Keeps the child lists of the browser's tree nodes. Adding or removing a child changes only the
 * list: the child's parent pointer is set separately, by the constructor or setParent, and neither
 * puts the child into the parent's list.
 */
#include "library/BrowserTreeItem.h"

BrowserTreeItem::BrowserTreeItem(BrowserDataSource* dataSource, BrowserTreeItem* parent, const QString& title,
                                 const QVariant& data)
    : parent_(parent)
    , title_(title)
    , data_(data)
    , dataSource_(dataSource)
{}

BrowserTreeItem::~BrowserTreeItem()
{
    // Takes the whole subtree, so children owned elsewhere must be removed first.
    qDeleteAll(children_);
}

BrowserTreeItem* BrowserTreeItem::child(int row) const
{
    return row >= 0 && row < children_.size() ? children_[row] : nullptr;
}

void BrowserTreeItem::appendChild(BrowserTreeItem* child)
{
    children_.append(child);
}

void BrowserTreeItem::insertChildren(int row, const QList<BrowserTreeItem*>& children)
{
    if (row < 0 || row > children_.size())
        return;
    // Keeps the given order: X, Y inserted at row 1 of A, B gives A, X, Y, B.
    for (qsizetype i = 0; i < children.size(); ++i)
        children_.insert(row + i, children[i]);
}

void BrowserTreeItem::removeChild(int row)
{
    if (row < 0 || row >= children_.size())
        return;
    children_.removeAt(row);
}

void BrowserTreeItem::removeChildren(int row, int count)
{
    if (row < 0 || count < 0 || row + count > children_.size())
        return;
    children_.remove(row, count);
}
