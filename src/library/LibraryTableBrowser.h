#pragma once

#include "library/BrowserTreeItem.h"
#include "library/TrackTableModel.h"

#include <QItemSelectionModel>
#include <QList>
#include <QModelIndex>
#include <QPointer>
#include <QQuickItem>
#include <QSet>
#include <QVariantMap>

#include <functional>
#include <memory>

class BrowserDataSource;
class QDrag;
class QMimeData;
class TrackTableColumnOrder;
class Library;
class LibraryFileSystemModel;

namespace sw::application
{

class FileIconProvider;

// The browser's track table as a QML item ("LibraryTableBrowser"): it owns the table's model (TrackTableModel), the
// local-folder model it can show and the selection model of the table's rows, and lets the browser's QML, the tree's
// data sources and the browser window fill the table from a tree item (the population rule), a collection, one of
// the fixed selections or a folder; search it; select rows; hide columns; and report a row's track as a map of
// texts (fileSelected). The view that draws the table is made from "qrc:/data/components/browser/TrackTable.qml"
// when the item is complete in a QML engine; it shows `viewModel` (the table model with the columns in the user's
// order), reads the widths, the sort and the selection from here and hands clicks, keys, ratings, edits and drags
// back. The header's layout (column order, widths, hidden columns as width 0, sort) round-trips through
// headerState and restoreHeaderState.
//
// The library comes from setLibrary or, when the item is made by QML, from the context property "library". Every
// filling clears the search, and every change of the folder text is announced through currentFolderChanged.
//
// GUI thread only.
class LibraryTableBrowser : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(TrackTableModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QItemSelectionModel* selectionModel READ selectionModel NOTIFY modelChanged)
    Q_PROPERTY(QString currentFolder READ currentFolder WRITE setCurrentFolder NOTIFY currentFolderChanged)
    Q_PROPERTY(QList<int> hiddenColumns READ hiddenColumns NOTIFY hiddenColumnsChanged)
    Q_PROPERTY(QAbstractItemModel* viewModel READ viewModel CONSTANT)
    Q_PROPERTY(int columnRevision READ columnRevision NOTIFY columnsChanged)
    Q_PROPERTY(int sortColumn READ sortColumn NOTIFY columnsChanged)
    Q_PROPERTY(int sortOrder READ sortOrder NOTIFY columnsChanged)
    Q_PROPERTY(int selectionRevision READ selectionRevision NOTIFY selectionRevisionChanged)
    Q_PROPERTY(QQuickItem* view READ view CONSTANT)
  public:
    static constexpr int kRowHeight = 20;
    static constexpr int kMinimumColumnWidth = 20;
    static constexpr int kDefaultColumnWidth = 100;
    explicit LibraryTableBrowser(QQuickItem* parent = nullptr);
    ~LibraryTableBrowser() override;

    // Makes the table's model over the library's models (replacing one made before).
    void setLibrary(Library* library);
    [[nodiscard]] Library* library() const;

    [[nodiscard]] TrackTableModel* model() const { return model_; }
    [[nodiscard]] QItemSelectionModel* selectionModel() const { return selection_; }
    [[nodiscard]] LibraryFileSystemModel* fileSystemModel() const { return fileSystemModel_; }
    [[nodiscard]] QList<int> hiddenColumns() const;
    Q_INVOKABLE bool isColumnHidden(int column) const { return hidden_.contains(column); }

    // For the data sources: resets the table model's filter (its rows follow 100 ms later).
    void resetFilter();
    // Emits currentFolderChanged with the current folder text.
    void announceCurrentFolder();
    // Hides "Art", "Added to library", "ID", "Play count" and "Persistent ID".
    void hideDefaultColumns();
    void setCollectionDataSource(BrowserDataSource* source) { collectionDataSource_ = source; }
    [[nodiscard]] BrowserDataSource* collectionDataSource() const { return collectionDataSource_; }

    // The row's values by the texts the preview and the browser show ("track", "artist", ... "art", "id").
    [[nodiscard]] QVariantMap trackInfo(const QModelIndex& index) const;

    Q_INVOKABLE void toggleColumn(int column);
    // Fills the table from a tree item through its data source; a null item does nothing.
    Q_INVOKABLE void populate(BrowserTreeItem* rule);
    // The same for an index of the tree model (its internal pointer is the item).
    Q_INVOKABLE void populate(const QModelIndex& index);
    Q_INVOKABLE BrowserTreeItem* populationRule() const { return rule_; }

    // The view ---------------------------------------------------------------------------------------------------
    // The QML view made from TrackTable.qml; null before the item is complete in an engine.
    [[nodiscard]] QQuickItem* view() const { return view_; }
    [[nodiscard]] QAbstractItemModel* viewModel() const;
    [[nodiscard]] int columnRevision() const { return columnRevision_; }
    [[nodiscard]] int selectionRevision() const { return selectionRevision_; }
    // The model column shown at a view column, and back (-1 when not shown).
    Q_INVOKABLE int modelColumn(int viewColumn) const;
    Q_INVOKABLE int viewColumn(int modelColumn) const;
    // The width of the view column: 0 while its model column is hidden.
    Q_INVOKABLE qreal columnWidth(int viewColumn) const;
    // The model column's width while shown (kept while it is hidden).
    [[nodiscard]] int shownWidth(int modelColumn) const;
    // Sets the view column's width (at least kMinimumColumnWidth); a hidden column is left alone.
    Q_INVOKABLE void resizeColumn(int viewColumn, qreal width);
    // Moves the view column to the view position `to`; the others keep their order.
    Q_INVOKABLE void moveColumn(int from, int to);
    // A click on a header section: sorts by its model column, ascending first, then the other way on each click.
    Q_INVOKABLE void sortByViewColumn(int viewColumn);
    void sortBy(int modelColumn, Qt::SortOrder order);
    [[nodiscard]] int sortColumn() const { return sortColumn_; }
    [[nodiscard]] int sortOrder() const { return sortOrder_; }
    // Our own text form of the header: version, column order, widths (0 for hidden), sort column and order.
    Q_INVOKABLE QByteArray headerState() const;
    // Takes a state made by headerState; a state that does not parse gives the default layout (false).
    Q_INVOKABLE bool restoreHeaderState(const QByteArray& state);
    // The default layout: the default column order, the default widths, the default columns hidden, no sort.
    void resetHeader();
    // The columns a DJ sorts by first (Title, Artist, BPM, Key, Length, Album, Genre, Rating), then the rest in model
    // order: view column -> model column.
    [[nodiscard]] static QList<int> defaultColumnOrder();

    Q_INVOKABLE bool isRowSelected(int row) const;
    [[nodiscard]] QList<int> selectedRows() const;
    // A press on a row with the keyboard modifiers: alone, Control toggles, Shift extends from the anchor. Reports
    // the row (clicked).
    Q_INVOKABLE void pressRow(int row, int modifiers);
    // Rows the view shows in a page (Page Up and Page Down move by it).
    Q_INVOKABLE void setPageRows(int rows) { pageRows_ = std::max(1, rows); }

    // Ratings: the number of dots under the pointer at x in a rating cell (18 pixels a dot, 5 dots); the committed
    // rating when x lies outside them.
    Q_INVOKABLE static int starAtPosition(int x, int committedRating = 0);
    // Only the library's rows are rated (their column 19 is a library id); iTunes and folder rows are read-only.
    Q_INVOKABLE bool canRate(int row) const;
    // Rates the row's track through the library; false when the row cannot be rated.
    Q_INVOKABLE bool rateRow(int row, int rating);
    // BPM and Key are edited in place, on rows whose source allows it.
    Q_INVOKABLE bool canEdit(int row, int modelColumn) const;
    Q_INVOKABLE bool editCell(int row, int modelColumn, const QString& text);

    // The drag data of the selected rows (the source's shared track drag data); null with nothing selected.
    [[nodiscard]] QMimeData* selectedTracksMimeData() const;
    // Starts the drag of the selected rows (copy action, the clip image); nothing with nothing selected.
    Q_INVOKABLE void startTrackDrag();
    // Runs a drag instead of QDrag::exec (tests); empty for the real drag.
    void setDragRunner(std::function<void(QDrag*)> runner) { dragRunner_ = std::move(runner); }
    // Delete: marks the selected rows' tracks for removal from the population rule and shows the confirmation.
    Q_INVOKABLE void deleteSelectedTracks();

  public slots:
    void setModel(TrackTableModel* model);
    // The folder text becomes the index's display text.
    void setIndex(const QModelIndex& index);
    QString currentFolder() const { return currentFolder_; }
    // The text that names a folder of the disk over the table: its path as the system writes it.
    [[nodiscard]] static QString folderCaption(const QString& path);
    void setCurrentFolder(const QString& text);
    // A collection row whose column 1 holds its id: the library's tracks in that collection.
    void selectCollection(const QModelIndex& index);
    // "Hot" (rated), "Most played" or "All tracks" of the library, by the index's display text.
    void selectDynamicCollection(const QModelIndex& index);
    // An index of a file-system model: that folder's audio files; an invalid index does nothing.
    void selectDirectory(const QModelIndex& index);
    // Selects the row alone and reports it (clicked); a row out of range does nothing.
    void selectRow(int row);
    void selectNextTrack();
    void selectPreviousTrack();
    // Shows only the rows whose search fields ("librarySearchFields") contain the text; an empty text shows all.
    virtual void search(const QString& text);
    // Reports the row: fileSelected with its track information, then selectedIndexChanged.
    void clicked(const QModelIndex& index);
    // Up, Down, Page Up and Page Down ask the view to show the first selected row.
    void keyPressEvent(QKeyEvent* event) override;

  signals:
    void fileSelected(const QVariantMap& fileInfo);
    void selectedIndexChanged(const QModelIndex& index);
    void currentFolderChanged(const QString& path);
    void columnSelectionMenuRequested();
    // The empty library's hint asks for a scan of the library folder (emitted from QML).
    void scanRequested();
    void modelChanged();
    void hiddenColumnsChanged();
    // The view should scroll so that the row is visible.
    void scrollToRowRequested(int row);
    void columnsChanged();
    void selectionRevisionChanged();

  protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

  private:
    void clearSearch();
    // Selects the row alone and makes it current.
    void selectAlone(int row);
    void revealSelection();
    void showLibrary();
    // Shows the folder again when the file-system model has made its node anew (it may drop and re-read a folder).
    void reattachDirectory();
    void createView();
    void moveCurrent(int step, bool extend);
    void columnsEdited();

    QPointer<Library> library_;
    QPointer<TrackTableModel> model_;
    TrackTableModel* ownModel_ = nullptr;
    QItemSelectionModel* selection_ = nullptr;
    LibraryFileSystemModel* fileSystemModel_ = nullptr;
    QString currentFolder_;
    QString directory_; // the folder shown, while the file-system model is the source
    BrowserTreeItem* rule_ = nullptr;
    BrowserDataSource* collectionDataSource_ = nullptr;
    QSet<int> hidden_;
    QMetaObject::Connection treeConnection_;
    std::unique_ptr<FileIconProvider> iconProvider_;
    TrackTableColumnOrder* columns_ = nullptr;
    QList<int> widths_; // by model column, while shown
    int sortColumn_ = -1;
    int sortOrder_ = Qt::AscendingOrder;
    int columnRevision_ = 0;
    int selectionRevision_ = 0;
    int anchorRow_ = -1;
    int pageRows_ = 16;
    QQuickItem* view_ = nullptr;
    std::function<void(QDrag*)> dragRunner_;
};

} // namespace sw::application
