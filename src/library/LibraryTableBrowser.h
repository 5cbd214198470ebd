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

#include <memory>

class BrowserDataSource;
class Library;
class LibraryFileSystemModel;

namespace sw::application
{

class FileIconProvider;

// The browser's track table as a QML item ("LibraryTableBrowser"): it owns the table's model (TrackTableModel), the
// local-folder model it can show and the selection model of the table's rows, and lets the browser's QML, the tree's
// data sources and the browser window fill the table from a tree item (the population rule), a collection, one of
// the fixed selections or a folder; search it; select rows; hide columns; and report a row's track as a map of
// texts (fileSelected). The view that draws the table is the QML component's; it reads `model`, `selectionModel`
// and `hiddenColumns` and scrolls where scrollToRowRequested says.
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
  public:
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

  public slots:
    void setModel(TrackTableModel* model);
    // The folder text becomes the index's display text.
    void setIndex(const QModelIndex& index);
    QString currentFolder() const { return currentFolder_; }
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
    void modelChanged();
    void hiddenColumnsChanged();
    // The view should scroll so that the row is visible.
    void scrollToRowRequested(int row);

  protected:
    void componentComplete() override;

  private:
    void clearSearch();
    // Selects the row alone and makes it current.
    void selectAlone(int row);
    void revealSelection();
    void showLibrary();
    // Shows the folder again when the file-system model has made its node anew (it may drop and re-read a folder).
    void reattachDirectory();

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
};

} // namespace sw::application
