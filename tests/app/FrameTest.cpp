/*
 * Checks start-up and shutdown pieces at three levels: direct calls for option parsing and
 * logging, widgets painted into recording or in-memory devices, and child processes watched
 * through a pipe and their exit status. Cases that touch settings or logs run in a temporary home.
 * The widget suite keeps one QApplication alive for the process, while two application cases build
 * their own and assert that none exists, so those cannot follow the widget suite in one process. A
 * child case spawns, reads lines, waits for the exit and then closes the pipe.
 */
#include "app/CommandLine.h"
#include "app/KestroApplication.h"
#include "app/MessageHandler.h"
#include "app/SplashScreen.h"
#include "controllers/mapping/LightAnimationPlayer.h"
#include "os/file/AppLocations.h"
#include "skin/KestroStyle.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QResource>
#include <QSettings>
#include <QStyleOption>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The toolkit's font database keeps fontconfig's configuration for the life of the process and never frees it; the
// leak checker of the sanitizer build is told so (the splash screen is the one case that draws text).
extern "C" const char* __lsan_default_suppressions()
{
    // The sanitizer runtime finds this function by its C name, and it matches the pattern against
    // the frames of a leak's allocation stack, so leaks that do not pass through this library are
    // still reported.
    return "leak:libfontconfig.so\n";
}

namespace
{

// --- command line ---------------------------------------------------------------------------------------------------

TEST(CommandLine, OptionsAreMatchedExactlyAnywhere)
{
    struct Case
    {
        // No null pointer ends the list, so the parser has to stop at the count it is given.
        std::vector<const char*> argv;
        bool software;
        bool clear;
        bool exit;
    };
    // A repeated option equals a single one, another case, a second dash or a "=1" suffix does not
    // match, and a plain file name does not end the scan.
    const Case cases[] = {
        {{"kestro"}, false, false, false},
        {{"kestro", "-noacc", "-noacc"}, true, false, false},
        {{"-noacc"}, true, false, false}, // the program path counts too
        {{"kestro", "-NOACC", "--noacc", "-noacc=1"}, false, false, false},
        {{"kestro", "-exit"}, false, false, true},
        {{"kestro", "-exit", "-clearsettings"}, false, true, true},
        {{"kestro", "file.mp3", "-clearsettings"}, false, true, false},
    };
    for (const Case& c : cases) {
        const app::CommandLineOptions options = app::parseCommandLine(static_cast<int>(c.argv.size()), c.argv.data());
        // Rows with a single argument have no argv[1], so their trace falls back to argv[0].
        SCOPED_TRACE(c.argv.size() > 1 ? c.argv[1] : c.argv[0]);
        EXPECT_EQ(options.softwareRendering, c.software);
        EXPECT_EQ(options.clearSettings, c.clear);
        EXPECT_EQ(options.exitAfterSetUp, c.exit);
    }
}

// --- message handler ------------------------------------------------------------------------------------------------

class MessageHandlerTest : public kestro::test::TempHomeTest
{
  protected:
    // Also runs when an ASSERT ends a case early, so the messages of a later case do not end up in
    // this case's folder.
    void TearDown() override { app::uninstallMessageHandler(); }
    QString folder() const { return QString::fromStdString(home.file("data")); }
    // Gives an empty array when the file cannot be opened, so a missing log shows up as a failed
    // comparison.
    QByteArray log() const
    {
        QFile file(folder() + "/debuglog.txt");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(MessageHandlerTest, LinesAreAppendedAfterEarlierRuns)
{
    QDir().mkpath(folder());
    QFile earlier(folder() + "/debuglog.txt");
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("Debug: an earlier run\n");
    // Closing flushes the buffered line to disk before the handler opens the same file; otherwise
    // it could arrive after the new lines.
    earlier.close();

    ASSERT_TRUE(app::installMessageHandler(folder()));
    qWarning("knob %d out of range", 3);
    qDebug() << "plain";
    qCritical("lost");
    // Read while the handler is still installed, so each line has to reach the file as it is
    // logged, not at uninstall.
    EXPECT_EQ(log(), "Debug: an earlier run\nWarning: knob 3 out of range\nDebug: plain\nCritical: lost\n");
}

// 11 MiB (11534336 bytes) only has to be over the limit; the limit itself is not pinned here.
TEST_F(MessageHandlerTest, ALargeFileIsSetAsideAtStart)
{
    QDir().mkpath(folder());
    QFile big(folder() + "/debuglog.txt");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write(QByteArray(11 * 1024 * 1024, 'x'));
    big.close();
    ASSERT_TRUE(app::installMessageHandler(folder()));
    qWarning("fresh");
    EXPECT_EQ(log(), "Warning: fresh\n");
    // QFileInfo reports size 0 for a missing file, so this one check covers both that the old log
    // exists and that it is whole.
    EXPECT_EQ(QFileInfo(folder() + "/debuglog.old.txt").size(), 11 * 1024 * 1024);
}

TEST_F(MessageHandlerTest, AFatalMessageIsWrittenAndAborts)
{
    // The statement runs in a child process, so the abort spares the test program, and the empty
    // pattern accepts whatever is on stderr. The handler is installed in the child alone; the
    // parent reads the file the child left in the shared folder.
    EXPECT_DEATH(
        {
            app::installMessageHandler(folder());
            qFatal("cannot go on");
        },
        "");
    EXPECT_EQ(log(), "Fatal: cannot go on\n");
}

// --- splash screen and style ----------------------------------------------------------------------------------------

// Records where text is drawn: the baseline point of every text item.
class TextRecorder : public QPaintDevice
{
  public:
    struct Text
    {
        // Together with the baseline, the pen colour in force when the text was drawn is kept.
        QPointF baseline;
        QString text;
        QColor colour;
    };

    explicit TextRecorder(QSize size)
        : size_(size)
    {}
    // Hands out the same engine for every painter, so texts add up over the recorder's life; a
    // second rendering needs a new recorder to start from nothing.
    QPaintEngine* paintEngine() const override { return &engine_; }
    const std::vector<Text>& texts() const { return engine_.texts; }

  protected:
    // Fixed 96 dpi and a pixel ratio of 1 keep recorded points in plain picture pixels, so they
    // can be compared with whole numbers.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return size_.width();
        case PdmHeight:
            return size_.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        // Qt divides this metric by the same scale to get the ratio, so the scale itself stands
        // for 1.0; a plain 1 would read as nearly zero.
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        default:
            return 0;
        }
    }

  private:
    class Engine : public QPaintEngine
    {
      public:
        // Claiming all features keeps QPainter from emulating missing ones before the calls reach
        // this engine.
        Engine()
            : QPaintEngine(AllFeatures)
        {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        // QPainter reports only what changed, so the pen colour is remembered until the next
        // change and applied to each text drawn meanwhile.
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & DirtyPen)
                pen = state.pen().color();
        }
        // Pure virtual in the base class, so it has to exist; the artwork is dropped because only
        // texts are recorded.
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawTextItem(const QPointF& p, const QTextItem& item) override { texts.push_back({p, item.text(), pen}); }
        Type type() const override { return User; }
        std::vector<Text> texts;
        QColor pen;
    };
    QSize size_;
    // Mutable because paintEngine() is const but has to return a pointer through which painting
    // changes the engine.
    mutable Engine engine_;
};

class FrameWidgetsTest : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        // Static because QApplication keeps referring to argc and argv for as long as it lives,
        // and this one is never deleted.
        static int argc = 1;
        static char name[] = "test_app_frame";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr)
            new QApplication(argc, argv);
        QApplication::setApplicationVersion("VERSION: 1.5 HASH: 0123456789");
    }
};

TEST_F(FrameWidgetsTest, SplashTextsSitCentredInTheBottomBand)
{
    ASSERT_TRUE(QResource::registerResource(KESTRO_RESOURCES_RCC));
    const QPixmap artwork(":/data/materials/textures/skin/splashscreen.png");
    ASSERT_EQ(artwork.size(), QSize(600, 400));
    SplashScreen splash(artwork);
    splash.showMessage("Loading UI", Qt::AlignHCenter | Qt::AlignBottom, Qt::white);
    EXPECT_EQ(splash.message(), "Loading UI");

    // Has the size of the artwork, so the recorded points are positions in the picture.
    TextRecorder recorder(QSize(600, 400));
    splash.render(&recorder);
    // The indexes below rely on the drawing order: the stage text first, then the version, whose
    // baseline is 14 pixels higher (351 against 365).
    ASSERT_EQ(recorder.texts().size(), 2u);
    const QFontMetrics metrics(splash.font());
    const auto& stage = recorder.texts()[0];
    const auto& version = recorder.texts()[1];
    EXPECT_EQ(stage.text, "Loading UI");
    EXPECT_EQ(stage.baseline.y(), 365);
    // Integer halving, as the expected position: a text 61 pixels wide starts at 300 - 30 = 270.
    EXPECT_EQ(stage.baseline.x(), 300 - metrics.horizontalAdvance("Loading UI") / 2);
    EXPECT_EQ(stage.colour, QColor("white"));
    EXPECT_EQ(version.text, "VERSION: 1.5 HASH: 0123456789");
    EXPECT_EQ(version.baseline.y(), 351);
    EXPECT_EQ(version.colour, QColor("darkGray"));

    // This picture is saved for looking at; no expectation reads it.
    QImage image(600, 400, QImage::Format_ARGB32);
    splash.render(&image);
    QDir().mkpath(KESTRO_SCREENSHOT_DIR);
    image.save(QStringLiteral(KESTRO_SCREENSHOT_DIR "/splash-loading-ui.png"));

    // The application version is still set here, so this shows that the version line also goes
    // away with an empty message.
    splash.showMessage(QString());
    TextRecorder empty(QSize(600, 400));
    splash.render(&empty);
    EXPECT_TRUE(empty.texts().empty()) << "an empty message shows the picture alone";
}

TEST_F(FrameWidgetsTest, StyleDrawsTheDropIndicatorAndNoFocusFrame)
{
    KestroStyle style;
    const QRgb amber = QColor("#806818").rgb();
    // Paints one primitive on black without passing a widget, so the style has only the option and
    // the painter to work from.
    auto draw = [&](QStyle::PrimitiveElement element, QRect rect) {
        QImage image(60, 40, QImage::Format_ARGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        QStyleOption option;
        option.rect = rect;
        style.drawPrimitive(element, &option, &painter);
        return image;
    };
    // Allows for antialiasing. Amber is (128, 104, 24), so black is 128 away in red and can never
    // pass as near.
    auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) < 40 && std::abs(qGreen(a) - qGreen(b)) < 40 &&
               std::abs(qBlue(a) - qBlue(b)) < 40;
    };

    const QImage box = draw(QStyle::PE_IndicatorItemViewItemDrop, QRect(10, 10, 40, 20));
    EXPECT_TRUE(near(box.pixel(30, 10), amber)) << "the border";
    EXPECT_FALSE(near(box.pixel(10, 10), amber)) << "the corner is rounded";
    EXPECT_NE(box.pixel(30, 20), QColor(Qt::black).rgb()) << "a faint fill";

    // Item views mark a drop between two rows with a rectangle of height 0, which the style draws
    // as a circle at the left end and a line. Either of two rows may hold the circle's edge.
    const QImage between = draw(QStyle::PE_IndicatorItemViewItemDrop, QRect(10, 20, 40, 0));
    EXPECT_TRUE(near(between.pixel(10, 23), amber) || near(between.pixel(10, 22), amber)) << "the circle";
    EXPECT_TRUE(near(between.pixel(40, 20), amber)) << "the line";

    const QImage focus = draw(QStyle::PE_FrameFocusRect, QRect(10, 10, 40, 20));
    for (int y = 0; y < focus.height(); ++y)
        for (int x = 0; x < focus.width(); ++x)
            ASSERT_EQ(focus.pixel(x, y), QColor(Qt::black).rgb()) << x << "," << y;
}

// --- the application object -----------------------------------------------------------------------------------------

class ApplicationTest : public kestro::test::TempHomeTest
{
};

TEST_F(ApplicationTest, SettingsReachQmlThroughTheApplication)
{
    // Comes before the first QSettings object, as in the probe program, so the value is written
    // where the application looks for it.
    os::file::configureSettingsStore();
    QSettings().setValue("initial_setup/initial_setup_complete", true);
    int argc = 1;
    char name[] = "test_app_frame";
    char* argv[] = {name, nullptr};
    // One toolkit application per process: this case runs in its own process like every discovered case.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    KestroApplication application(argc, argv, false);
    EXPECT_EQ(application.settingsValue("initial_setup/initial_setup_complete"), QVariant(true));
    // A missing key gives an invalid QVariant, not false, whereas settingsContains answers with a
    // real boolean.
    EXPECT_FALSE(application.settingsValue("initial_setup/selected_audio_device").isValid());
    EXPECT_EQ(application.settingsContains("initial_setup/initial_setup_complete"), QVariant(true));
    EXPECT_EQ(application.settingsContains("nothing/here"), QVariant(false));
    EXPECT_EQ(KestroApplication::mainWindow(), nullptr);
    application.prepareForShutdown(); // without a main window: nothing to do, nothing fails
}

TEST_F(ApplicationTest, ShutdownStopsTheControllerLightsFirst)
{
    int argc = 1;
    char name[] = "test_app_frame";
    char* argv[] = {name, nullptr};
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    KestroApplication application(argc, argv, false);
    os::mapping::LightAnimationPlayer* lights = os::mapping::LightAnimationPlayer::instance();
    // Without this check the expectation after the shutdown would also pass for lights that never
    // ran.
    ASSERT_TRUE(lights->isRunning());
    application.prepareForShutdown(); // even before the start routine made a main window
    EXPECT_FALSE(lights->isRunning());
}

// --- the program, in child processes
// ----------------------------------------------------------------------------------

struct Child
{
    // Stays -1 when the pipe or the fork fails, which the callers catch with ASSERT_GT.
    pid_t pid = -1;
    // The read end of the child's standard output; the caller closes it.
    int output = -1;
};

// Starts args[0], which must be a path since execv does not search PATH, with its standard output
// sent into a pipe.
Child spawn(const std::vector<std::string>& args)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv failed. _exit skips the exit handlers and buffered output copied
        // from the test process.
        _exit(127);
    }
    // The parent's copy of the write end has to go, or readLine would wait forever once the child
    // has ended without a newline.
    close(fds[1]);
    return {pid, fds[0]};
}

// Reads byte by byte so that nothing after the newline is lost to the next call; end of file or an
// error returns what has come so far.
std::string readLine(int fd)
{
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

TEST_F(ApplicationTest, SigtermEndsTheEventLoopCleanly)
{
    Child child = spawn({KESTRO_FRAME_PROBE});
    ASSERT_GT(child.pid, 0);
    // Waiting for this line ensures the loop runs before the signal is sent. An earlier SIGTERM
    // could kill the process outright, and WIFEXITED would be false.
    ASSERT_EQ(readLine(child.output), "running");
    kill(child.pid, SIGTERM);
    EXPECT_EQ(readLine(child.output), "prepared for shutdown");
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.output);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(ApplicationTest, ExitOptionBuildsTheApplicationAndEndsWithZero)
{
    // The plain run comes first, so its log cannot hold the clearing line of the other run in the
    // same home.
    for (const bool clear : {false, true}) {
        SCOPED_TRACE(clear ? "-exit -clearsettings" : "-exit");
        os::file::configureSettingsStore();
        QSettings().setValue("mainwindow/ismaximized", false);
        // Forces the value to disk, because the child process reads it from there.
        QSettings().sync();
        std::vector<std::string> args = {KESTRO_PROGRAM, "-exit"};
        if (clear)
            args.push_back("-clearsettings");
        Child child = spawn(args);
        ASSERT_GT(child.pid, 0);
        // rfind with position 0 tests only the start of the line, so the hash itself may vary.
        EXPECT_EQ(readLine(child.output).rfind("VERSION: 1.5 HASH: ", 0), 0u);
        int status = 0;
        waitpid(child.pid, &status, 0);
        // Closed only after the child has ended, so the child never writes to a pipe without a
        // reader.
        close(child.output);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        QSettings settings;
        // Rereads the store, so that what the child removed is seen here.
        settings.sync();
        EXPECT_EQ(settings.contains("mainwindow/ismaximized"), !clear);
        QFile log(QString::fromStdString(home.file(".local/share/Quintar/Kestro/LogFile.txt")));
        const bool logged = log.open(QIODevice::ReadOnly) && log.readAll().contains("Clearing all settings!");
        EXPECT_EQ(logged, clear);
    }
}

} // namespace
