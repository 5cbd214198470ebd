/*
 * Keeps a flat table of layouts in step with a folder of layout files. Loading parses each
 * matching file into a Layout, and a layout's position in layouts_ is its row, so each change to
 * that list sits between the begin and end calls of the model. Edits change the Layout in memory
 * and then emit dataChanged; saveLayout is the step that writes a layout back to its file. Adding
 * a layout saves it at once, removing one deletes its file, and restoring one copies a file in
 * first.
 */
#include "workspace/LayoutModel.h"

#include "os/file/AppLocations.h"
#include "os/file/AtomicFileWriter.h"
#include "os/file/LogFile.h"
#include "workspace/Layout.h"
#include "workspace/LayoutFile.h"
#include "workspace/LayoutItem.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace
{

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

// Renames a damaged layout file to a name no layout pattern matches ("<name>.damaged", "<name>.damaged-2", ...);
// returns the new file name, empty when it could not be renamed.
QString setAside(const QString& path)
{
    QString target = path + QStringLiteral(".damaged");
    // Tries ".damaged", then ".damaged-2" up to ".damaged-999". The loop can also end with the
    // last candidate taken, which is why existence is tested again before the rename.
    for (int n = 2; QFileInfo::exists(target) && n < 1000; ++n)
        target = path + QStringLiteral(".damaged-%1").arg(n);
    if (QFileInfo::exists(target) || !QFile::rename(path, target))
        return QString();
    return QFileInfo(target).fileName();
}

} // namespace

LayoutModel::LayoutModel(int kind, QObject* parent, const QString& folder)
    : QAbstractItemModel(parent)
    , columnNames_{{0, QStringLiteral("id")},       {1, QStringLiteral("Icon")},  {2, QStringLiteral("Name")},
                   {3, QStringLiteral("Editable")}, {4, QStringLiteral("Dirty")}, {5, QStringLiteral("Selected")},
                   {6, QStringLiteral("Version")}}
    , folder_(folder.isEmpty() ? os::file::dataLocation() + QStringLiteral("/layouts/") : folder)
    , kind_(kind)
{
    // Paths are built as folder_ plus a bare file name, so the slash has to be there before load()
    // runs.
    if (!folder_.endsWith(QLatin1Char('/')))
        folder_ += QLatin1Char('/');
    // load() picks its name pattern from kind_, so it can run only after the members are
    // initialised.
    load(folder_);
}

LayoutModel::~LayoutModel()
{
    deleteLayouts();
}

// Clears the list after deleting, so that no dangling pointer stays behind. A caller with views
// attached must have begun a model reset, as load() does.
void LayoutModel::deleteLayouts()
{
    qDeleteAll(layouts_);
    layouts_.clear();
}

QHash<int, QByteArray> LayoutModel::roleNames() const
{
    return {{IdRole, "id"},       {IconRole, "icon"},         {NameRole, "name"},      {EditableRole, "editable"},
            {DirtyRole, "dirty"}, {SelectedRole, "selected"}, {VersionRole, "version"}};
}

QVariant LayoutModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const headers[kColumns] = {"Id", "Icon", "Name", "Editable", "Dirty", "Selected", "Version"};
    if (orientation == Qt::Horizontal && section >= 0 && section < kColumns &&
        (role == Qt::EditRole || role == Qt::DisplayRole))
        return QString::fromLatin1(headers[section]);
    return QAbstractItemModel::headerData(section, orientation, role);
}

// The table has no child rows, so a valid parent gives no index. The layout is stored as the
// internal pointer, but data() and setData() look it up by row.
QModelIndex LayoutModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= layouts_.size() || column < 0 || column >= kColumns)
        return {};
    return createIndex(row, column, layouts_.at(row));
}

QModelIndex LayoutModel::parent(const QModelIndex&) const
{
    return {};
}

int LayoutModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(layouts_.size());
}

int LayoutModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumns;
}

// The case numbers serve as columns and also as offsets from IdRole, so they must keep the order
// of the Role enum: NameRole - IdRole is 2, the name.
QVariant LayoutModel::valueOf(const Layout* layout, int column) const
{
    switch (column) {
    case 0:
        return layout->id().toString(QUuid::WithBraces);
    case 1:
        // The seconds at the end make the address differ from one second to the next. QML caches
        // images by address, so without them a changed layout would keep its old icon. Two reads
        // within the same second give the same address.
        return QUrl(QStringLiteral("image://layouticons/%1/%2/%3")
                        .arg(kind_)
                        .arg(layout->id().toString(QUuid::WithBraces))
                        .arg(QDateTime::currentSecsSinceEpoch()));
    case 2:
        return layout->name();
    case 3:
        return layout->type() == 1;
    case 4:
        return layout->isDirty();
    case 5:
        // Compared as uuids, so the selected id matches with or without braces.
        return layout->id() == QUuid::fromString(selectedId_);
    case 6:
        return layout->version();
    default:
        return {};
    }
}

QVariant LayoutModel::data(const QModelIndex& index, int role) const
{
    // An index kept from before a removal may point past the end of the list.
    if (!index.isValid() || index.row() >= layouts_.size())
        return {};
    const Layout* layout = layouts_.at(index.row());
    if (role == Qt::DisplayRole)
        return valueOf(layout, index.column());
    // The named roles ignore the index's column: VersionRole gives offset 6, the version, from any
    // cell of the row.
    if (role >= IdRole && role <= VersionRole)
        return valueOf(layout, role - IdRole);
    return {};
}

// Changes the layout in memory and writes no file here. The id and selected roles are refused; the
// selection changes through setSelectedId().
bool LayoutModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= layouts_.size())
        return false;
    Layout* layout = layouts_.at(index.row());
    switch (role) {
    case NameRole:
        layout->setName(value.toString());
        break;
    case EditableRole:
        layout->setLocked(value.toBool());
        break;
    case DirtyRole:
        layout->setDirty(value.toBool());
        break;
    case VersionRole:
        layout->setVersion(value.toInt());
        break;
    // Nothing is stored, but the signal below makes views read the icon again and so get a new
    // address.
    case IconRole:
        break;
    default:
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags LayoutModel::flags(const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= layouts_.size())
        return Qt::NoItemFlags;
    return Qt::ItemIsEditable | Qt::ItemIsEnabled;
}

void LayoutModel::reload()
{
    load(folder_);
}

void LayoutModel::load(const QString& folder)
{
    // Views must be told before the layouts go, since their indexes carry pointers to them.
    // Pointers a caller got from layouts() or layoutById() are invalid after this.
    beginResetModel();
    deleteLayouts();
    QDir dir(folder);
    if (!dir.exists())
        QDir().mkpath(folder);
    const QString pattern = kind_ == 1 ? QStringLiteral("UserLayout*.lof") : QStringLiteral("DefaultLayout*lof");
    dir.setNameFilters({pattern});
    dir.setFilter(QDir::Files | QDir::NoDotAndDotDot); // name filters ignore case without QDir::CaseSensitive
    // The numbers in the file names are padded with zeros, so name order is also number order:
    // 0002 comes before 0010.
    dir.setSorting(QDir::Name);
    LayoutParser parser;
    // The listing is taken once before the loop, so renaming a damaged file inside it does not
    // disturb the iteration.
    for (const QFileInfo& file : dir.entryInfoList()) {
        if (!parser.parse(file.filePath())) {
            // Bytes that hold no layout go aside, kept for the user; a file this process may not read stays.
            QFile bytes(file.filePath());
            // Opening the file tells damage from missing access: only a file that opens, yet did
            // not parse, is renamed.
            const bool readable = bytes.open(QIODevice::ReadOnly);
            // Closed before the rename, because Windows can refuse to rename a file that is open.
            bytes.close();
            const QString keptAs = readable ? setAside(file.filePath()) : QString();
            log_message("LayoutModel: ", "Skipping layout file %s: %s%s%s", utf8(file.fileName()).constData(),
                        utf8(parser.errorString()).constData(), keptAs.isEmpty() ? "" : "; kept as ",
                        utf8(keptAs).constData());
            // A file that could not be renamed is only logged and keeps its name, so the next load
            // meets it again.
            if (!keptAs.isEmpty())
                setAside_.append({file.fileName(), keptAs});
            continue;
        }
        Layout* layout = parser.layout();
        // From here on the layout belongs to the model, and deleteLayouts() or removeLayout()
        // deletes it.
        layout->setModel(this);
        layouts_.append(layout);
    }
    endResetModel();
}

// Gives -1 for null and for a layout that is not listed; the item slots use this as their
// membership test. The const_cast only satisfies indexOf(), and nothing is modified.
int LayoutModel::rowOf(const Layout* layout) const
{
    return layout == nullptr ? -1 : static_cast<int>(layouts_.indexOf(const_cast<Layout*>(layout)));
}

Layout* LayoutModel::layoutById(const QString& id) const
{
    for (Layout* layout : layouts_) {
        if (layout->id().toString(QUuid::WithBraces) == id)
            return layout;
    }
    return nullptr;
}

QModelIndex LayoutModel::indexOfId(const QString& id, int column) const
{
    // More lenient than layoutById(): surrounding spaces and missing braces are accepted. Text
    // that is no uuid becomes the null uuid, which matches only a layout with a null id.
    const QUuid uuid = QUuid::fromString(id.trimmed());
    for (int row = 0; row < layouts_.size(); ++row) {
        if (layouts_.at(row)->id() == uuid)
            return index(row, column);
    }
    return {};
}

void LayoutModel::setSelectedId(const QString& id)
{
    // Both the row that loses the selection and the one that gains it change, so the whole table
    // is announced.
    selectedId_ = id;
    refreshAll();
}

void LayoutModel::refreshAll()
{
    // An empty model has no corner cells to name in the signal.
    if (!layouts_.isEmpty())
        emit dataChanged(index(0, 0), index(static_cast<int>(layouts_.size()) - 1, kColumns - 1));
}

QString LayoutModel::newLayoutFilePath(int type) const
{
    const QString prefix = folder_ + (type == 1 ? QStringLiteral("UserLayout") : QStringLiteral("DefaultLayout"));
    for (int number = 1; number <= 9998; ++number) {
        // Number 7 gives "0007". The test looks at the disk, so a gap left by a removed layout is
        // used again. The name is not reserved: it stays free until a file is written there.
        const QString path = prefix + QStringLiteral("%1.lof").arg(number, 4, 10, QLatin1Char('0'));
        if (!QFileInfo::exists(path))
            return path;
    }
    return QString();
}

void LayoutModel::addLayout(Layout* layout)
{
    if (layout == nullptr)
        return;
    // The model takes the layout over, and the row is announced before the save. If the save
    // fails, the layout stays listed.
    const int row = static_cast<int>(layouts_.size());
    beginInsertRows(QModelIndex(), row, row);
    layouts_.append(layout);
    endInsertRows();
    saveLayout(layout, false);
}

Layout* LayoutModel::restoreFile(const QString& source, const QString& fileName)
{
    const QString target = folder_ + fileName;
    if (fileName.isEmpty() || QFileInfo::exists(target))
        return nullptr;
    QString why;
    if (!os::file::copyFileAtomically(source, target, &why)) {
        log_message("LayoutModel: ", "Could not restore layout file %s: %s", utf8(fileName).constData(),
                    utf8(why).constData());
        return nullptr;
    }
    // The copy is parsed, not the source, so the listed layout comes from the bytes that are now
    // in the folder.
    LayoutParser parser;
    if (!parser.parse(target)) {
        log_message("LayoutModel: ", "Could not restore layout file %s: %s", utf8(fileName).constData(),
                    utf8(parser.errorString()).constData());
        // Without this, a failed restore would leave a file behind that blocks a second attempt
        // under the same name.
        QFile::remove(target);
        return nullptr;
    }
    Layout* layout = parser.layout();
    layout->setModel(this);
    // The new row goes last whatever its name; the next load sorts it into place.
    const auto row = static_cast<int>(layouts_.size());
    beginInsertRows(QModelIndex(), row, row);
    layouts_.append(layout);
    endInsertRows();
    return layout;
}

void LayoutModel::removeLayout(Layout* layout)
{
    // A layout that is not listed is left alone, file included. For a listed one the path is
    // needed before the delete, and the caller's pointer is invalid afterwards.
    const int row = rowOf(layout);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    if (!layout->filePath().isEmpty() && QFileInfo::exists(layout->filePath()))
        QFile::remove(layout->filePath());
    layouts_.removeAt(row);
    delete layout;
    endRemoveRows();
}

void LayoutModel::saveLayout(Layout* layout, bool /*force*/)
{
    debugMessage("LayoutModel", "SAVE LAYOUT");
    if (layout == nullptr)
        return;
    // A layout without a path gets one on its first save and keeps it, so later saves replace the
    // same file. With all numbers taken it stays unsaved and its dirty flag is untouched.
    if (layout->filePath().isEmpty()) {
        const QString path = newLayoutFilePath(layout->type());
        if (path.isEmpty()) {
            log_message("LayoutModel: ", "Not saving layout %s: every layout file number is taken",
                        utf8(layout->name()).constData());
            return;
        }
        layout->setFilePath(path);
    }
    QDir().mkpath(QFileInfo(layout->filePath()).absolutePath());
    QString why;
    if (!os::file::writeFileAtomically(layout->filePath(), layoutToBytes(*layout), &why)) {
        debugMessage("LayoutModel", "file not open");
        log_message("LayoutModel: ", "Could not save layout %s: %s", utf8(layout->name()).constData(),
                    utf8(why).constData());
        return;
    }
    // Reached only after a successful write, so a layout whose save failed still counts as
    // unsaved.
    layout->setDirty(false);
}

void LayoutModel::saveLayout(Layout* layout)
{
    saveLayout(layout, false);
}

void LayoutModel::renameLayout(const QString& id, const QString& name)
{
    Layout* layout = layoutById(id);
    if (layout == nullptr)
        return;
    layout->setName(name);
    // Column 2 is the name. The new name is in memory only until the layout is saved.
    const QModelIndex changed = index(rowOf(layout), 2);
    emit dataChanged(changed, changed);
}

void LayoutModel::changedLayout(Layout* layout)
{
    // One cell is enough for QML, since the named roles give the same values from any column. The
    // callers check rowOf() first, because row -1 would give an invalid index.
    const QModelIndex changed = index(rowOf(layout), 0);
    emit dataChanged(changed, changed);
}

void LayoutModel::addLayoutItem(Layout* layout, LayoutItem* item)
{
    // With an unlisted layout the item is not touched and stays with the caller.
    if (rowOf(layout) < 0) {
        log_message("LayoutModel: ", "not adding layout item");
        return;
    }
    layout->addItem(item);
    changedLayout(layout);
}

void LayoutModel::setLayoutItems(Layout* layout, const QList<LayoutItem*>& items)
{
    if (rowOf(layout) < 0)
        return;
    layout->setItems(items);
    changedLayout(layout);
}

void LayoutModel::removeLayoutItem(Layout* layout, int itemPosition)
{
    if (rowOf(layout) < 0)
        return;
    layout->removeItemAt(itemPosition);
    changedLayout(layout);
}

void LayoutModel::removeLayoutItem(Layout* layout, LayoutItem* item)
{
    if (rowOf(layout) < 0)
        return;
    layout->removeItem(item);
    changedLayout(layout);
}

void LayoutModel::clearLayout(Layout* layout)
{
    if (rowOf(layout) < 0)
        return;
    layout->clearItems();
    changedLayout(layout);
}
