#pragma once

#include <QItemSelection>
#include <QItemSelectionModel>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>

#include <functional>

class Library;
class QDrag;
class QMimeData;

namespace sw::application
{

// The browser's tree of sources as a QML item ("TreeBrowser"): the library's BrowserTreeItemModel shown by a view
// made from "qrc:/data/components/browser/SourceTree.qml" (when the item is complete in a QML engine). The selection
// lives here (selectionModel); every change of the current item is announced once (treeItemSelected, then
// selectedRowChanged with its row), and a click on the item that is already current announces it again, so that the
// track table fills anew. Expanding an item lets its source list its children; Delete marks the selected items for
// removal and asks for confirmation; a new collection is selected and opened for naming. Drags of URLs and
// collections are taken on drop-enabled items (a collection never onto itself), and the view scrolls when a drag
// nears its edges.
//
// The library comes from setLibrary or, when the item is made by QML, from the context property "library".
// GUI thread only.
class TreeBrowser : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* treeModel READ treeModel NOTIFY treeModelChanged)
    Q_PROPERTY(QItemSelectionModel* selectionModel READ selectionModel NOTIFY treeModelChanged)
    Q_PROPERTY(int selectionRevision READ selectionRevision NOTIFY selectionRevisionChanged)
    Q_PROPERTY(QModelIndex editingIndex READ editingIndex NOTIFY editingIndexChanged)
    Q_PROPERTY(bool verticalScrollBarEnabled READ verticalScrollBarEnabled NOTIFY verticalScrollBarEnabledChanged)
    Q_PROPERTY(QQuickItem* view READ view CONSTANT)
  public:
    static constexpr int kIndentation = 20;
    static constexpr int kRowHeight = 22;
    static constexpr int kAutoScrollMargin = 16;

    explicit TreeBrowser(QQuickItem* parent = nullptr);
    ~TreeBrowser() override;

    // Shows the library's tree model (selecting "All tracks").
    void setLibrary(Library* library);
    [[nodiscard]] Library* library() const;
    void setTreeModel(QAbstractItemModel* model);
    [[nodiscard]] QAbstractItemModel* treeModel() const { return model_; }
    [[nodiscard]] QItemSelectionModel* selectionModel() const { return selection_; }
    [[nodiscard]] int selectionRevision() const { return selectionRevision_; }
    [[nodiscard]] QModelIndex editingIndex() const { return editingIndex_; }
    [[nodiscard]] bool verticalScrollBarEnabled() const { return verticalScrollBarEnabled_; }
    [[nodiscard]] QQuickItem* view() const { return view_; }

    Q_INVOKABLE QAbstractItemModel* model() const { return model_; }
    Q_INVOKABLE void setAcceptTrackDrops(bool accept);
    Q_INVOKABLE QVariant selectedIndex() const;
    Q_INVOKABLE void setVerticalScrollBarEnabled(bool enabled);
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void selectItem(int row, const QModelIndex& parent);
    Q_INVOKABLE void selectItem(int row);
    Q_INVOKABLE void selectNextItem();
    Q_INVOKABLE void selectPreviousItem();
    Q_INVOKABLE void toggleSelectedCollectionExpansion();
    Q_INVOKABLE bool isSelectedCollectionExpanded() const;

    // For the view ---------------------------------------------------------------------------------------------------
    Q_INVOKABLE bool isSelected(const QModelIndex& index) const;
    Q_INVOKABLE bool isEditing(const QModelIndex& index) const { return index.isValid() && index == editingIndex_; }
    // A press on an item with the keyboard modifiers (Control toggles it into the selection).
    Q_INVOKABLE void clickItem(const QModelIndex& index, int modifiers);
    // Renames the item through the model (the edit role); an empty name is refused. Ends the editing.
    Q_INVOKABLE bool renameItem(const QModelIndex& index, const QString& name);
    Q_INVOKABLE void cancelEditing();
    // Starts a drag of the item (its source's drag data); nothing for an item that cannot be dragged.
    Q_INVOKABLE void startItemDrag(const QModelIndex& index);
    // Runs a drag instead of QDrag::exec (tests); empty for the real drag.
    void setDragRunner(std::function<void(QDrag*)> runner) { dragRunner_ = std::move(runner); }

    // Whether dragged data may drop on the item: URLs onto a drop-enabled item; otherwise a text read as a number
    // (a collection id) onto a drop-enabled item with another id.
    [[nodiscard]] bool acceptsDrop(const QModelIndex& index, const QMimeData* data) const;
    // The item under a point of this item (the view's); invalid where there is none.
    [[nodiscard]] QModelIndex indexAt(const QPointF& point) const;
    // -1 towards the start, 0 none, 1 towards the end, along y (the last drag move).
    [[nodiscard]] int autoScrollDirection() const { return autoScrollDirection_; }

  public slots:
    void treeFolderSelected(const QItemSelection& selected, const QItemSelection& deselected);
    // Opens the item's name for editing.
    void edit(const QModelIndex& index);
    void addCollection();
    void collapsed(const QModelIndex& index);
    // Lets the item's source list its children.
    void expanded(const QModelIndex& index);
    void activated(const QModelIndex& index);
    // A click on the current item announces it again.
    void clicked(const QModelIndex& index);
    void doubleClicked(const QModelIndex& index);
    void entered(const QModelIndex& index);
    void pressed(const QModelIndex& index);
    void viewportEntered();
    // Announces `current` when it differs from `previous` and can be selected.
    void selectionChanged(const QModelIndex& current, const QModelIndex& previous);
    void collectionDataChanged(const QModelIndex& first, const QModelIndex& last);
    // Shows the collections, selects the new item alone and opens its name for editing.
    void nameCreatedItem(const QModelIndex& index);
    void keyPressEvent(QKeyEvent* event) override;

  signals:
    void treeItemSelected(const QModelIndex& index);
    void treeItemRenamed(const QModelIndex& index);
    void selectedRowChanged(const QVariant& index);
    void selectedFolderChanged(const QString& name);
    void treeModelChanged();
    void selectionRevisionChanged();
    void editingIndexChanged();
    void verticalScrollBarEnabledChanged();

  protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void createView();
    void announce(const QModelIndex& index);
    void moveCurrent(int step);
    void reveal(const QModelIndex& index);
    void deleteSelectedItems();
    [[nodiscard]] QModelIndex neighbour(const QModelIndex& index, int step) const;
    [[nodiscard]] bool isExpanded(const QModelIndex& index) const;
    void setExpanded(const QModelIndex& index, bool expanded);
    void autoScroll(const QPointF& point);

    QPointer<Library> library_;
    QPointer<QAbstractItemModel> model_;
    QItemSelectionModel* selection_ = nullptr;
    QPersistentModelIndex firstItem_;
    QPersistentModelIndex editingIndex_;
    QQuickItem* view_ = nullptr;
    int selectionRevision_ = 0;
    int autoScrollDirection_ = 0;
    bool verticalScrollBarEnabled_ = true;
    bool announced_ = false; // set when the selection model's current change announced an item
    std::function<void(QDrag*)> dragRunner_;
};

} // namespace sw::application
