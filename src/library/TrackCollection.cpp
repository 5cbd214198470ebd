/*
 * Keeps a tree as two linked halves, each node's list of children and each child's back pointer.
 * Adding a child sets both, and destroying a node frees its whole subtree, because every child's
 * destructor deletes its own children in turn.
 */
#include "library/TrackCollection.h"

TrackCollection::TrackCollection(const QString& name, bool isTimeline, TrackCollection* parent, int id)
    : id_(id)
    , name_(name)
    , isTimeline_(isTimeline)
    , parent_(parent)
{}

TrackCollection::~TrackCollection()
{
    qDeleteAll(children_);
}

TrackCollection* TrackCollection::child(int position) const
{
    if (position < 0 || position >= children_.size())
        return nullptr;
    return children_.at(position);
}

int TrackCollection::indexOf(const TrackCollection* child) const
{
    return static_cast<int>(children_.indexOf(const_cast<TrackCollection*>(child)));
}

void TrackCollection::appendChild(TrackCollection* child)
{
    child->parent_ = this;
    children_.append(child);
}

void TrackCollection::insertChild(TrackCollection* child, int position)
{
    // The position just past the last child is allowed and appends; a rejected child stays with
    // the caller, untouched.
    if (position < 0 || position > children_.size())
        return;
    child->parent_ = this;
    children_.insert(position, child);
}

bool TrackCollection::removeChild(int position)
{
    if (position < 0 || position >= children_.size())
        return false;
    // takeAt unlinks the child first, so the list holds no dangling pointer while the subtree is
    // destroyed.
    delete children_.takeAt(position);
    return true;
}

void TrackCollection::detachChild(TrackCollection* child)
{
    // The child keeps its old parent_ until appendChild or insertChild overwrites it, and
    // meanwhile the caller must own it.
    children_.removeOne(child);
}

QList<TrackCollection*> TrackCollection::descendants(bool recursive) const
{
    QList<TrackCollection*> result = children_;
    if (recursive) {
        // For children A and B, with A1 below A, the result is A, B, A1.
        for (const TrackCollection* child : children_)
            result += child->descendants(true);
    }
    return result;
}

bool TrackCollection::contains(const TrackCollection* node) const
{
    // Climbs from the node towards the root, so the cost is its depth; a null node gives false.
    for (const TrackCollection* at = node; at != nullptr; at = at->parent_) {
        if (at == this)
            return true;
    }
    return false;
}
