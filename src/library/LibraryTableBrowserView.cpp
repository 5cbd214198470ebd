// The track table browser's side of its QML view: the column layout and its saved form, the row selection, ratings,
// in-place edits, the drag of tracks and the deletion of the selected tracks.
#include "library/LibraryTableBrowser.h"

#include "library/BrowserDataSource.h"
#include "library/BrowserViewSupport.h"
#include "library/Library.h"
#include "library/LibraryTrackModel.h"
#include "library/TrackColumns.h"
#include "common/TrackTableColumnOrder.h"
#include "library/TrackTableModel.h"

#include <QDrag>
#include <QMimeData>
#include <QPixmap>

#include <algorithm>
#include <numeric>

namespace sw::application
{

namespace
{

const QString kTrackTableUrl = QStringLiteral("qrc:/data/components/browser/TrackTable.qml");
const QString kDeleteTracksUrl = QStringLiteral("qrc:/data/components/dialogs/DeleteTracksConfirmationDialog.qml");
const QString kDragImage = QStringLiteral(":/data/materials/textures/skin/button_clip_strect_left.png");
// First line of the saved column layout, together with the version below. restoreHeaderState
// compares both exactly, so changing either one makes layouts saved before unreadable and puts
// users back on the default columns.
const QByteArray kHeaderMagic = "KestroTrackHeader";
constexpr int kHeaderVersion = 1;
// Used twice: resizeColumn cuts a wider column down to it, while restoreHeaderState refuses a
// whole saved layout that holds a wider one.
constexpr int kMaximumColumnWidth = 4000;
constexpr int kDotWidth = 18;
constexpr int kDotCount = 5;
// Names listed in a confirmation; the rest are counted.
constexpr int kNamesShown = 8;

// Width a column gets from resetHeader. Columns not named here share kDefaultColumnWidth, so a new
// column needs no entry.
int defaultWidth(int column)
{
    switch (column) {
    case TRACKCOLUMN_TITLE:
    case TRACKCOLUMN_ARTIST:
    case TRACKCOLUMN_COMMENT:
    case TRACKCOLUMN_PATH:
        return 200;
    case TRACKCOLUMN_RATING:
        return 150;
    case TRACKCOLUMN_YEAR:
    case TRACKCOLUMN_TRACK:
    case TRACKCOLUMN_LENGTH:
    case TRACKCOLUMN_BPM:
    case TRACKCOLUMN_KEY:
    case TRACKCOLUMN_GROUPING:
        return 60;
    default:
        return LibraryTableBrowser::kDefaultColumnWidth;
    }
}

// "a b c" as ints; false when a word is not one.
bool parseInts(const QByteArray& text, QList<int>* values)
{
    values->clear();
    for (const QByteArray& word : text.split(' ')) {
        // Doubled spaces give empty words, which are skipped: "4  7" reads as 4 and 7. An empty
        // text therefore succeeds with an empty list, and the caller has to check how many numbers
        // came out.
        if (word.isEmpty())
            continue;
        bool ok = false;
        const int value = word.toInt(&ok);
        if (!ok)
            return false;
        values->append(value);
    }
    return true;
}

// The counterpart of parseInts: the words are joined by one space, and an empty list gives an
// empty text.
QByteArray joinInts(const QList<int>& values)
{
    QByteArrayList words;
    for (int value : values)
        words.append(QByteArray::number(value));
    return words.join(' ');
}

} // namespace

// Columns ----------------------------------------------------------------------------------------------------------

QAbstractItemModel* LibraryTableBrowser::viewModel() const
{
    return columns_;
}

int LibraryTableBrowser::modelColumn(int viewColumn) const
{
    // A position outside the order comes back unchanged, so -1 stays -1 and too large a number
    // stays too large. Callers that index with the result check its range themselves.
    return columns_->order().value(viewColumn, viewColumn);
}

// Gives -1 for a column the order does not hold.
int LibraryTableBrowser::viewColumn(int modelColumn) const
{
    return static_cast<int>(columns_->order().indexOf(modelColumn));
}

// A hidden column keeps its place in the order and merely reports a width of 0, so the view
// positions of the columns after it do not shift when it is hidden or shown.
qreal LibraryTableBrowser::columnWidth(int viewColumn) const
{
    const int column = modelColumn(viewColumn);
    return hidden_.contains(column) ? 0 : shownWidth(column);
}

int LibraryTableBrowser::shownWidth(int modelColumn) const
{
    return widths_.value(modelColumn, kDefaultColumnWidth);
}

// Takes a view position but stores the width under the model column, so the width follows the
// column when it is moved. A hidden column is refused: its width on screen is 0, and taking that
// over would lose the width it has when shown again.
void LibraryTableBrowser::resizeColumn(int viewColumn, qreal width)
{
    const int column = modelColumn(viewColumn);
    if (column < 0 || column >= widths_.size() || hidden_.contains(column))
        return;
    const int rounded = std::clamp(static_cast<int>(std::lround(width)), kMinimumColumnWidth, kMaximumColumnWidth);
    // Compared after rounding and clamping, so a drag that stays within the same whole number, or
    // goes on past a limit, raises no revision and no signal.
    if (widths_[column] == rounded)
        return;
    widths_[column] = rounded;
    columnsEdited();
}

// Both arguments are view positions. The column is taken out and put in at the target, and those
// between close up: with the order 0 1 2, moving 0 to 2 gives 1 2 0.
void LibraryTableBrowser::moveColumn(int from, int to)
{
    QList<int> order = columns_->order();
    if (from < 0 || from >= order.size() || to < 0 || to >= order.size() || from == to)
        return;
    order.move(from, to);
    columns_->setOrder(order);
    columnsEdited();
}

// Sorting by a new column starts ascending. The same column again turns to descending, and once
// more back to ascending.
void LibraryTableBrowser::sortByViewColumn(int viewColumn)
{
    const int column = modelColumn(viewColumn);
    if (column < 0 || column >= kTrackColumnCount)
        return;
    const bool flip = column == sortColumn_ && sortOrder_ == Qt::AscendingOrder;
    sortBy(column, flip ? Qt::DescendingOrder : Qt::AscendingOrder);
}

// A column number out of range becomes -1, which stands for no sort column. The choice is
// remembered even without a model, so headerState can still save it.
void LibraryTableBrowser::sortBy(int modelColumn, Qt::SortOrder order)
{
    sortColumn_ = modelColumn >= 0 && modelColumn < kTrackColumnCount ? modelColumn : -1;
    sortOrder_ = order;
    if (model_ != nullptr)
        model_->sort(sortColumn_, order);
    columnsEdited();
}

// The revision is raised before the signal goes out, so whoever answers the signal already reads
// the new number.
void LibraryTableBrowser::columnsEdited()
{
    ++columnRevision_;
    emit columnsChanged();
}

// Puts widths, order, hidden columns and sorting back to their defaults. Hidden columns get a
// width as well, so they have one ready when shown later. restoreHeaderState also starts from
// here.
void LibraryTableBrowser::resetHeader()
{
    widths_.resize(kTrackColumnCount);
    for (int column = 0; column < kTrackColumnCount; ++column)
        widths_[column] = defaultWidth(column);
    columns_->setOrder(defaultColumnOrder());
    // Kept for the comparison below: the set is emptied and filled again, and hiddenColumnsChanged
    // should go out just when the result differs.
    const QSet<int> before = hidden_;
    hidden_.clear();
    hideDefaultColumns();
    if (before != hidden_)
        emit hiddenColumnsChanged();
    sortColumn_ = -1;
    sortOrder_ = Qt::AscendingOrder;
    if (model_ != nullptr)
        model_->sort(-1);
    columnsEdited();
}

// The eight columns named come first and the rest follow by number, without repeats. The result
// must hold each column number exactly once, since restoreHeaderState accepts a saved order on
// that condition alone.
QList<int> LibraryTableBrowser::defaultColumnOrder()
{
    QList<int> order = {TRACKCOLUMN_TITLE,  TRACKCOLUMN_ARTIST, TRACKCOLUMN_BPM,   TRACKCOLUMN_KEY,
                        TRACKCOLUMN_LENGTH, TRACKCOLUMN_ALBUM,  TRACKCOLUMN_GENRE, TRACKCOLUMN_RATING};
    for (int column = 0; column < kTrackColumnCount; ++column) {
        if (!order.contains(column))
            order.append(column);
    }
    return order;
}

// Writes four lines of text: magic and version, the order as model columns by view position, the
// widths by model column, and the sort column with its direction. A hidden column is saved as
// width 0, so its own width is not kept and it returns with the default one.
QByteArray LibraryTableBrowser::headerState() const
{
    QList<int> widths;
    for (int column = 0; column < kTrackColumnCount; ++column)
        widths.append(hidden_.contains(column) ? 0 : shownWidth(column));
    return kHeaderMagic + ' ' + QByteArray::number(kHeaderVersion) + "\norder " + joinInts(columns_->order()) +
           "\nwidths " + joinInts(widths) + "\nsort " + QByteArray::number(sortColumn_) + ' ' +
           QByteArray::number(sortOrder_) + '\n';
}

// Parses and checks the whole text before anything is changed. Text that fails a check leaves the
// browser on the default layout, not on the one it had before, and returns false.
bool LibraryTableBrowser::restoreHeaderState(const QByteArray& state)
{
    QList<int> order;
    QList<int> widths;
    QList<int> sort;
    bool ok = false;
    // Trimming removes the line end that headerState puts last; otherwise the split would give a
    // fifth, empty line and the count below would fail.
    const QByteArrayList lines = state.trimmed().split('\n');
    if (lines.size() == 4 && lines[0] == kHeaderMagic + ' ' + QByteArray::number(kHeaderVersion) &&
        lines[1].startsWith("order ") && lines[2].startsWith("widths ") && lines[3].startsWith("sort ") &&
        parseInts(lines[1].mid(6), &order) && parseInts(lines[2].mid(7), &widths) &&
        parseInts(lines[3].mid(5), &sort)) {
        // Sorted, a valid order equals 0, 1, 2 and so on, which rules out missing, repeated and
        // out-of-range columns in one comparison. With three columns, 2 0 1 passes, while 2 2 0
        // sorts to 0 2 2 and is refused.
        QList<int> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        QList<int> identity(kTrackColumnCount);
        std::iota(identity.begin(), identity.end(), 0);
        ok = sorted == identity && widths.size() == kTrackColumnCount &&
             std::all_of(widths.cbegin(), widths.cend(), [](int w) { return w >= 0 && w <= kMaximumColumnWidth; }) &&
             sort.size() == 2 && sort[0] >= -1 && sort[0] < kTrackColumnCount &&
             (sort[1] == Qt::AscendingOrder || sort[1] == Qt::DescendingOrder);
    }
    // Done for a valid state too: it gives the columns saved as hidden, whose width reads 0, a
    // usable default width.
    resetHeader();
    if (!ok)
        return false;
    columns_->setOrder(order);
    hidden_.clear();
    for (int column = 0; column < kTrackColumnCount; ++column) {
        // Zero means hidden. Other widths below the minimum are raised to it rather than refused.
        if (widths[column] == 0)
            hidden_.insert(column);
        else
            widths_[column] = std::max(widths[column], static_cast<int>(kMinimumColumnWidth));
    }
    emit hiddenColumnsChanged();
    // Comes last because sortBy ends in columnsEdited, which announces the order and widths set
    // directly above.
    sortBy(sort[0], static_cast<Qt::SortOrder>(sort[1]));
    return true;
}

// Selection --------------------------------------------------------------------------------------------------------

bool LibraryTableBrowser::isRowSelected(int row) const
{
    return selection_ != nullptr && model_ != nullptr && selection_->isRowSelected(row, QModelIndex());
}

// The selection model lists rows in the order of its ranges, which depends on how they were
// picked, so they are sorted into ascending row order here.
QList<int> LibraryTableBrowser::selectedRows() const
{
    QList<int> rows;
    if (selection_ == nullptr)
        return rows;
    for (const QModelIndex& index : selection_->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void LibraryTableBrowser::pressRow(int row, int modifiers)
{
    if (model_ == nullptr || row < 0 || row >= model_->rowCount())
        return;
    const QModelIndex index = model_->index(row, 0);
    constexpr auto rows = QItemSelectionModel::Rows;
    // The anchor stays where it is in this branch, so repeated Shift presses stretch from the same
    // row: with the anchor at 3, pressing 7 selects 3 to 7 and then pressing 1 selects 1 to 3.
    // With Control held as well, the range is added to the selection. Without a usable anchor,
    // Shift alone acts like a plain press.
    if ((modifiers & Qt::ShiftModifier) != 0 && anchorRow_ >= 0 && anchorRow_ < model_->rowCount()) {
        const QItemSelection range(model_->index(std::min(anchorRow_, row), 0),
                                   model_->index(std::max(anchorRow_, row), 0));
        const auto keep = (modifiers & Qt::ControlModifier) != 0 ? QItemSelectionModel::Select
                                                                  : QItemSelectionModel::ClearAndSelect;
        selection_->select(range, keep | rows);
        // NoUpdate moves the current row alone; the selection was settled by the call above and
        // would otherwise be altered again.
        selection_->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    } else if ((modifiers & Qt::ControlModifier) != 0) {
        // Toggles the row and makes it current in one call. The anchor moves here even when the
        // press deselects the row.
        selection_->setCurrentIndex(index, QItemSelectionModel::Toggle | rows);
        anchorRow_ = row;
    } else {
        selectAlone(row);
    }
    clicked(index);
}

// Moves by `step` rows and stops at either end: from row 8 of 10, a step of 5 lands on row 9. With
// no current row, a step down starts at the first row and a step up at the last. With `extend`,
// the selection becomes the range between the anchor and the new row.
void LibraryTableBrowser::moveCurrent(int step, bool extend)
{
    if (model_ == nullptr || model_->rowCount() == 0) {
        revealSelection();
        return;
    }
    const QModelIndex current = selection_->currentIndex();
    const int row = current.isValid() ? std::clamp(current.row() + step, 0, static_cast<int>(model_->rowCount()) - 1)
                                      : (step > 0 ? 0 : static_cast<int>(model_->rowCount()) - 1);
    if (extend && anchorRow_ >= 0 && anchorRow_ < model_->rowCount()) {
        selection_->select(QItemSelection(model_->index(std::min(anchorRow_, row), 0),
                                          model_->index(std::max(anchorRow_, row), 0)),
                           QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        selection_->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
        // This branch returns before revealSelection, so it asks for the scroll itself, to the
        // moved end of the range.
        emit scrollToRowRequested(row);
        return;
    }
    selectAlone(row);
    revealSelection();
}

// Ratings and edits ------------------------------------------------------------------------------------------------

int LibraryTableBrowser::starAtPosition(int x, int committedRating)
{
    const int width = kDotWidth; // the dots' row (5 x 18) over the count
    // Adding half a dot rounds to the nearest count: x 8 gives 17 / 18 = 0, x 9 gives 1, and x 81
    // to 98 gives 5. From x 99 the result is 6 and the committed rating stands.
    const int count = (x + width / 2) / width;
    return count < 0 || count > kDotCount ? committedRating : count;
}

bool LibraryTableBrowser::canRate(int row) const
{
    // The rows of the library's own model carry library ids in column 19; the iTunes model's ids are its own and a
    // folder's rows have none, so those are never rated (a library track merely sharing the number is left alone).
    return library_ != nullptr && model_ != nullptr && model_->sourceModel() != nullptr &&
           model_->sourceModel() == model_->libraryTrackModel() && row >= 0 && row < model_->rowCount();
}

bool LibraryTableBrowser::rateRow(int row, int rating)
{
    if (!canRate(row) || rating < 0 || rating > kDotCount)
        return false;
    // The id is read through the shown row, so the rating reaches the right track whatever the
    // sorting.
    const int id = model_->index(row, TRACKCOLUMN_ID).data().toInt();
    library_->setRating(id, rating);
    return true;
}

// Tempo and key are the two columns edited in place, and the model's flags must permit the cell as
// well. A row out of range gives an invalid index and so false.
bool LibraryTableBrowser::canEdit(int row, int modelColumn) const
{
    if (model_ == nullptr || (modelColumn != TRACKCOLUMN_BPM && modelColumn != TRACKCOLUMN_KEY))
        return false;
    const QModelIndex index = model_->index(row, modelColumn);
    return index.isValid() && (model_->flags(index) & Qt::ItemIsEditable) != 0;
}

bool LibraryTableBrowser::editCell(int row, int modelColumn, const QString& text)
{
    if (!canEdit(row, modelColumn))
        return false;
    QVariant value = text.trimmed();
    if (modelColumn == TRACKCOLUMN_BPM) {
        bool ok = false;
        // Reads the number in C notation whatever the user's locale: "128.5" is taken, "128,5" and
        // an empty text are refused. Both limits, 0 and 999, are accepted.
        const double tempo = text.trimmed().toDouble(&ok);
        if (!ok || tempo < 0 || tempo > 999)
            return false;
        value = tempo;
    }
    if (!model_->setData(model_->index(row, modelColumn), value, Qt::EditRole))
        return false;
    // Stored at once, as a rating is: an edit left for some later submit is lost when the program ends first.
    if (LibraryTrackModel* library = model_->libraryTrackModel();
        library != nullptr && model_->sourceModel() == library)
        library->submit();
    return true;
}

// Drag and delete --------------------------------------------------------------------------------------------------

QMimeData* LibraryTableBrowser::selectedTracksMimeData() const
{
    if (model_ == nullptr || selection_ == nullptr || !selection_->hasSelection())
        return nullptr;
    // Lists rows selected in full, one index per row, so the list can be empty although
    // hasSelection() said yes. The caller owns the returned data.
    const QModelIndexList rows = selection_->selectedRows(TRACKCOLUMN_TITLE);
    return rows.isEmpty() ? nullptr : model_->mimeData(rows);
}

void LibraryTableBrowser::startTrackDrag()
{
    QMimeData* data = selectedTracksMimeData();
    if (data == nullptr)
        return;
    auto* drag = new QDrag(this);
    // The drag object takes over ownership of the data here; the early return above comes before
    // there is anything to free.
    drag->setMimeData(data);
    const QPixmap image(kDragImage);
    if (!image.isNull()) {
        drag->setPixmap(image);
        drag->setHotSpot(QPoint(image.width() / 2, image.height() / 2));
    }
    // A runner set from outside takes the place of exec(), which otherwise blocks until the drop
    // has ended.
    if (dragRunner_)
        dragRunner_(drag);
    else
        drag->exec(Qt::CopyAction, Qt::CopyAction);
    // The drag is a child of the browser, so without this each one would stay until the browser
    // itself goes.
    drag->deleteLater();
}

// Deletes nothing itself: it hands the selected rows to the library as marked, then opens the
// dialog that asks. The library is called with an empty list too when nothing is selected.
void LibraryTableBrowser::deleteSelectedTracks()
{
    QModelIndexList rows;
    QStringList names;
    if (model_ != nullptr && selection_ != nullptr) {
        rows = selection_->selectedRows(TRACKCOLUMN_PERSISTENTID);
        // Puts the rows in the order shown, so the names in the message read like the table.
        std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        for (const QModelIndex& index : rows) {
            const QString artist = index.siblingAtColumn(TRACKCOLUMN_ARTIST).data().toString();
            const QString title = index.siblingAtColumn(TRACKCOLUMN_TITLE).data().toString();
            names.append(artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title);
        }
    }
    if (library_ != nullptr)
        library_->markTracksForDeletion(rule_, rows);
    // The message names what goes, and from where (the dialog says so itself when nothing is selected).
    QString message;
    if (!names.isEmpty()) {
        const BrowserDataSource* source = rule_ != nullptr ? rule_->dataSource() : nullptr;
        const QString sourceTitle = source != nullptr ? source->title() : QString();
        const int count = static_cast<int>(names.size());
        // Compared with the sources' untranslated titles, so renaming a source sends its tracks to
        // the last branch. The collection branch may use rule_ unchecked, since without a rule the
        // source title is empty. Its singular text has just %2, which a single arg() fills,
        // because arg() replaces the lowest number present.
        if (sourceTitle == QLatin1String("Library"))
            message = count == 1 ? tr("This track leaves the library and every collection:")
                                 : tr("These %1 tracks leave the library and every collection:").arg(count);
        else if (sourceTitle == QLatin1String("Collections"))
            message = (count == 1 ? tr("This track leaves the collection \"%2\":")
                                  : tr("These %1 tracks leave the collection \"%2\":").arg(count))
                          .arg(rule_->title());
        else
            message = tr("Tracks of %1 are not deleted from here; nothing changes.").arg(sourceTitle);
        // With 10 tracks, eight names are listed, followed by "and 2 more".
        message += QLatin1Char('\n') + QStringList(names.mid(0, kNamesShown)).join(QLatin1Char('\n'));
        if (count > kNamesShown)
            message += QLatin1Char('\n') + tr("and %1 more").arg(count - kNamesShown);
    }
    showBrowserDialog(this, kDeleteTracksUrl, message);
}

// The view ---------------------------------------------------------------------------------------------------------

void LibraryTableBrowser::createView()
{
    // A view already made is kept, so repeated calls create nothing.
    if (view_ == nullptr)
        view_ = createBrowserView(this, kTrackTableUrl, "track table");
}

void LibraryTableBrowser::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // The view does not follow its parent's size by itself, so each new size is passed on.
    if (view_ != nullptr)
        view_->setSize(newGeometry.size());
}

} // namespace sw::application
