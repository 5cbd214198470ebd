#pragma once

#include <QIcon>
#include <QMetaType>
#include <QList>
#include <QString>
#include <QVariant>

class BrowserDataSource;

// A node of the browser's tree of sources: its title, the source's key for it (a collection id, a folder, a
// playlist id, a text), an icon, the source that answers for it and extra item flags that the model adds to the
// source's. Owns its children (destroyed with it); removing a child does not destroy it. Plain class, GUI thread.
class BrowserTreeItem
{
  public:
    BrowserTreeItem() = default;
    BrowserTreeItem(BrowserDataSource* dataSource, BrowserTreeItem* parent, const QString& title,
                    const QVariant& data);
    ~BrowserTreeItem();
    BrowserTreeItem(const BrowserTreeItem&) = delete;
    BrowserTreeItem& operator=(const BrowserTreeItem&) = delete;

    [[nodiscard]] BrowserTreeItem* parent() const { return parent_; }
    void setParent(BrowserTreeItem* parent) { parent_ = parent; }
    [[nodiscard]] QString title() const { return title_; }
    void setTitle(const QString& title) { title_ = title; }
    [[nodiscard]] QVariant data() const { return data_; }
    void setData(const QVariant& data) { data_ = data; }
    [[nodiscard]] QIcon icon() const { return icon_; }
    void setIcon(const QIcon& icon) { icon_ = icon; }
    [[nodiscard]] BrowserDataSource* dataSource() const { return dataSource_; }
    [[nodiscard]] int extraFlags() const { return extraFlags_; }
    void setExtraFlags(int flags) { extraFlags_ = flags; }

    [[nodiscard]] int childCount() const { return static_cast<int>(children_.size()); }
    // Null for a row outside the children.
    [[nodiscard]] BrowserTreeItem* child(int row) const;
    [[nodiscard]] QList<BrowserTreeItem*> children() const { return children_; }
    void appendChild(BrowserTreeItem* child);
    // Nothing for a negative row or one after the end.
    void insertChildren(int row, const QList<BrowserTreeItem*>& children);
    // Nothing for a row outside the children.
    void removeChild(int row);
    // Nothing when the row is negative or the range runs past the end.
    void removeChildren(int row, int count);

  private:
    BrowserTreeItem* parent_ = nullptr;
    QList<BrowserTreeItem*> children_;
    QString title_;
    QVariant data_;
    QIcon icon_;
    BrowserDataSource* dataSource_ = nullptr;
    int extraFlags_ = 0;
};

// QML hands items to the table browser's populate.
Q_DECLARE_METATYPE(BrowserTreeItem*)
