// Takes the gallery's screenshot the way a person would see it (scripts/screenshot under Xvfb, 1366x768) and checks
// the picture: the ground colour fills the background, and the play, cue, sync and alert colours and text show.
// The PNG stays in <build>/screenshots/ for a person to look at.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// How many pixels of the picture are within `tolerance` (sum of channel differences) of the colour.
int count(const QImage& image, QRgb color, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            n += distance(line[x], color) <= tolerance ? 1 : 0;
    }
    return n;
}

// Runs scripts/screenshot on `program` (window title `title`) into <build>/screenshots/<name>; the picture, or a null
// image after a test failure (or a skip when Xvfb is missing outside CI).
QImage takeScreenshot(const QString& name, const QString& title, const QString& program)
{
    const QString out = QStringLiteral(KESTRO_SCREENSHOT_DIR "/") + name;
    QFile::remove(out);
    QProcess shot;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTRO_XSHOT"), QStringLiteral(KESTRO_XSHOT));
    shot.setProcessEnvironment(environment);
    shot.setProcessChannelMode(QProcess::ForwardedChannels);
    shot.start(QStringLiteral("bash"), {QStringLiteral(KESTRO_SOURCE_DIR "/scripts/screenshot"), out,
                                        QStringLiteral("--title"), title, QStringLiteral("--"), program});
    EXPECT_TRUE(shot.waitForFinished(90000)) << "scripts/screenshot did not finish";
    EXPECT_EQ(shot.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(shot.exitCode(), 0) << "scripts/screenshot failed";
    const QImage image = QImage(out).convertToFormat(QImage::Format_RGB32);
    EXPECT_FALSE(image.isNull()) << out.toStdString();
    return image;
}

bool xvfbMissing()
{
    return QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
           QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty();
}

#define KESTRO_REQUIRE_XVFB()                                                                                          \
    if (xvfbMissing()) {                                                                                               \
        if (qEnvironmentVariableIsSet("CI"))                                                                           \
            FAIL() << "Xvfb is missing; scripts/setup installs it";                                                    \
        GTEST_SKIP() << "Xvfb is missing; scripts/setup installs it";                                                  \
    }

TEST(GalleryScreenshot, ShowsTheSkinOnAVirtualScreen)
{
    KESTRO_REQUIRE_XVFB();
    const QImage image =
        takeScreenshot(QStringLiteral("gallery.png"), QStringLiteral("Kestro gallery"), QStringLiteral(KESTRO_GALLERY));
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(1366, 768));

    const int pixels = image.width() * image.height();
    const int ground = count(image, qRgb(0x12, 0x14, 0x17), 0);
    EXPECT_GT(ground, pixels / 4) << "the ground colour fills the background";
    EXPECT_EQ(image.pixel(image.width() - 2, image.height() - 2), qRgb(0x12, 0x14, 0x17));
    const struct
    {
        const char* name;
        QRgb color;
    } colors[] = {{"play", qRgb(0x3d, 0xdc, 0x84)},
                  {"cue", qRgb(0xff, 0xb3, 0x00)},
                  {"sync", qRgb(0x3f, 0xa9, 0xf5)},
                  {"alert", qRgb(0xff, 0x4d, 0x4d)},
                  {"text", qRgb(0xe6, 0xe8, 0xeb)}};
    for (const auto& c : colors)
        EXPECT_GT(count(image, c.color, 6), 200) << c.name << " colour shows";
}

// The workspace view with framed utility windows: the ground fills the scene, the windows show their own colours,
// the MIDI-learn look (cue border and badge) shows on one of them, and the popup of the third is open.
TEST(WorkspaceScreenshot, ShowsFramedWindowsOnTheGround)
{
    KESTRO_REQUIRE_XVFB();
    const QImage image = takeScreenshot(QStringLiteral("workspace.png"), QStringLiteral("Kestro workspace"),
                                        QStringLiteral(KESTRO_WORKSPACE_DEMO));
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(1366, 768));

    const int pixels = image.width() * image.height();
    EXPECT_GT(count(image, qRgb(0x12, 0x14, 0x17), 0), pixels / 2) << "the ground colour fills the scene";
    EXPECT_EQ(image.pixel(image.width() - 2, image.height() - 2), qRgb(0x12, 0x14, 0x17));
    EXPECT_GT(count(image, qRgb(0x1b, 0x1e, 0x23), 0), 20000) << "window panels show";
    EXPECT_GT(count(image, qRgb(0x0d, 0x9a, 0xac), 6), 5000) << "the first window's title strip shows its colour";
    EXPECT_GT(count(image, qRgb(0xb5, 0x92, 0x00), 6), 3000) << "the second window's title strip shows its colour";
    EXPECT_GT(count(image, qRgb(0xff, 0xb3, 0x00), 6), 500) << "the MIDI-learn border and badge show";
    EXPECT_GT(count(image, qRgb(0x20, 0x24, 0x2a), 0), 10000) << "the third window's popup shows";
}
} // namespace
