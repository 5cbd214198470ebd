#pragma once

#include <QList>
#include <QObject>
#include <QString>

// A node of the collection tree: a collection of tracks or a saved deck timeline (table collections). The node owns
// its children and deletes them with itself; the model owns the root (CollectionModel). Made without a QObject
// parent; QML creates one as "Collection".
class TrackCollection : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int id READ id WRITE setId)
    Q_PROPERTY(QString name READ name WRITE setName)
    Q_PROPERTY(bool isTimeline READ isTimeline WRITE setTimeline)
  public:
    // Sets the fields; the node is not added to `parent`'s children.
    explicit TrackCollection(const QString& name = {}, bool isTimeline = false, TrackCollection* parent = nullptr,
                             int id = -1);
    ~TrackCollection() override;

    // The database id; -1 until stored.
    [[nodiscard]] int id() const { return id_; }
    void setId(int id) { id_ = id; }
    [[nodiscard]] QString name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    [[nodiscard]] bool isTimeline() const { return isTimeline_; }
    void setTimeline(bool timeline) { isTimeline_ = timeline; }
    // The parent node (the root for a top-level collection, null for the root). Not the QObject parent.
    [[nodiscard]] TrackCollection* parent() const { return parent_; }
    void setParent(TrackCollection* parent) { parent_ = parent; }

    [[nodiscard]] int childCount() const { return static_cast<int>(children_.size()); }
    // The child at `position`, or null when there is none.
    [[nodiscard]] TrackCollection* child(int position) const;
    // The position among the children, or -1.
    [[nodiscard]] int indexOf(const TrackCollection* child) const;
    void appendChild(TrackCollection* child);
    // Inserts at `position` when it is not beyond the end; otherwise nothing.
    void insertChild(TrackCollection* child, int position);
    // Deletes the child at `position` with its subtree; false when there is none.
    bool removeChild(int position);
    // Takes the node out of the children without deleting it; nothing when it is not a child.
    void detachChild(TrackCollection* child);
    // A copy of the children; with `recursive`, followed by each child's own descendants, child by child.
    [[nodiscard]] QList<TrackCollection*> descendants(bool recursive) const;
    // Whether `node` is this node or lies below it.
    [[nodiscard]] bool contains(const TrackCollection* node) const;

  private:
    int id_;
    QString name_;
    bool isTimeline_;
    TrackCollection* parent_;
    QList<TrackCollection*> children_;
};
