/*
 * Checks which folders and files the program uses for its data, its settings and its resources.
 * The data test compares three answers for the same environment: the path built from
 * ApplicationPaths, the engine's maker folder and Qt's own standard location. The settings tests
 * write through QSettings or os::file::Settings after configureSettingsStore() and then look at
 * the files on disk. Environment variables, application names and the default settings format
 * belong to the whole process, so each test sets the ones it varies before it asks for a path.
 */
#include "os/file/AppLocations.h"
#include "os/file/ApplicationPaths.h"
#include "os/file/Settings.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <cstdlib>

namespace
{

class AppLocationsTest : public kestro::test::TempHomeTest
{
};

// The deployer's data location and the engine's maker folder (where the log and the track cache look) are one
// folder whatever the environment says.
TEST_F(AppLocationsTest, DataLocationFollowsTheDataHomeLikeTheEngine)
{
    const QString root = QString::fromStdString(home.path());
    struct Case
    {
        const char* name;
        const char* dataHome; // null: unset
        QString expected;
        // False skips the comparison with QStandardPaths for that row; the other two checks still
        // run.
        bool qtAgrees;
    };
    const Case cases[] = {
        {"set", "/xdg", root + "/xdg/Quintar/Kestro", true},
        {"unset", nullptr, root + "/.local/share/Quintar/Kestro", true},
        {"empty", "", root + "/.local/share/Quintar/Kestro", true},
        // A relative value is invalid by the base-directory rules and ignored.
        {"relative", "relative/data", root + "/.local/share/Quintar/Kestro", false},
    };
    // Qt appends both names to AppLocalDataLocation, so they must be set before the loop compares
    // it with a path ending in Quintar/Kestro.
    QCoreApplication::setOrganizationName("Quintar");
    QCoreApplication::setApplicationName("Kestro");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An absolute value is moved under the temporary home, so "/xdg" becomes <home>/xdg. The
        // empty text has no leading slash and reaches the last branch, which sets the variable to
        // nothing instead of removing it.
        if (c.dataHome == nullptr)
            unsetenv("XDG_DATA_HOME");
        else if (c.dataHome[0] == '/')
            setenv("XDG_DATA_HOME", (home.path() + c.dataHome).c_str(), 1);
        else
            setenv("XDG_DATA_HOME", c.dataHome, 1);

        // A new object for each case, because one object keeps the folder of its first request.
        ApplicationPaths paths;
        EXPECT_EQ(os::file::dataLocationOf(paths), c.expected);
        EXPECT_EQ(os::file::dataLocationOf(paths), QString::fromUtf8(paths.getVendorDataFolder().c_str()) + "/Kestro");
        if (c.qtAgrees) {
            EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation), c.expected);
        }
    }
}

TEST_F(AppLocationsTest, SettingsLiveInAnIniFileBesideTheDataFolder)
{
    os::file::configureSettingsStore();
    {
        // The block ends before the file is examined: QSettings writes pending changes at the
        // latest in its destructor.
        QSettings settings;
        settings.setValue("mainwindow/ismaximized", true);
        QSettings scoped(QSettings::UserScope);
        EXPECT_EQ(scoped.fileName(), settings.fileName());
    }
    const QString expected = QString::fromStdString(home.file(".local/share/Quintar/Kestro.ini"));
    ASSERT_TRUE(QFile::exists(expected));
    QFile file(expected);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The INI format turns the part before the slash into a section, [mainwindow], so only the
    // rest of the key stands on the value's line.
    EXPECT_TRUE(file.readAll().contains("ismaximized=true"));
}

// Every settings object of the program is an os::file::Settings: one file, whatever the toolkit's default format and
// the application's names are at the time.
TEST_F(AppLocationsTest, EverySettingsObjectWritesTheOneIniFile)
{
    os::file::configureSettingsStore();
    const QString expected = QString::fromStdString(home.file(".local/share/Quintar/Kestro.ini"));
    // From here a plain QSettings would pick another format and the name Other, while
    // os::file::Settings must still reach Kestro.ini.
    QSettings::setDefaultFormat(QSettings::NativeFormat);
    QCoreApplication::setApplicationName("Other");
    {
        os::file::Settings settings;
        settings.setValue("library/location", "/music");
        EXPECT_EQ(settings.fileName(), expected);
    }
    os::file::configureSettingsStore();
    EXPECT_EQ(os::file::Settings().value("library/location").toString(), "/music");
    // Lists files only, so subfolders do not count, but a second settings file named after Other
    // would.
    EXPECT_EQ(QDir(QFileInfo(expected).absolutePath()).entryList(QDir::Files), QStringList{"Kestro.ini"})
        << "one settings file";
}

TEST_F(AppLocationsTest, ResourceFolderBesideTheProgramOrInstalled)
{
    const QString root = QString::fromStdString(home.path());
    QDir().mkpath(root + "/build/data");
    QDir().mkpath(root + "/prefix/bin");
    QDir().mkpath(root + "/prefix/share/kestro/data");
    // Only folders were made, no programs. The first has data beside it, the second has none in
    // prefix/bin and takes ../share/kestro/data, and the third finds neither and still gets the
    // folder beside it.
    EXPECT_EQ(os::file::resourceFolderFor(root + "/build/kestro"), root + "/build/data/");
    EXPECT_EQ(os::file::resourceFolderFor(root + "/prefix/bin/kestro"), root + "/prefix/share/kestro/data/");
    EXPECT_EQ(os::file::resourceFolderFor(root + "/elsewhere/kestro"), root + "/elsewhere/data/");
}

} // namespace
