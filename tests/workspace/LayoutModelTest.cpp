/*
 * Tests the model that lists the layout files of one folder, against real files in a temporary
 * home. Each test puts its files in place before it builds a model, since the constructor reads
 * the folder, and then compares rows, log text and the files on disk. Kind 1 stands for the
 * UserLayout files and kind 0 for the DefaultLayout files. Tests that edit go through the model or
 * its layouts and then look at the dirty flag, the change signals or the saved bytes.
 */
#include "workspace/LayoutModel.h"
#include "os/file/AtomicFileWriter.h"
#include "support/TempHome.h"
#include "workspace/Layout.h"
#include "workspace/LayoutFile.h"
#include "workspace/LayoutItem.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QThread>
#include <QUrl>

namespace
{

class LayoutModelTest : public kestro::test::TempHomeTest
{
  protected:
    // The hook is global, so it is cleared after each test, also when an assertion ended the test
    // early; otherwise later saves would fail too.
    void TearDown() override { os::file::setAtomicWriteHookForTests(nullptr); }
    // Ends in a slash, so file names can be appended directly.
    QString folder() const { return QString::fromStdString(home.file("layouts/")); }
    // Creates the folder when first needed, which leaves it absent for a test that writes nothing.
    // An ASSERT in here ends the helper alone, not the calling test.
    void writeLayoutFile(const QString& name, const QString& layoutName)
    {
        Layout layout;
        layout.setName(layoutName);
        QDir().mkpath(folder());
        QFile file(folder() + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(layoutToBytes(layout));
    }
    // The marker text keeps a file that cannot be opened apart from an empty one in comparisons.
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

TEST_F(LayoutModelTest, AMissingFolderGivesNoRowsAndIsCreated)
{
    LayoutModel model(1, nullptr, folder());
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 7);
    EXPECT_TRUE(QFileInfo(folder()).isDir());
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::EditRole).toString(), "Name");
}

// File names match without regard to case, and the dot before "lof" is not required, as
// DefaultLayoutX-lof shows. Other files are passed over.
TEST_F(LayoutModelTest, EachKindReadsItsOwnFilesWhateverTheirCase)
{
    writeLayoutFile("UserLayout0001.lof", "user one");
    writeLayoutFile("userlayout0005.LOF", "user lower case");
    writeLayoutFile("DefaultLayout0001.lof", "default one");
    writeLayoutFile("DefaultLayoutX-lof", "default without dot");
    writeLayoutFile("notes.txt", "not a layout");
    {
        // The inner block closes the file, and so flushes it, before the model reads the folder.
        QFile broken(folder() + "UserLayout0009.lof");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("<Layout><layoutname>");
    }
    // The broken file has a user layout's name, so the warning is expected while this model is
    // built; it costs that file its row and leaves the others listed.
    testing::internal::CaptureStderr();
    LayoutModel user(1, nullptr, folder());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Skipping layout file UserLayout0009.lof"),
              std::string::npos);
    LayoutModel supplied(0, nullptr, folder());

    QStringList userNames;
    for (const Layout* l : user.layouts())
        userNames << l->name();
    EXPECT_EQ(userNames, (QStringList{"user one", "user lower case"}));
    QStringList suppliedNames;
    for (const Layout* l : supplied.layouts())
        suppliedNames << l->name();
    EXPECT_EQ(suppliedNames, (QStringList{"default one", "default without dot"}));
    EXPECT_EQ(user.layouts().front()->model(), &user);
}

// A file whose bytes hold no layout (random bytes, as a damaged disk leaves them) is not read and not lost: it is
// renamed to a name no layout pattern matches, next to an earlier one of that name, told in the log with its new
// name, and listed once.
TEST_F(LayoutModelTest, ADamagedFileIsSetAsideUnderAnotherNameAndListedOnce)
{
    writeLayoutFile("UserLayout0001.lof", "fine");
    QByteArray garbage(4096, '\0');
    uint32_t state = 12345;
    // A linear congruential generator with a fixed start value gives the same bytes on each run.
    // The unsigned arithmetic wraps at 32 bits, and the top byte is taken because the low bits of
    // such a generator repeat after short cycles.
    for (char& byte : garbage) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    const auto writeBytes = [this](const QString& name, const QByteArray& bytes) {
        QFile file(folder() + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    writeBytes("UserLayout0002.lof", garbage);
    // Occupies the first name the damaged file would get, so the model has to go on to the suffix
    // -2 and must not overwrite this one.
    writeBytes("UserLayout0002.lof.damaged", "set aside before");

    testing::internal::CaptureStderr();
    LayoutModel model(1, nullptr, folder());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("LayoutModel: Skipping layout file UserLayout0002.lof: "), std::string::npos) << log;
    EXPECT_NE(log.find("; kept as UserLayout0002.lof.damaged-2"), std::string::npos) << log;
    ASSERT_EQ(model.layouts().size(), 1);
    EXPECT_EQ(model.layouts().front()->name(), "fine");

    // The file is renamed, not copied: the old name is gone, the earlier kept file is unchanged
    // and the new one holds the damaged bytes exactly.
    EXPECT_FALSE(QFileInfo::exists(folder() + "UserLayout0002.lof"));
    EXPECT_EQ(readAll(folder() + "UserLayout0002.lof.damaged"), "set aside before");
    EXPECT_EQ(readAll(folder() + "UserLayout0002.lof.damaged-2"), garbage);
    // Taking the list also empties it, so a second call reports nothing until another file is set
    // aside.
    const QList<LayoutModel::SetAsideFile> setAside = model.takeSetAsideFiles();
    ASSERT_EQ(setAside.size(), 1);
    EXPECT_EQ(setAside.front().fileName, "UserLayout0002.lof");
    EXPECT_EQ(setAside.front().keptAs, "UserLayout0002.lof.damaged-2");
    EXPECT_TRUE(model.takeSetAsideFiles().isEmpty()) << "listed once";

    model.reload();
    EXPECT_EQ(model.layouts().size(), 1);
    EXPECT_TRUE(model.takeSetAsideFiles().isEmpty()) << "the kept file is not read again";
    EXPECT_EQ(model.newLayoutFilePath(1), folder() + "UserLayout0002.lof") << "its name is free again";
}

TEST_F(LayoutModelTest, RolesAndEdits)
{
    writeLayoutFile("UserLayout0001.lof", "Warm-up");
    LayoutModel model(1, nullptr, folder());
    // Checks the model's consistency whenever it signals a change, and aborts the test on the
    // first violation.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(model.rowCount(), 1);
    Layout* layout = model.layouts().front();
    // The id in braces is the form the model hands out; the lookups further down try it with and
    // without them.
    const QString id = layout->id().toString(QUuid::WithBraces);
    const QModelIndex row = model.index(0, 0);

    EXPECT_EQ(model.data(row, LayoutModel::IdRole).toString(), id);
    EXPECT_EQ(model.data(model.index(0, 2), Qt::DisplayRole).toString(), "Warm-up");
    EXPECT_EQ(model.data(row, LayoutModel::NameRole).toString(), "Warm-up");
    // True for a user layout. The role does not mirror the lock: writing true through it below
    // locks the layout, and it still reads true afterwards.
    EXPECT_EQ(model.data(row, LayoutModel::EditableRole), QVariant(true));
    EXPECT_EQ(model.data(row, LayoutModel::VersionRole), QVariant(1));
    EXPECT_FALSE(model.data(row, Qt::UserRole + 20).isValid());
    EXPECT_EQ(model.roleNames().value(LayoutModel::SelectedRole), "selected");

    // The braces travel percent-encoded in the URL; the icon provider decodes its id.
    const QString icon = QUrl::fromPercentEncoding(model.data(row, LayoutModel::IconRole).toUrl().toEncoded());
    EXPECT_TRUE(icon.startsWith("image://layouticons/1/" + id + "/")) << icon.toStdString();
    // Longer than one second, so a stamp counted in whole seconds has moved on as well.
    QThread::msleep(1100);
    EXPECT_NE(QUrl::fromPercentEncoding(model.data(row, LayoutModel::IconRole).toUrl().toEncoded()), icon)
        << "the time stamp asks QML to reload";

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setData(row, true, LayoutModel::EditableRole));
    EXPECT_TRUE(layout->isLocked());
    EXPECT_EQ(model.data(row, LayoutModel::EditableRole), QVariant(true)) << "editable still reports the type";
    EXPECT_TRUE(model.setData(row, "Peak time", LayoutModel::NameRole));
    EXPECT_EQ(layout->name(), "Peak time");
    EXPECT_TRUE(model.setData(row, 3, LayoutModel::VersionRole));
    EXPECT_TRUE(model.setData(row, QVariant(), LayoutModel::IconRole));
    EXPECT_FALSE(model.setData(row, "x", LayoutModel::IdRole));
    EXPECT_FALSE(model.setData(row, true, LayoutModel::SelectedRole));
    // One signal for each accepted write: EditableRole, NameRole, VersionRole and IconRole, the
    // last although it carries an empty value. The two refused writes, to IdRole and SelectedRole,
    // must announce nothing.
    EXPECT_EQ(changed.count(), 4);

    // Cutting the first and last character removes the braces.
    model.renameLayout(id.mid(1, id.size() - 2), "no braces");
    EXPECT_EQ(layout->name(), "Peak time") << "rename needs the id in braces";
    EXPECT_EQ(model.indexOfId(id.mid(1, id.size() - 2), 2), model.index(0, 2)) << "indexOfId does not";
    model.renameLayout(id, "Closing");
    EXPECT_EQ(layout->name(), "Closing");
    EXPECT_EQ(model.layoutById(id), layout);

    model.setSelectedId(id);
    EXPECT_EQ(model.data(row, LayoutModel::SelectedRole), QVariant(true));
}

TEST_F(LayoutModelTest, AddSaveRemoveAndReload)
{
    // Leaves a gap at 0002, which the added layout is expected to fill.
    writeLayoutFile("UserLayout0001.lof", "one");
    writeLayoutFile("UserLayout0003.lof", "three");
    LayoutModel model(1, nullptr, folder());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);

    auto* added = new Layout();
    added->setName("two");
    added->setModel(&model);
    added->addItem(new LayoutItem());
    // Adding also saves: the model picks the path, writes the file and leaves the layout clean,
    // with no separate call to saveLayout.
    model.addLayout(added);
    EXPECT_EQ(added->filePath(), folder() + "UserLayout0002.lof");
    EXPECT_FALSE(added->isDirty());
    EXPECT_TRUE(QFileInfo::exists(added->filePath()));
    EXPECT_EQ(model.rowCount(), 3);

    // Id and path are copied now because the layout is not to be used once it has been removed.
    const QString id = added->id().toString(QUuid::WithBraces);
    model.setSelectedId(id);
    const QString path = added->filePath();
    model.removeLayout(added);
    EXPECT_FALSE(QFileInfo::exists(path));
    // The selected id outlives its layout, so the model can name a selection while no row is
    // marked as selected.
    EXPECT_EQ(model.selectedId(), id);
    for (int row = 0; row < model.rowCount(); ++row)
        EXPECT_EQ(model.data(model.index(row, 0), LayoutModel::SelectedRole), QVariant(false));

    // A layout that was never added to the model: the call is refused with a log line.
    Layout foreign;
    testing::internal::CaptureStderr();
    model.addLayoutItem(&foreign, nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not adding layout item"), std::string::npos);

    Layout* first = model.layouts().front();
    auto* item = new LayoutItem();
    model.addLayoutItem(first, item);
    EXPECT_TRUE(first->isDirty());
    // The reload reads the files again, so the new item survives only because it is saved first.
    // Two rows remain, from 0001 and 0003, as removing the added layout deleted its file. The
    // first layout is fetched anew afterwards instead of using the old pointer.
    model.saveLayout(first);
    EXPECT_FALSE(first->isDirty());
    model.reload();
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.layouts().front()->items().size(), 1);
}

TEST_F(LayoutModelTest, AFailedSaveKeepsTheOldFileAndTheDirtyFlag)
{
    writeLayoutFile("UserLayout0001.lof", "kept");
    const QByteArray before = readAll(folder() + "UserLayout0001.lof");
    LayoutModel model(1, nullptr, folder());
    Layout* layout = model.layouts().front();
    layout->setName("changed");
    layout->setDirty(true);
    // Makes the atomic write report failure. The layout must then stay dirty, so the change can
    // still be saved later, and the file must keep its previous bytes.
    os::file::setAtomicWriteHookForTests([](const QString&) { return false; });
    layout->save(false);
    EXPECT_TRUE(layout->isDirty());
    EXPECT_EQ(readAll(folder() + "UserLayout0001.lof"), before);
    // Hidden files are listed too, so a leftover temporary file with a leading dot would also be
    // counted.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file is left";
}

// The lowest unused number is taken, not one past the highest: with 0001 and 0003 present the next
// is 0002. Each kind counts its own names, so a model of kind 1 still answers 0001 for kind 0.
TEST_F(LayoutModelTest, NewPathsTakeTheFirstFreeNumber)
{
    writeLayoutFile("UserLayout0001.lof", "a");
    writeLayoutFile("UserLayout0003.lof", "b");
    LayoutModel model(1, nullptr, folder());
    EXPECT_EQ(model.newLayoutFilePath(1), folder() + "UserLayout0002.lof");
    EXPECT_EQ(model.newLayoutFilePath(0), folder() + "DefaultLayout0001.lof");
}

} // namespace
