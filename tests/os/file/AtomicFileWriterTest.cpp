#include "os/file/AtomicFileWriter.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

class AtomicFileWriterTest : public kestro::test::TempHomeTest
{
  protected:
    void TearDown() override { os::file::setAtomicWriteHookForTests(nullptr); }
    QString path(const char* name) const { return QString::fromStdString(home.file(name)); }
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Names in the folder other than the target: left-over siblings.
    QStringList strays(const QString& target) const
    {
        QStringList names = QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QFileInfo(target).fileName());
        return names;
    }
};

TEST_F(AtomicFileWriterTest, WritesAndReplacesKeepingThePermissions)
{
    const QString target = path("layout.lof");
    ASSERT_TRUE(os::file::writeFileAtomically(target, "first"));
    EXPECT_EQ(readAll(target), "first");
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    QString error;
    ASSERT_TRUE(os::file::writeFileAtomically(target, QByteArray(100000, 'x'), &error)) << error.toStdString();
    EXPECT_EQ(readAll(target), QByteArray(100000, 'x'));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(strays(target).isEmpty());
}

TEST_F(AtomicFileWriterTest, FailuresLeaveTheOldFileAndNoSibling)
{
    const QString target = path("mapping.xml");
    ASSERT_TRUE(os::file::writeFileAtomically(target, "old"));

    os::file::setAtomicWriteHookForTests([](const QString& sibling) {
        // The sibling is complete and in the target's folder before the rename.
        QFile file(sibling);
        return !(file.open(QIODevice::ReadOnly) && file.readAll() == "new");
    });
    QString error;
    EXPECT_FALSE(os::file::writeFileAtomically(target, "new", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(target), "old");
    EXPECT_TRUE(strays(target).isEmpty()) << strays(target).join(",").toStdString();

    os::file::setAtomicWriteHookForTests(nullptr);
    EXPECT_FALSE(os::file::writeFileAtomically(path("no/such/folder/file"), "x", &error));
    EXPECT_TRUE(error.contains("no/such/folder")) << error.toStdString();
}

TEST_F(AtomicFileWriterTest, ACrashBeforeTheRenameLeavesTheOldFileWhole)
{
    const QString target = path("settings.dat");
    ASSERT_TRUE(os::file::writeFileAtomically(target, "old contents"));
    EXPECT_EXIT(
        {
            os::file::setAtomicWriteHookForTests([](const QString&) -> bool { _exit(7); });
            os::file::writeFileAtomically(target, "new contents that never land");
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EQ(readAll(target), "old contents");
    ASSERT_TRUE(os::file::writeFileAtomically(target, "next"));
    EXPECT_EQ(readAll(target), "next") << "a stale sibling does not block later writes";
}

TEST_F(AtomicFileWriterTest, CopyReplacesOnlyWithACompleteCopy)
{
    const QString from = path("package.rcc");
    const QString to = path("copy.rcc");
    ASSERT_TRUE(os::file::writeFileAtomically(from, "package"));
    ASSERT_TRUE(os::file::writeFileAtomically(to, "previous"));
    EXPECT_FALSE(os::file::copyFileAtomically(path("missing.rcc"), to));
    EXPECT_EQ(readAll(to), "previous");
    EXPECT_TRUE(os::file::copyFileAtomically(from, to));
    EXPECT_EQ(readAll(to), "package");
}

} // namespace
