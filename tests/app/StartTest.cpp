// The start routine, end to end: each case starts the program (the start probe, which runs the real main routine) in
// a child process with a temporary home, reads what the probe reports and the log, and checks the settings the
// program left behind.
#include "app/KestroApplication.h"
#include "os/file/AppLocations.h"
#include "support/JackClientLog.h"
#include "support/JackServer.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSize>

#include <algorithm>
#include <filesystem>

namespace
{

// How long one run of the program may take. A ThreadSanitizer build runs it several times slower (about 20 s for a
// first start alone, 90 s with two cases beside it on a busy machine): its own cost, so only that build waits longer.
#if defined(__SANITIZE_THREAD__)
constexpr int kRunMilliseconds = 240000;
#else
constexpr int kRunMilliseconds = 120000;
#endif

// What one run left behind: the probe's report as lines, standard error and the program's log.
// fields(), value(), has() and stages() read it without starting anything again.
struct ProgramRun
{
    int exitCode = -1;
    // Stays false when the program ran out of time and also when it could not be started; exitCode
    // says nothing in either case.
    bool finished = false;
    QStringList lines;
    QString errors;
    QString log;

    // The value fields of the first line of that kind and key ("type", "Timeline" → {"missing"}).
    [[nodiscard]] QStringList fields(const QString& kind, const QString& key = {}) const
    {
        // The first matching line counts, so with two reports in one run this reads the one before
        // the setup. Without a key the values begin right after the kind: "theme", "default" and a
        // URL give the last two. No match gives an empty list, a line with an empty value a list
        // holding one empty string.
        for (const QString& line : lines) {
            QStringList parts = line.split(QLatin1Char('\t'));
            if (parts.value(0) != kind || (!key.isEmpty() && parts.value(1) != key))
                continue;
            return parts.mid(key.isEmpty() ? 1 : 2);
        }
        return {};
    }
    [[nodiscard]] QString value(const QString& kind, const QString& key = {}) const
    {
        // An absent line and an empty value both come out as an empty string here; has() tells
        // them apart.
        return fields(kind, key).join(QLatin1Char('\t'));
    }
    [[nodiscard]] bool has(const QString& kind, const QString& key) const
    {
        for (const QString& line : lines) {
            const QStringList parts = line.split(QLatin1Char('\t'));
            if (parts.value(0) == kind && (key.isEmpty() || parts.value(1) == key))
                return true;
        }
        return false;
    }
    // The start stages in the order the log shows them, with their milliseconds since the start.
    [[nodiscard]] QList<QPair<QString, int>> stages() const
    {
        QList<QPair<QString, int>> result;
        // A log line with "Start: Loading UI (840 ms)" gives {"Loading UI", 840}. A start message
        // without a time in that form is passed over.
        static const QRegularExpression stage(QStringLiteral("Start: (.+) \\((\\d+) ms\\)"));
        for (const QString& line : log.split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch match = stage.match(line);
            if (match.hasMatch())
                result.append({match.captured(1), match.captured(2).toInt()});
        }
        return result;
    }
};

// The child gets a data home inside the temporary home, and the tests read and write the same
// files from outside: store() prepares the settings, launch() runs the program to its end, then
// the settings file and the log are examined.
class StartTest : public kestro::test::TempHomeTest
{
  protected:
    // For the QSettings objects built without a file name in this process, which the last test
    // uses. The others open settingsFile() by its path.
    void SetUp() override { os::file::configureSettingsStore(); }

    [[nodiscard]] QString dataHome() const { return QString::fromStdString(home.file(".local/share")); }
    // Spelled out here to match where the program keeps its settings under XDG_DATA_HOME; if the
    // two differed, store() would write a file the program does not read.
    [[nodiscard]] QString settingsFile() const { return dataHome() + QStringLiteral("/Quintar/Kestro.ini"); }

    // Settings written before the program starts, as a user's earlier runs would have left them; `removed` keys go.
    void store(const QHash<QString, QVariant>& values, const QStringList& removed = {})
    {
        // The object ends with this function, and its destructor writes the file, so the values
        // are on disk before a launch follows.
        QSettings settings(settingsFile(), QSettings::IniFormat);
        for (auto it = values.begin(); it != values.end(); ++it)
            settings.setValue(it.key(), it.value());
        // Removal comes after the writes, so a key given in both places ends up absent.
        for (const QString& key : removed)
            settings.remove(key);
    }

    // Starts the start probe in the test's data home; it stays in its event loop until it is ended.
    void startProbeThatStays(QProcess& process)
    {
        // The child starts from a copy of the test's own environment, and the inserted values
        // replace inherited ones of the same name. The offscreen platform lets it run without a
        // display.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        environment.insert(QStringLiteral("KESTRO_PROBE_STAY"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(KESTRO_START_PROBE), {});
    }

    ProgramRun launch(const QStringList& arguments = {}, const QString& program = QStringLiteral(KESTRO_START_PROBE),
                      const QHash<QString, QString>& extraEnvironment = {})
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The extra variables go in first, so the platform and the data home set below win if a
        // caller names them too.
        for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it)
            environment.insert(it.key(), it.value());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        ProgramRun run;
        run.finished = process.waitForFinished(kRunMilliseconds);
        if (!run.finished)
            process.kill();
        run.exitCode = process.exitCode();
        run.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        run.errors = QString::fromUtf8(process.readAllStandardError());
        // Read after the wait for the child, so the messages of a completed shut-down are in it as
        // well. Without a log file the text stays empty.
        QFile log(dataHome() + QStringLiteral("/Quintar/Kestro/LogFile.txt"));
        if (log.open(QIODevice::ReadOnly))
            run.log = QString::fromUtf8(log.readAll());
        return run;
    }

    // The probe linked into `folder` (with `resources` beside it as data/): the program finds its resource files
    // beside its own path.
    QString probeIn(const QString& folder, bool withUserInterface)
    {
        const std::string target = (folder + QStringLiteral("/kestro")).toStdString();
        std::filesystem::create_directories(folder.toStdString());
        std::error_code error;
        // On Linux a program's own path has its symbolic links resolved, so a symbolic link would
        // lead back to the folder of the original. A hard link counts as a file of its own in this
        // folder.
        std::filesystem::create_hard_link(KESTRO_START_PROBE, target, error);
        // Hard links do not work across file systems, hence the copy. This call reports failure by
        // an exception, which fails the test.
        if (error)
            std::filesystem::copy_file(KESTRO_START_PROBE, target);
        // Just the user interface's package is linked. The configuration package stays out, which
        // is the state the broken-installation test starts from.
        if (withUserInterface) {
            std::filesystem::create_directories((folder + QStringLiteral("/data")).toStdString());
            std::filesystem::create_symlink(KESTRO_RESOURCES_RCC,
                                            (folder + QStringLiteral("/data/KestroResources.rcc")).toStdString());
        }
        return QString::fromStdString(target);
    }
};

void expectFinishedWith(const ProgramRun& run, int exitCode)
{
    // ASSERT_TRUE leaves this helper, not the calling test, but it keeps an exit code without
    // meaning from being compared.
    ASSERT_TRUE(run.finished) << "the program did not end";
    EXPECT_EQ(run.exitCode, exitCode) << run.errors.toStdString();
}

TEST_F(StartTest, AFirstStartShowsEveryStageWaitsForTheSplashAndOpensTheSetup)
{
    const ProgramRun run = launch();
    expectFinishedWith(run, 0);

    QStringList names;
    int layoutAt = -1;
    int endAt = -1;
    for (const auto& [name, ms] : run.stages()) {
        names << name;
        if (name == QLatin1String("Loading layout"))
            layoutAt = ms;
        endAt = ms;
    }
    EXPECT_EQ(names, QStringList({"Loading effects", "Initializing database", "Loading UI", "Preparing gear",
                                  "Loading layout", "first-run setup", "started"}));
    // With "Loading layout" at 900 ms, "started" may come at 2900 ms at the earliest.
    EXPECT_GE(endAt - layoutAt, 2000) << "the splash stays at least two seconds after \"Loading layout\"";

    for (const char* name : {"theme", "library", "gearModel", "kestroApplication", "layoutModel", "ixoLayoutModel",
                             "windowManager", "playerColors", "applicationVersion", "mainWindow"})
        EXPECT_EQ(run.value(QStringLiteral("context"), QLatin1String(name)), QStringLiteral("set")) << name;
    for (const char* name : {"theme", "icons", "layouticons", "geariconprovider", "coverimages", "previewwaveform"})
        EXPECT_TRUE(run.has(QStringLiteral("provider"), QLatin1String(name))) << name;
    EXPECT_EQ(run.fields(QStringLiteral("theme")), QStringList({"default", "qrc:/data/themes/default/"}));

    // No stored window state: full screen over the whole (offscreen) screen.
    const QStringList window = run.fields(QStringLiteral("window"));
    ASSERT_EQ(window.size(), 4);
    EXPECT_EQ(window.mid(0, 2), QStringList({"1", "1"}));
    EXPECT_EQ(window.mid(2), run.fields(QStringLiteral("screen")));

    EXPECT_EQ(run.value(QStringLiteral("setting"), QStringLiteral("librarySearchFields")),
              QStringLiteral("artist,title,album,comment,genre,bpm,remixer,composer,label,year,track,key,grouping,"
                             "path,length,rating"));

    // Shut-down after the confirmed quit stored the window's state.
    QSettings settings(settingsFile(), QSettings::IniFormat);
    EXPECT_FALSE(settings.value(QStringLiteral("mainwindow/geometry")).toByteArray().isEmpty());
    EXPECT_TRUE(settings.value(QStringLiteral("mainwindow/size")).toSize().isValid());
    // The key speaks of a maximized window but goes with the full-screen state: a first start is
    // full screen and leaves true here.
    EXPECT_TRUE(settings.value(QStringLiteral("mainwindow/ismaximized")).toBool());
}

TEST_F(StartTest, TheQmlTypesAreRegisteredUnderIxo)
{
    const ProgramRun run = launch();
    expectFinishedWith(run, 0);
    // Each name the program registers so far; "missing" ones come with the subsystems that define them.
    struct Case
    {
        const char* name;
        const char* state;
    };
    // The state is the probe's own wording: "created" when an empty element of that type could be
    // made under "import IXO 1.0", otherwise the engine's reason. A type that refuses creation has
    // its full message here, so rewording it in the registration means changing this table.
    const Case cases[] = {
        {"BindingTable", "created"},
        {"KestroTriangle", "created"},
        {"KestroKnob", "created"},
        {"KestroMidiPoly", "created"},
        {"KestroVolume", "created"},
        {"KestroInputArea", "created"},
        {"KestroSlider", "created"},
        {"KestroVUMeter", "created"},
        {"KestroCrossoverCurveWidget", "created"},
        {"Timeline", "created"},
        {"TimelineOverview", "created"},
        {"PreviewPlayerBackend", "created"},
        {"CursorArea", "created"},
        {"EffectsModel", "created"},
        {"UiEffectModel", "created"},
        {"MixerModel", "uncreatable: MixerModel is made by the mixer"},
        {"MixerEffect", "created"},
        {"MixerEffectParameter", "created"},
        {"MixerEffectParameterProperty", "created"},
        {"MixerEqEffect", "created"},
        {"MixerSignalModel", "created"},
        {"MixerCrossfaderEffect", "created"},
        {"MixerVolumeGainEffect", "created"},
        {"MixerHeadphonesEffect", "created"},
        {"MixerFrequencyMixEffect", "created"},
        {"MixerCrossfaderSignalSelectionModel", "created"},
        {"TrackDropArea", "created"},
        {"EqEffect", "created"},
        {"PhaserEffect", "created"},
        {"CompressorEffect", "created"},
        {"KestroOverview", "created"},
        {"TreeBrowser", "created"},
        {"KestroMouseEventAbsorber", "created"},
        {"ActionsEnums", "created"},
        {"OutputExternalListModel", "created"},
        {"OutputInternalListModel", "created"},
        {"DeviceListModel", "created"},
        {"MappingListModel", "created"},
        {"ControlLayerModel", "created"},
        {"ControlRangeListModel", "created"},
        {"ControlModifierListModel", "created"},
        {"BindInTableModel", "created"},
        {"MidiLearnState", "created"},
        {"OutputDeviceSettingsTableModel", "created"},
        {"LibraryTableBrowser", "created"},
        {"TrackTableModel", "uncreatable: TrackTableModel cannot be created from QML"},
        {"LibraryFileSystemModel", "created"},
        {"QFileSystemModel", "created"},
        {"BrowserTreeItemModel", "created"},
        {"BrowserGear", "uncreatable: BrowserGear cannot be created from QML"},
        {"CurrentAssignmentCommandItem", "created"},
        {"CurrentAssignmentModel", "created"},
        {"Collection", "created"},
        {"CollectionModel", "created"},
        {"QStandardItemModel", "created"},
        {"LibraryTrackModel", "created"},
        {"LibraryTrack", "created"},
        {"Gear", "uncreatable: Gear cannot be created from QML"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run.value(QStringLiteral("type"), QLatin1String(c.name)), QLatin1String(c.state)) << c.name;
}

TEST_F(StartTest, ACompletedSetupWithAStoredSizeOpensANormalWindowAndTheLastLayout)
{
    // A first run deploys the configuration package (which asks for the setup again); the next one is the case.
    expectFinishedWith(launch(), 0);
    // Written after the first run, whose deployment and shut-down would otherwise overwrite such
    // values. The geometry that shut-down stored is removed, so the size is what remains to open
    // the window with.
    store({{"initial_setup/initial_setup_complete", true},
           {"initial_setup/selected_audio_device", "Probe Output"},
           {"initial_setup/selected_control_device", ""},
           {"mainwindow/ismaximized", false},
           {"mainwindow/size", QSize(1000, 700)}},
          {QStringLiteral("mainwindow/geometry"), QStringLiteral("librarySearchFields")});
    const ProgramRun run = launch({QStringLiteral("-noacc")});
    expectFinishedWith(run, 0);

    EXPECT_EQ(run.fields(QStringLiteral("window")), QStringList({"0", "1", "1000", "700"}));
    // The device chosen in the setup becomes entry 0 of the default outputs at the start.
    EXPECT_EQ(run.value(QStringLiteral("setting"), QStringLiteral("appconfiguration/default_audio_0")),
              QStringLiteral("Probe Output"));
    EXPECT_FALSE(run.has(QStringLiteral("dialog"), QString())) << "no setup once it is complete";
    EXPECT_TRUE(run.log.contains(QLatin1String("Start: last layout")));
    EXPECT_EQ(run.value(QStringLiteral("layout")), QStringLiteral("Two decks"));
    EXPECT_TRUE(run.log.contains(QLatin1String("software scene graph (-noacc)")));
    // The key was removed above, so a start that wrote it again would show the list here. The
    // probe prints the line regardless, hence one empty string and not an empty list.
    EXPECT_EQ(run.fields(QStringLiteral("setting"), QStringLiteral("librarySearchFields")), QStringList({QString()}))
        << "the search fields are written on a first start only";
    QSettings settings(settingsFile(), QSettings::IniFormat);
    EXPECT_FALSE(settings.value(QStringLiteral("mainwindow/ismaximized")).toBool());
}

// The last layout's file is filled with random bytes: the start keeps the damaged file aside, writes the supplied
// layout again from the configuration package and shows it, and tells the user once; the next start is a plain one.
TEST_F(StartTest, ADamagedLastLayoutIsKeptAsideAndTheWorkspaceStillShowsALayout)
{
    expectFinishedWith(launch(), 0);
    const QString layouts = dataHome() + QStringLiteral("/Quintar/Kestro/layouts/");
    QByteArray garbage(8192, '\0');
    // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same bytes in every run.
    // The top byte is taken because the low bits of such a generator repeat soon: the first step
    // gives 7 * 1664525 + 1013904223 = 1025555898, whose top byte is 61.
    uint32_t state = 7;
    for (char& byte : garbage) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    struct Case
    {
        const char* what;
        const char* damaged;
        const char* storedId; // a supplied layout when it starts with "{00000000"
        const char* shown;
        bool restored;
    };
    const Case cases[] = {
        {"the standard supplied layout", "DefaultLayout0001.lof", "{00000000-0000-0000-0000-000000000001}", "Two decks",
         true},
        {"the other supplied layout", "DefaultLayout0002.lof", "{00000000-0000-0000-0000-000000000002}", "Four decks",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The inner block closes the file, which hands over the buffered bytes before the
            // program starts.
            QFile file(layouts + QLatin1String(c.damaged));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(garbage);
        }
        // Clears an earlier copy, so the one found after the run was made by that run. If there is
        // none the call fails without consequence.
        QFile::remove(layouts + QLatin1String(c.damaged) + QStringLiteral(".damaged"));
        // Type 0 together with the id selects the damaged supplied layout as the last one, and the
        // completed setup keeps the setup dialog from taking the place of the message.
        store({{"initial_setup/initial_setup_complete", true},
               {"initial_setup/selected_audio_device", "Probe Output"},
               {"initial_setup/selected_control_device", ""},
               {"windowmanager/selectedlayout_type", 0},
               {"windowmanager/selectedlayout_id", QLatin1String(c.storedId)}});
        const ProgramRun run = launch();
        expectFinishedWith(run, 0);
        // The layout shown is the one that was damaged, not a substitute: damaging the second file
        // has to bring back "Four decks", not the standard "Two decks".
        EXPECT_EQ(run.value(QStringLiteral("layout")).toStdString(), c.shown) << run.log.toStdString();
        EXPECT_EQ(run.value(QStringLiteral("dialog")).toStdString(), "A layout file was damaged");
        EXPECT_TRUE(run.log.contains(QStringLiteral("LayoutModel: Skipping layout file %1").arg(c.damaged)))
            << run.log.toStdString();
        QFile kept(layouts + QLatin1String(c.damaged) + QStringLiteral(".damaged"));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "kept aside, not deleted";
        EXPECT_EQ(kept.readAll(), garbage);
        EXPECT_EQ(QFile::exists(layouts + QLatin1String(c.damaged)), c.restored);

        // Nothing is prepared again: this start runs on what the last one left, with the layout
        // file restored, so no message is due.
        const ProgramRun next = launch();
        expectFinishedWith(next, 0);
        EXPECT_EQ(next.value(QStringLiteral("layout")).toStdString(), c.shown);
        EXPECT_FALSE(next.has(QStringLiteral("dialog"), QString())) << "told once";
    }
}

// A full-screen start places the layout on the screen, whatever size the normal window had when it was stored.
TEST_F(StartTest, AFullScreenStartPlacesTheLayoutOnTheScreen)
{
    expectFinishedWith(launch(), 0);
    store({{"initial_setup/initial_setup_complete", true},
           {"initial_setup/selected_audio_device", "Probe Output"},
           {"initial_setup/selected_control_device", ""},
           {"mainwindow/ismaximized", true},
           {"mainwindow/size", QSize(500, 400)}},
          {QStringLiteral("mainwindow/geometry"), QStringLiteral("librarySearchFields")});
    const ProgramRun run = launch({QStringLiteral("-noacc")});
    expectFinishedWith(run, 0);

    // The position expected below belongs to this layout, so with another one the test stops here.
    ASSERT_EQ(run.value(QStringLiteral("layout")), QStringLiteral("Two decks"));
    const QStringList scene = run.fields(QStringLiteral("scene"));
    ASSERT_EQ(scene.size(), 2);
    const int sceneWidth = scene[0].toInt();
    EXPECT_GT(sceneWidth, 500);
    // The second deck starts at 62.5 % of the layout's width: of the screen's, not of the stored 500.
    EXPECT_NEAR(run.value(QStringLiteral("rightmost-window")).toInt(), 0.625 * sceneWidth, 2);
}

TEST_F(StartTest, AMissingConfigurationPackageShowsTheBrokenInstallationDialogUntilItIsInstalled)
{
    const QString folder = QString::fromStdString(home.file("install/bin"));
    const QString program = probeIn(folder, true);
    const ProgramRun run = launch({}, program);
    expectFinishedWith(run, 0);
    EXPECT_EQ(run.value(QStringLiteral("dialog")), QStringLiteral("Broken Kestro installation!"));
    // The broken installation stops both ways into the workspace, the setup and the last layout,
    // and so there is no layout to name.
    EXPECT_FALSE(run.log.contains(QLatin1String("Start: first-run setup")));
    EXPECT_FALSE(run.log.contains(QLatin1String("Start: last layout")));
    EXPECT_EQ(run.value(QStringLiteral("layout")), QString());

    // The installation is repaired: the next start deploys the package and opens the workspace with the setup.
    std::filesystem::create_symlink(KESTRO_CONFIG_PACKAGE,
                                    (folder + QStringLiteral("/data/KestroConfigResources.rcc")).toStdString());
    // Same program and same data home as before, with just the package added, so the failed start
    // must leave nothing behind that blocks a later one.
    const ProgramRun repaired = launch({}, program);
    expectFinishedWith(repaired, 0);
    EXPECT_NE(repaired.value(QStringLiteral("dialog")), QStringLiteral("Broken Kestro installation!"));
    EXPECT_EQ(repaired.value(QStringLiteral("dialog-origin")), QStringLiteral("INITIATED_FROM_STARTUP"));
    EXPECT_TRUE(repaired.log.contains(QLatin1String("Start: first-run setup"))) << repaired.log.toStdString();
    EXPECT_TRUE(QFile::exists(dataHome() + QStringLiteral("/Quintar/Kestro/layouts/DefaultLayout0001.lof")));
}

TEST_F(StartTest, TheControllerManagerRunsAndStopsBeforeTheMappingsAreSaved)
{
    // The variable makes the probe report on the device thread and change a mapping, which gives
    // the shut-down something to save.
    const ProgramRun run = launch({}, QStringLiteral(KESTRO_START_PROBE),
                                  {{QStringLiteral("KESTRO_PROBE_CONTROLLERS"), QStringLiteral("1")}});
    expectFinishedWith(run, 0);
    EXPECT_EQ(run.value(QStringLiteral("controllers")), QStringLiteral("running"));
    // indexOf() gives -1 for a missing text. As started has to be at least 0 and the two later
    // positions greater than the one before, a missing message fails one of the three checks.
    const qsizetype started = run.log.indexOf(QLatin1String("HID Manager: "));
    const qsizetype stopped = run.log.indexOf(QLatin1String("HID Manager thread stopped"));
    const qsizetype saved = run.log.indexOf(QLatin1String("Mapping manager shut down"));
    EXPECT_GE(started, 0) << run.log.toStdString();
    EXPECT_GT(stopped, started);
    EXPECT_GT(saved, stopped) << "the controllers close before their mappings are saved";

    // The file is named after the device and the mapping the probe bound, "Probe Ctrl" and
    // "default".
    QFile mapping(dataHome() + QStringLiteral("/Quintar/Kestro/mappings/Probe Ctrl_default_mapping.xml"));
    ASSERT_TRUE(mapping.open(QIODevice::ReadOnly)) << "the changed mapping is on disk";
    EXPECT_TRUE(mapping.readAll().contains("ACTION_PLAY"));
}

TEST_F(StartTest, WithoutTheUserInterfaceFileTheProgramEndsWithOne)
{
    const QString program = probeIn(QString::fromStdString(home.file("bare/bin")), false);
    const ProgramRun run = launch({}, program);
    expectFinishedWith(run, 1);
    EXPECT_TRUE(run.errors.contains(QLatin1String("user-interface resource file"))) << run.errors.toStdString();
    EXPECT_FALSE(run.has(QStringLiteral("window"), QString()));
}

TEST_F(StartTest, ATerminationSignalQuitsWithoutTheQuestionAndKeepsTheWindowState)
{
    QProcess process;
    startProbeThatStays(process);
    QByteArray output;
    // The report can arrive in pieces, so it is gathered until its last line, "layout", has begun.
    // A child that ends or stays silent for 60 seconds ends the loop, and the check below fails.
    while (!output.contains("\nlayout\t") && process.waitForReadyRead(60000))
        output += process.readAllStandardOutput();
    ASSERT_TRUE(output.contains("\nlayout\t")) << "the program started";
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(30000)) << "SIGTERM ends the program";
    // An unhandled SIGTERM would count as a crash exit, so a normal exit with code 0 shows that
    // the program caught it and shut down in order.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    QSettings settings(settingsFile(), QSettings::IniFormat);
    EXPECT_TRUE(settings.contains(QStringLiteral("mainwindow/ismaximized")));
}

// A signal that arrives while the splash shows (the start handles events before the event loop runs) still ends the
// program once it has started, and the program shuts down as after a confirmed quit: the window's state and the
// workspace's layout choice are in the settings.
TEST_F(StartTest, ATerminationSignalDuringTheStartQuitsOnceStartedAndSavesTheSettings)
{
    QProcess process;
    startProbeThatStays(process);
    ASSERT_TRUE(process.waitForStarted(30000));
    QFile log(dataHome() + QStringLiteral("/Quintar/Kestro/LogFile.txt"));
    // A log that does not exist yet reads as "not shown". The lambda leaves the file open, so the
    // caller closes it before the next try, as an open QFile cannot be opened again.
    const auto splashShows = [&] {
        return log.open(QIODevice::ReadOnly) &&
               QString::fromUtf8(log.readAll()).contains(QLatin1String("Start: Loading layout"));
    };
    QElapsedTimer waited;
    waited.start();
    bool shown = false;
    while (!(shown = splashShows()) && process.state() == QProcess::Running && waited.elapsed() < 60000) {
        log.close();
        // Serves as a pause of up to 5 ms that also lets QProcess notice the child's end, as no
        // event loop runs here.
        process.waitForFinished(5);
    }
    log.close();
    ASSERT_TRUE(shown) << "the start reached its splash";
    // "Loading layout" has just been logged, and the splash stays for at least two seconds after
    // it, so the signal falls into the start.
    process.terminate();
    const bool finished = process.waitForFinished(60000);
    if (!finished)
        process.kill();
    ASSERT_TRUE(finished) << "SIGTERM during the start ends the program once it has started";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);

    QSettings settings(settingsFile(), QSettings::IniFormat);
    EXPECT_FALSE(settings.value(QStringLiteral("mainwindow/geometry")).toByteArray().isEmpty());
    EXPECT_TRUE(settings.value(QStringLiteral("mainwindow/size")).toSize().isValid());
    EXPECT_TRUE(settings.contains(QStringLiteral("mainwindow/ismaximized")));
    for (const char* key :
         {"windowmanager/selectedlayout_type", "windowmanager/selectedlayout_id", "windowmanager/layoutlock"})
        EXPECT_TRUE(settings.contains(QLatin1String(key))) << key;
    EXPECT_TRUE(settings.value(QStringLiteral("librarySearchFields")).isValid()) << "the start's own settings";
}

// The lines of a run after the probe finished the setup.
ProgramRun afterSetup(const ProgramRun& run)
{
    // fields() takes the first match, so the first report has to be cut away to read the second.
    // Without the marker the list is empty, and the checks for a layout or a setting fail instead
    // of reading the old report.
    ProgramRun after = run;
    const int at = run.lines.indexOf(QStringLiteral("after-setup"));
    after.lines = at < 0 ? QStringList() : run.lines.mid(at + 1);
    return after;
}

TEST_F(StartTest, FinishingTheSetupWithAJackOutputOpensTheDefaultLayoutAndKeepsTheChoice)
{
    kestro::test::JackServer server;
    std::string why;
    if (!server.start(why))
        GTEST_SKIP() << why;
    // One variable points the program at the test's server, the other makes the probe finish the
    // setup with the first output whose name contains "JACK".
    const QHash<QString, QString> environment = {
        {QStringLiteral("KESTRO_JACK_SERVERS"), QString::fromStdString(server.name())},
        {QStringLiteral("KESTRO_PROBE_CHOOSE_OUTPUT"), QStringLiteral("JACK")}};

    const ProgramRun first = launch({}, QStringLiteral(KESTRO_START_PROBE), environment);
    expectFinishedWith(first, 0);
    EXPECT_EQ(first.value(QStringLiteral("dialog-origin")), QStringLiteral("INITIATED_FROM_STARTUP"));
    const QString chosen = first.value(QStringLiteral("chosen"));
    ASSERT_TRUE(chosen.startsWith(QLatin1String("JACK"))) << "the test server's output is listed";
    const ProgramRun finished = afterSetup(first);
    EXPECT_FALSE(finished.has(QStringLiteral("dialog"), QString())) << "the dialog closed";
    EXPECT_EQ(finished.value(QStringLiteral("layout")), QStringLiteral("Two decks"));
    EXPECT_EQ(finished.value(QStringLiteral("setting"), QStringLiteral("initial_setup/selected_audio_device")), chosen);
    EXPECT_EQ(finished.value(QStringLiteral("setting"), QStringLiteral("appconfiguration/default_audio_0")), chosen);

    // The probe is still told to choose an output, but it can do so only with the setup dialog
    // open, and none may open this time.
    const ProgramRun second = launch({}, QStringLiteral(KESTRO_START_PROBE), environment);
    expectFinishedWith(second, 0);
    EXPECT_FALSE(second.has(QStringLiteral("dialog"), QString())) << "no setup on the next start";
    EXPECT_EQ(second.value(QStringLiteral("layout")), QStringLiteral("Two decks"));
    EXPECT_EQ(second.value(QStringLiteral("setting"), QStringLiteral("appconfiguration/default_audio_0")), chosen);
    EXPECT_EQ(second.value(QStringLiteral("setting"), QStringLiteral("initial_setup/initial_setup_complete")),
              QStringLiteral("true"));
}

// A start on a JACK server, with the setup finished on its output and the controllers running: the clients the
// program opens on the server, however briefly, are the sound device's and the controllers' listing and watching
// ones; listing MIDI ports (at start and at every hot-plug poll) opens no client of its own.
TEST_F(StartTest, AJackStartOpensOnlyTheClientsItNeeds)
{
    kestro::test::JackServer server;
    std::string why;
    if (!server.start(why))
        GTEST_SKIP() << why;
    // Attached before the program starts, so that clients which open and close quickly are
    // recorded too.
    kestro::test::JackClientLog clients(server.name());
    ASSERT_TRUE(clients.ok());
    // JACK_DEFAULT_SERVER is what the JACK library uses when a client names no server, so such
    // clients land on the test's server too and show up in the log.
    const QHash<QString, QString> environment = {
        {QStringLiteral("KESTRO_JACK_SERVERS"), QString::fromStdString(server.name())},
        {QStringLiteral("JACK_DEFAULT_SERVER"), QString::fromStdString(server.name())},
        {QStringLiteral("KESTRO_PROBE_CHOOSE_OUTPUT"), QStringLiteral("JACK")},
        {QStringLiteral("KESTRO_PROBE_CONTROLLERS"), QStringLiteral("1")}};

    const ProgramRun run = launch({}, QStringLiteral(KESTRO_START_PROBE), environment);
    expectFinishedWith(run, 0);
    ASSERT_TRUE(run.value(QStringLiteral("chosen")).startsWith(QLatin1String("JACK")));
    const std::vector<std::string> opened = clients.opened();
    std::string names;
    for (const std::string& name : opened)
        names += name + "; ";
    // Names are compared whole, so a numbered one such as "Kestro-01", which JACK hands out when
    // the name is taken, counts as none of the four and upsets the total below.
    const auto times = [&](const char* name) { return std::count(opened.begin(), opened.end(), std::string(name)); };
    EXPECT_EQ(times("Kestro MIDI list"), 1) << names;
    EXPECT_EQ(times("Kestro watch"), 1) << names;
    // The sound device's: the server's reachability check ("Kestro probe", a short client each time), the device's
    // look at its channels and formats and the client that plays (both "Kestro", never numbered).
    EXPECT_GE(times("Kestro"), 1) << names;
    EXPECT_LE(times("Kestro probe") + times("Kestro"), 5) << names;
    // The four known names have to add up to the whole log; a client under another name makes the
    // total larger and fails.
    EXPECT_EQ(static_cast<qsizetype>(opened.size()),
              times("Kestro MIDI list") + times("Kestro watch") + times("Kestro probe") + times("Kestro"))
        << names;
    EXPECT_TRUE(clients.open().empty()) << "every client closed at the end";
}

// Runs in this process: the first-run choices replace the numbered default lists up to their first gap.
TEST_F(StartTest, SetupChoicesReplaceTheDefaultListsUpToTheFirstGap)
{
    QSettings settings;
    settings.setValue(QStringLiteral("initial_setup/selected_audio_device"), QStringLiteral("JACK: system"));
    settings.setValue(QStringLiteral("initial_setup/selected_control_device"), QStringLiteral("Pad"));
    // Entry 0 is overwritten with the new choice, 1 and 2 are removed, 3 is missing and ends the
    // removal, so 5 keeps its value. Storing the index as the value makes the survivor easy to
    // recognize.
    for (int index : {0, 1, 2, 5})
        settings.setValue(QStringLiteral("appconfiguration/default_audio_%1").arg(index), index);
    // Here the gap is at 0 already: the new choice fills it and entry 1 is left alone.
    settings.setValue(QStringLiteral("appconfiguration/default_control_1"), QStringLiteral("kept: 0 is absent"));

    KestroApplication::applyInitialSetupChoices();

    QSettings after;
    after.beginGroup(QStringLiteral("appconfiguration"));
    EXPECT_EQ(after.value(QStringLiteral("default_audio_0")).toString(), QStringLiteral("JACK: system"));
    EXPECT_FALSE(after.contains(QStringLiteral("default_audio_1")));
    EXPECT_FALSE(after.contains(QStringLiteral("default_audio_2")));
    EXPECT_EQ(after.value(QStringLiteral("default_audio_5")).toInt(), 5) << "beyond the gap";
    EXPECT_EQ(after.value(QStringLiteral("default_control_0")).toString(), QStringLiteral("Pad"));
    EXPECT_EQ(after.value(QStringLiteral("default_control_1")).toString(), QStringLiteral("kept: 0 is absent"));
}

} // namespace
