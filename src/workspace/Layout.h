#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <vector>

class LayoutItem;
class LayoutModel;

// A named arrangement of gear windows: identity, flags and the ordered list of its items. Belongs to the layout
// model that read or added it. The layout owns every item that first entered it, also items taken out of its list
// later: a window may still point at them, so they live until the layout goes. GUI thread.
class Layout : public QObject
{
    Q_OBJECT
  public:
    explicit Layout(QObject* parent = nullptr);
    ~Layout() override;

    [[nodiscard]] const QUuid& id() const { return id_; }
    void setId(const QUuid& id) { id_ = id; }
    [[nodiscard]] const QString& name() const { return name_; }
    void setName(const QString& name) { name_ = name; }
    // 1 user layout, 0 supplied layout. Every layout the program makes is a user layout.
    [[nodiscard]] int type() const { return type_; }
    [[nodiscard]] bool isLocked() const { return locked_; }
    void setLocked(bool locked) { locked_ = locked; }
    [[nodiscard]] const QString& filePath() const { return filePath_; }
    void setFilePath(const QString& path) { filePath_ = path; }
    [[nodiscard]] bool isDirty() const { return dirty_; }
    void setDirty(bool dirty) { dirty_ = dirty; }
    [[nodiscard]] int version() const { return version_; }
    void setVersion(int version) { version_ = version; }
    [[nodiscard]] LayoutModel* model() const { return model_; }
    void setModel(LayoutModel* model) { model_ = model; }

    // Writes the layout's file through its model; nothing without one.
    void save(bool force);

    [[nodiscard]] QList<LayoutItem*> items() const { return items_; }
    [[nodiscard]] QList<LayoutItem*> itemsOfType(int gearType) const;

    // These mark the layout dirty.
    void addItem(LayoutItem* item);
    void setItems(const QList<LayoutItem*>& items);
    void clearItems();
    // An index at or past the end changes nothing; any other marks the layout dirty, and removes the entry when it
    // is not negative.
    void removeItemAt(int index);
    // These leave the dirty flag alone.
    void removeItem(LayoutItem* item);
    // Moves the first item of that gear type and type index to `position` (0 <= position < count).
    void moveItem(int gearType, int typeIndex, int position);

  private:
    void adopt(LayoutItem* item);

    QUuid id_;
    QString name_;
    int type_ = 1;
    QList<LayoutItem*> items_;
    bool locked_ = false;
    QString filePath_;
    bool dirty_ = false;
    int version_ = 1;
    LayoutModel* model_ = nullptr;
    std::vector<std::unique_ptr<LayoutItem>> owned_;
};
