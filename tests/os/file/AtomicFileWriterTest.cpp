#include "os/file/AtomicFileWriter.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{

// While set, runs after every umask() change made by code of this executable, before the caller can set the mask
// back.
std::atomic<void (*)()> afterUmaskChange{nullptr};

} // namespace

// Every umask() call of the code linked into this executable passes here on its way to the kernel.
extern "C" mode_t umask(mode_t mask) noexcept
{
    const auto previous = static_cast<mode_t>(::syscall(SYS_umask, mask));
    if (void (*hook)() = afterUmaskChange.load())
        hook();
    return previous;
}

namespace
{

// Creates files in `folder` on a thread of its own, one after another until it is stopped, and counts those whose
// mode is not 0666 less the umask `expected`. Each file goes again at once.
class FileCreator
{
  public:
    FileCreator(const QByteArray& folder, mode_t umaskInForce)
        : folder_(folder)
        , expected_(0666 & ~umaskInForce)
        , thread_([this] { run(); })
    {}
    ~FileCreator() { stop(); }
    void stop()
    {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // Returns once a file was created entirely after the call began.
    void waitForTwoMore() const
    {
        const int from = created_.load();
        while (created_.load() < from + 2 && !stopping_.load())
            std::this_thread::yield();
    }
    [[nodiscard]] int created() const { return created_.load(); }
    [[nodiscard]] int wrongModes() const { return wrongModes_.load(); }

  private:
    void run()
    {
        const QByteArray name = folder_ + "/other-thread";
        while (!stopping_.load()) {
            const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd >= 0) {
                struct stat st
                {
                };
                if (::fstat(fd, &st) == 0 && (st.st_mode & 0777) != expected_)
                    ++wrongModes_;
                ::close(fd);
                ::unlink(name.constData());
            }
            ++created_;
        }
    }

    const QByteArray folder_;
    const mode_t expected_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> created_{0};
    std::atomic<int> wrongModes_{0};
    std::thread thread_; // last: starts once the members above are made
};

FileCreator* creator = nullptr;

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

// The writer never changes the process's umask, not even for a moment: a file that another thread creates at any
// time during atomic writes gets the umask's mode, and so do the written files.
TEST_F(AtomicFileWriterTest, FilesOtherThreadsCreateMeanwhileKeepTheUmasksMode)
{
    const auto saved = static_cast<mode_t>(::syscall(SYS_umask, 022));
    const QString folder = QString::fromStdString(home.path());
    {
        FileCreator other(QFile::encodeName(folder), 022);
        creator = &other;
        // Should the writer change the umask, the other thread creates a file while the change holds.
        afterUmaskChange = [] { creator->waitForTwoMore(); };
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(os::file::writeFileAtomically(path(("written-" + std::to_string(i)).c_str()), "x"));
        afterUmaskChange = nullptr;
        other.stop();
        creator = nullptr;
        EXPECT_GT(other.created(), 0);
        EXPECT_EQ(other.wrongModes(), 0) << "files created by another thread during the writes";
    }
    for (int i = 0; i < 40; ++i) {
        struct stat st
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(path(("written-" + std::to_string(i)).c_str())).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << i;
    }
    ::syscall(SYS_umask, saved);
}

} // namespace
