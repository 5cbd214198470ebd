/*
 * Keeps the ordered list of a layout's items apart from their ownership. Items enter the list
 * through addItem() or setItems(), which first pass them to adopt(); taking them out of the list
 * touches only the list, so pointers held elsewhere stay valid while the layout lives.
 */
#include "workspace/Layout.h"

#include "workspace/LayoutItem.h"
#include "workspace/LayoutModel.h"

Layout::Layout(QObject* parent)
    : QObject(parent)
    , id_(QUuid::createUuid())
{}

// Defined here because freeing the owned items needs the full LayoutItem type, which the header
// only declares.
Layout::~Layout() = default;

// The owner check makes the first layout the only one to free an item: adding it twice, or to a
// second layout, lists it again without a second owner.
void Layout::adopt(LayoutItem* item)
{
    if (item != nullptr && item->owner_ == nullptr) {
        item->owner_ = this;
        owned_.emplace_back(item);
    }
}

void Layout::save(bool force)
{
    if (model_ != nullptr)
        model_->saveLayout(this, force);
}

QList<LayoutItem*> Layout::itemsOfType(int gearType) const
{
    QList<LayoutItem*> found;
    for (LayoutItem* item : items_) {
        if (item->gearType() == gearType)
            found.append(item);
    }
    return found;
}

void Layout::addItem(LayoutItem* item)
{
    adopt(item);
    items_.append(item);
    dirty_ = true;
}

void Layout::setItems(const QList<LayoutItem*>& items)
{
    for (LayoutItem* item : items)
        adopt(item);
    items_ = items;
    dirty_ = true;
}

void Layout::clearItems()
{
    items_.clear();
    dirty_ = true;
}

void Layout::removeItemAt(int index)
{
    if (index >= items_.size())
        return;
    dirty_ = true;
    if (index >= 0)
        items_.removeAt(index);
}

void Layout::removeItem(LayoutItem* item)
{
    items_.removeOne(item);
}

void Layout::moveItem(int gearType, int typeIndex, int position)
{
    if (position < 0 || position >= items_.size())
        return;
    for (qsizetype i = 0; i < items_.size(); ++i) {
        if (items_[i]->gearType() == gearType && items_[i]->typeIndex() == typeIndex) {
            // The entries between shift by one: moving A in [A, B, C] to 2 gives [B, C, A].
            items_.move(i, position);
            return;
        }
    }
}
