/*
 * Drives ConfigDeployer through simulated program starts and checks what ends up on disk, in
 * QSettings and on stderr. Most tests install a package in the resource folder, call the fixture's
 * run() one or more times, and change files or settings between the calls to steer the next start.
 * State passes from one start to the next only through the data folder, its sibling backups, the
 * settings store and the process-wide resource registry. Packages are either the project's own or
 * small ones built on the spot by makeConfigPackage.
 */
#include "app/ConfigDeployer.h"
#include "ConfigPackageMaker.h"
#include "os/file/AppLocations.h"
#include "os/file/ApplicationPaths.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QSettings>

namespace
{

using kestro::test::makeConfigPackage;

// The build that the simulated program claims to be. The stamps written by the tests are chosen
// around this date, so moving it can turn an "older" case into a "newer" one.
constexpr const char* kBuildStamp = "2026-06-01-12:00";

// Returns a marker text instead of an empty array when the file can't be opened, so a comparison
// tells a missing file from an empty one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Creates missing parent folders first, because QFile::open does not. It returns void since
// ASSERT_TRUE needs that; a failed assertion leaves this helper, not the calling test.
void writeText(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The body is inserted unescaped, so it has to be well-formed XML content. An empty body still
// gives a valid document with a bare root element.
QByteArray configXml(const QByteArray& body)
{
    return "<configuration>" + body + "</configuration>";
}

// Gives each test its own folders and a known build stamp, with the project package already
// installed. Tests that need another package replace it before calling run().
class ConfigDeployerTest : public kestro::test::TempHomeTest
{
  protected:
    void SetUp() override
    {
        // Comes before the first use of QSettings here: setting() and the tests build it without
        // arguments, so they depend on process-wide configuration to reach the same store.
        os::file::configureSettingsStore();
        ApplicationPaths paths;
        where.dataLocation = os::file::dataLocationOf(paths);
        where.resourceFolder = QString::fromStdString(home.file("install/data/"));
        where.musicFolder = QString::fromStdString(home.file("Music"));
        where.buildStamp = QString::fromLatin1(kBuildStamp);
        // QFile::copy does not create folders, so this one must exist before installPackage puts
        // the package into it.
        QDir().mkpath(where.resourceFolder);
        installPackage(kestro::test::projectConfigPackage());
    }
    // Registered resources belong to the process and outlive the fixture. Without this, the next
    // test could still read this test's package under the same ":/data/config" paths.
    void TearDown() override { unregisterUserPackage(); }

    // Replaces the installed package, which is how a test imitates installing another build. The
    // path is joined without a separator, so resourceFolder has to end in a slash.
    void installPackage(const QString& rcc)
    {
        const QString target = where.resourceFolder + "KestroConfigResources.rcc";
        // QFile::copy refuses to overwrite an existing file, so the earlier package has to go
        // first.
        QFile::remove(target);
        ASSERT_TRUE(QFile::copy(rcc, target)) << rcc.toStdString();
    }
    // Builds a package from the given resource paths and contents, then installs it. With an empty
    // index list the package's index names exactly the packed files; a separate list lets the
    // index disagree with the content. With withIndex false the package carries no index file.
    void installSmallPackage(const QMap<QString, QByteArray>& files, bool withIndex = true,
                             const QStringList& index = {})
    {
        const QString rcc = QString::fromStdString(home.file("small.rcc"));
        QFile::remove(rcc);
        ASSERT_TRUE(makeConfigPackage(rcc, files, withIndex, index));
        installPackage(rcc);
    }

    // One start of the program as far as this class goes: update check, the per-user package mounted, deployment.
    bool run()
    {
        // A new deployer for each start, so nothing held in the object carries over from the
        // previous one.
        ConfigDeployer deployer(where);
        deployer.checkForUpdate();
        // The update check may have put a new package into the data folder, so the earlier
        // registration is dropped before the file is mounted again; otherwise old content could
        // still be served. It must run before mounted is reassigned, because it needs the old
        // path.
        unregisterUserPackage();
        mounted = data("KestroConfigResources.rcc");
        if (!QResource::registerResource(mounted))
            mounted.clear();
        // Runs even when nothing could be mounted, so a test can see how deploy() reports a
        // missing package.
        return deployer.deploy();
    }
    void unregisterUserPackage()
    {
        // An empty path means that nothing is registered, which makes a second call harmless.
        if (!mounted.isEmpty())
            QResource::unregisterResource(mounted);
        mounted.clear();
    }

    QString data(const QString& relative) const { return where.dataLocation + "/" + relative; }
    // The folder that holds the data folder and its backups.
    QString parent() const { return QDir::cleanPath(where.dataLocation + "/.."); }
    // Lists bare folder names, not paths, so callers put parent() in front. A parent folder that
    // does not exist gives an empty list.
    QStringList backups() const { return QDir(parent()).entryList({"Kestro-backup-*"}, QDir::Dirs); }
    // Builds a new QSettings for each read. A key that is absent comes back as an invalid
    // QVariant.
    static QVariant setting(const QString& key) { return QSettings().value(key); }

    // Shared by the starts of one test, so they work on the same folders with the same build
    // stamp.
    ConfigDeployer::Locations where;
    // Path of the package registered at present, or empty when there is none. Unregistering needs
    // the same path that was registered.
    QString mounted;
};

TEST_F(ConfigDeployerTest, FirstStartFillsTheDataFolderFromTheProjectPackage)
{
    // Guards the premise: with a data folder already there, this would not be a first start.
    ASSERT_FALSE(QFileInfo::exists(where.dataLocation));
    ASSERT_TRUE(run());

    for (const char* folder : {"layouts", "mappings", "devices"})
        EXPECT_TRUE(QFileInfo(data(folder)).isDir()) << folder;
    EXPECT_TRUE(QFileInfo::exists(data("layouts/DefaultLayout0001.lof")));
    EXPECT_TRUE(QFileInfo::exists(data("layouts/DefaultLayout0002.lof")));
    EXPECT_FALSE(QFileInfo::exists(data("config/config.xml"))) << "the configuration file stays in the package";
    EXPECT_FALSE(QFileInfo::exists(data("images"))) << "the images stay in the package";
    EXPECT_EQ(readAll(data("UpdateStamp.dat")), QByteArray(kBuildStamp) + "\n");
    EXPECT_FALSE(QFileInfo::exists(data("UpdateResources.dat"))) << "the marker is consumed";
    EXPECT_TRUE(backups().isEmpty()) << "nothing to back up on a first start";
    EXPECT_EQ(setting("initial_setup/initial_setup_complete"), QVariant(false));

    EXPECT_EQ(setting("appconfiguration/config_name").toString(), "Kestro");
    EXPECT_EQ(setting("appconfiguration/logo_topbar").toString(), ":/data/config/images/logo_topbar.png");
    EXPECT_EQ(setting("appconfiguration/default_audio_master_right_channel").toInt(), 1);
    EXPECT_EQ(setting("appconfiguration/default_audio_headphones_left_channel").toInt(), 2);
    EXPECT_EQ(setting("appconfiguration/default_layout_type").toInt(), 0);
    EXPECT_EQ(setting("appconfiguration/default_layout_index").toInt(), 0);
    EXPECT_EQ(setting("appconfiguration/default_audio_0").toString(), "SEARCH:JACK: ");
    EXPECT_EQ(setting("appconfiguration/default_audio_1").toString(), "SEARCH:ALSA: ");
    EXPECT_FALSE(QSettings().contains("appconfiguration/default_control_0")) << "no controller is shipped";
}

TEST_F(ConfigDeployerTest, TheStampDecidesWhetherTheInstalledPackageIsDeployedAgain)
{
    struct Case
    {
        const char* stamp;
        bool redeployed;
    };
    const Case cases[] = {
        {kBuildStamp, false},        // the same build
        {"2026-07-01-12:00", false}, // a newer build expanded this folder: keep it
        {"2026-03-01-12:00", true},  // three months older
        {"not a stamp", true},       // unreadable stamps count as older
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        // Removes the data folder together with the backups beside it, so each case begins with a
        // first start and the backup count below covers this case alone.
        QDir(parent()).removeRecursively();
        ASSERT_TRUE(run());
        writeText(data("UpdateStamp.dat"), QByteArray(c.stamp) + "\n");
        writeText(data("layouts/DefaultLayout0001.lof"), "edited by the user");
        // A deployment sets this to false, so putting true here makes it a probe: it survives only
        // when the next start does not expand the package.
        QSettings().setValue("initial_setup/initial_setup_complete", true);

        ASSERT_TRUE(run());
        const QByteArray layout = readAll(data("layouts/DefaultLayout0001.lof"));
        if (c.redeployed) {
            // Has to be an ASSERT, since front() on an empty list is undefined.
            ASSERT_EQ(backups().size(), 1);
            const QString backup = parent() + "/" + backups().front();
            EXPECT_EQ(readAll(backup + "/layouts/DefaultLayout0001.lof"), "edited by the user");
            EXPECT_TRUE(layout.startsWith("<Layout>")) << "every listed file is rewritten";
            EXPECT_EQ(readAll(data("UpdateStamp.dat")), QByteArray(kBuildStamp) + "\n");
            EXPECT_EQ(setting("initial_setup/initial_setup_complete"), QVariant(false));
        } else {
            EXPECT_TRUE(backups().isEmpty());
            EXPECT_EQ(layout, "edited by the user");
            EXPECT_EQ(setting("initial_setup/initial_setup_complete"), QVariant(true));
            EXPECT_EQ(setting("appconfiguration/config_name").toString(), "Kestro") << "still applied";
        }
    }
}

TEST_F(ConfigDeployerTest, AMissingFolderExpandsThePackageAgainWithABackupOfTheRest)
{
    ASSERT_TRUE(run());
    QSettings().setValue("initial_setup/initial_setup_complete", true);
    writeText(data("layouts/UserLayout0001.lof"), "mine");
    // The stamp is left as the first start wrote it, so the missing folder is the only reason for
    // the second expansion.
    ASSERT_TRUE(QDir(data("mappings")).removeRecursively());

    ASSERT_TRUE(run());
    EXPECT_TRUE(QFileInfo(data("mappings")).isDir());
    EXPECT_EQ(readAll(data("layouts/UserLayout0001.lof")), "mine") << "files the package does not list stay";
    ASSERT_EQ(backups().size(), 1);
    // The same file is expected here and in the data folder, so making the backup must not take
    // files away from the original.
    EXPECT_EQ(readAll(parent() + "/" + backups().front() + "/layouts/UserLayout0001.lof"), "mine");
    EXPECT_EQ(setting("initial_setup/initial_setup_complete"), QVariant(false));
}

TEST_F(ConfigDeployerTest, EveryExpansionLeavesTheThreeFoldersSoTheNextStartDoesNotExpandAgain)
{
    // The package has no file under mappings or devices, so those folders can't appear as a
    // by-product of copying. If they stayed missing, the missing-folder rule would expand the
    // package, and reset the setup flag, at each start.
    installSmallPackage(
        {{"data/config/config/config.xml", configXml("")}, {"data/config/layouts/DefaultLayout0001.lof", "<Layout/>"}});
    ASSERT_TRUE(run());
    for (const char* folder : {"layouts", "mappings", "devices"})
        EXPECT_TRUE(QFileInfo(data(folder)).isDir()) << folder;
    QSettings().setValue("initial_setup/initial_setup_complete", true);
    ASSERT_TRUE(run());
    EXPECT_EQ(setting("initial_setup/initial_setup_complete"), QVariant(true));
}

TEST_F(ConfigDeployerTest, ConfigurationValuesAreCopiedIntoAFreshGroup)
{
    // Expected result for one default_layout text. "IXOLayout,2" gives type 0 and index 2, another
    // name such as "Foo,7" gives type 1 and index 7, and a third part as in "IXOLayout,3,9" is
    // ignored. Without a number neither key is written.
    struct Case
    {
        const char* layoutText;
        const char* type; // null: not written
        const char* index;
    };
    const Case cases[] = {
        {"IXOLayout,2", "0", "2"},   {"Foo,7", "1", "7"},
        {"IXOLayout,3,9", "0", "3"}, {"IXOLayout", nullptr, nullptr}, // no number: ignored
        {"", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layoutText);
        // The repeated default_audio elements are numbered in document order, nested or not: A, B
        // and C become default_audio_0, _1 and _2. The channel text "x7" does not parse as a
        // number.
        installSmallPackage({{"data/config/config/config.xml",
                              configXml("<default_audio>A</default_audio><x><default_audio>B</default_audio></x>"
                                        "<default_audio>C</default_audio><default_control>Pad</default_control>"
                                        "<default_audio_master_left_channel>x7</default_audio_master_left_channel>"
                                        "<default_layout>" +
                                        QByteArray(c.layoutText) + "</default_layout>")}});
        QFile::remove(data("UpdateStamp.dat")); // so that this run copies the new package into the data folder
        // Index 5 lies beyond the three entries written, so only clearing the group can remove it.
        // The 42 below does the same for the layouts without a number, where no new type would
        // overwrite it.
        QSettings().setValue("appconfiguration/default_audio_5", "stale");
        QSettings().setValue("appconfiguration/default_layout_type", 42);
        ASSERT_TRUE(run());
        QSettings settings;
        settings.beginGroup("appconfiguration");
        EXPECT_EQ(settings.value("default_audio_0").toString(), "A");
        EXPECT_EQ(settings.value("default_audio_1").toString(), "B") << "found anywhere in the document";
        EXPECT_EQ(settings.value("default_audio_2").toString(), "C");
        EXPECT_FALSE(settings.contains("default_audio_5")) << "the group is cleared first";
        EXPECT_EQ(settings.value("default_control_0").toString(), "Pad");
        EXPECT_EQ(settings.value("default_audio_master_left_channel").toString(), QString("0"))
            << "not a number reads 0";
        EXPECT_FALSE(settings.contains("default_audio_master_right_channel")) << "missing: not written";
        EXPECT_EQ(settings.value("config_name"), QVariant(QString())) << "missing: written empty";
        EXPECT_EQ(settings.contains("default_layout_type"), c.type != nullptr);
        EXPECT_EQ(settings.contains("default_layout_index"), c.index != nullptr);
        if (c.type != nullptr) {
            EXPECT_EQ(settings.value("default_layout_type").toString(), QString::fromLatin1(c.type));
            EXPECT_EQ(settings.value("default_layout_index").toString(), QString::fromLatin1(c.index));
        }
    }
}

TEST_F(ConfigDeployerTest, IndexEntriesDecideWhereFilesGo)
{
    // Files and index differ on purpose. evil.txt is packed, but the index names it only through a
    // path that climbs out of data/config and an absolute one; missing.txt is listed without being
    // packed.
    installSmallPackage({{"data/config/config/config.xml", configXml("")},
                         {"data/config/top.txt", "top"},
                         {"data/config/mappings/deep/pad_mapping.xml", "<mapping/>"},
                         {"data/config/images/logo.png", "png"},
                         {"data/config/evil.txt", "evil"}},
                        true,
                        {"KestroConfigResources.qrc", "data/config/config/config.xml", "data/config/top.txt",
                         "data/config/mappings/deep/pad_mapping.xml", "data/config/images/logo.png",
                         "data/config/../../../evil.txt", "/etc/evil.txt", "data/config/missing.txt"});
    // Success is part of the expectation: entries that are skipped do not make the deployment
    // fail.
    ASSERT_TRUE(run());
    EXPECT_EQ(readAll(data("top.txt")), "top") << "a file directly under data/config lands in the data folder";
    EXPECT_EQ(readAll(data("mappings/deep/pad_mapping.xml")), "<mapping/>");
    EXPECT_FALSE(QFileInfo::exists(data("images/logo.png")));
    EXPECT_FALSE(QFileInfo::exists(data("config")));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(home.file("evil.txt"))));
    EXPECT_FALSE(QFileInfo::exists(data("missing.txt"))) << "an entry without a resource is skipped";
}

// Follows an installation without a package through two failing starts and a repair, to show that
// the failures leave nothing behind that blocks the later deployment.
TEST_F(ConfigDeployerTest, ABrokenInstallationIsReportedAndRecoversOnceRepaired)
{
    // No package installed: nothing to deploy, nothing logged.
    QFile::remove(where.resourceFolder + "KestroConfigResources.rcc");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Output capture ended with GetCapturedStderr above, so this start is checked by its result
    // alone.
    EXPECT_FALSE(run()) << "still broken";

    // The installation is repaired: the next start deploys the package.
    installPackage(kestro::test::projectConfigPackage());
    ASSERT_TRUE(run());
    EXPECT_TRUE(QFileInfo::exists(data("layouts/DefaultLayout0001.lof")));
    EXPECT_FALSE(QFileInfo::exists(data("UpdateResources.dat")));
    EXPECT_EQ(setting("initial_setup/initial_setup_complete"), QVariant(false));
}

TEST_F(ConfigDeployerTest, AnUnreadableIndexFailsAndIsTriedAgainAtTheNextStart)
{
    // Passing false leaves the index out of the package. The package itself still mounts, so the
    // failure comes from the expansion.
    installSmallPackage({{"data/config/config/config.xml", configXml("")}}, false);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to expand resources"), std::string::npos);
    EXPECT_TRUE(QFileInfo::exists(data("UpdateResources.dat"))) << "the marker stays for the next start";

    // The same broken package fails the same way; a good one installed over it is taken at the next start.
    EXPECT_FALSE(run());
    // The build stamp is the same as in the failed starts, so the retry can't depend on the new
    // package coming from a newer build.
    installPackage(kestro::test::projectConfigPackage());
    EXPECT_TRUE(run());
    EXPECT_TRUE(QFileInfo::exists(data("layouts/DefaultLayout0001.lof")));
    EXPECT_FALSE(QFileInfo::exists(data("UpdateResources.dat")));
}

TEST_F(ConfigDeployerTest, AnUnreadableConfigurationFileLeavesTheGroupAlone)
{
    // The index is fine and the layout can be expanded, but there is no config.xml. The failure
    // therefore comes from applying the configuration, and the group must not be cleared before
    // the file has been read.
    installSmallPackage({{"data/config/layouts/DefaultLayout0001.lof", "<Layout/>"}});
    QSettings().setValue("appconfiguration/config_name", "before");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(run());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not apply configuration"), std::string::npos);
    EXPECT_EQ(setting("appconfiguration/config_name").toString(), "before");
}

TEST_F(ConfigDeployerTest, DemoSongsAreCopiedOnlyWhileTheMusicFolderLacksOurs)
{
    writeText(where.resourceFolder + "demosongs/one.ogg", "one");
    writeText(where.resourceFolder + "demosongs/two.ogg", "two");
    ASSERT_TRUE(run());
    EXPECT_EQ(readAll(where.musicFolder + "/Quintar/one.ogg"), "one");
    EXPECT_EQ(readAll(where.musicFolder + "/Quintar/two.ogg"), "two");

    // two.ogg stays, so the folder is incomplete but still there. The old stamp then forces
    // another expansion, which shows that even a full redeployment does not fill the gap.
    QFile::remove(where.musicFolder + "/Quintar/one.ogg");
    writeText(data("UpdateStamp.dat"), "2020-01-01-00:00\n");
    ASSERT_TRUE(run()); // expands again
    EXPECT_FALSE(QFileInfo::exists(where.musicFolder + "/Quintar/one.ogg")) << "a song the user deleted stays deleted";
}

TEST_F(ConfigDeployerTest, OneBackupPerRun)
{
    ASSERT_TRUE(run());
    writeText(data("UpdateStamp.dat"), "2020-01-01-00:00\n");
    // Uses one deployer directly instead of run(), which would create a new one. The old stamp
    // makes checkForUpdate() take the backup, and the explicit call after it must not add a
    // second.
    ConfigDeployer deployer(where);
    deployer.checkForUpdate(); // backs up
    deployer.backupDataFolder();
    EXPECT_EQ(backups().size(), 1);
}

// Checks the shipped layouts inside the project package itself, so it needs neither the fixture
// nor a deployment.
TEST(DefaultLayoutFiles, AreWellFormedWithTheStandardIdAndFullItems)
{
    ASSERT_TRUE(QResource::registerResource(kestro::test::projectConfigPackage()));
    QFile file(":/data/config/layouts/DefaultLayout0001.lof");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(document.setContent(&file));
    const QDomElement root = document.documentElement();
    EXPECT_EQ(root.tagName(), "Layout");
    EXPECT_EQ(root.firstChildElement("layoutid").text(), "{00000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(root.firstChildElement("layoutname").text(), "Two decks");
    const QDomNodeList items = root.elementsByTagName("componentsettings");
    ASSERT_EQ(items.count(), 4);
    // childNodes() also counts comments, so adding one inside an item of the layout file would
    // change the 16.
    for (int i = 0; i < items.count(); ++i)
        EXPECT_EQ(items.at(i).childNodes().count(), 16) << "item " << i;
    EXPECT_EQ(items.at(2).firstChildElement("subcomponents").text(), "EQ,Volume & Gain,Headphones,Crossfader");

    QFile four(":/data/config/layouts/DefaultLayout0002.lof");
    ASSERT_TRUE(four.open(QIODevice::ReadOnly));
    // setContent replaces the previous document, so the checks below see only the second layout.
    ASSERT_TRUE(document.setContent(&four));
    EXPECT_EQ(document.documentElement().firstChildElement("layoutname").text(), "Four decks");
    EXPECT_EQ(document.documentElement().elementsByTagName("componentsettings").count(), 6);
}

} // namespace
