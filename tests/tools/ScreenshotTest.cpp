// Takes the galleries' screenshots the way a person would see them (scripts/screenshot under Xvfb, 1366x768) and
// checks the pictures: the skin gallery's ground colour, state colours and text; the knob gallery's caps, grooves,
// lit value arcs, pointers, captions and buttons; the meter gallery's fader caps, blocks, squares and peaks. The PNGs
// stay in <build>/screenshots/ for a person to look at.
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// How many pixels of the picture (or of an area of it) are within `tolerance` (sum of channel differences) of the
// colour.
int count(const QImage& image, QRgb color, int tolerance, QRect area = {})
{
    area = area.isNull() ? image.rect() : area.intersected(image.rect());
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x)
            n += distance(line[x], color) <= tolerance ? 1 : 0;
    }
    return n;
}

// Runs scripts/screenshot on `program` (window title `title`, with `arguments`) into <build>/screenshots/<name> and
// loads the picture; a null image (and a test failure) when that fails.
QImage takeScreenshot(const QString& name, const QString& title, const QString& program,
                      const QStringList& arguments = {}, int settleSeconds = 1)
{
    const QString out = QStringLiteral(KESTRO_SCREENSHOT_DIR "/") + name;
    QFile::remove(out);
    QProcess shot;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTRO_XSHOT"), QStringLiteral(KESTRO_XSHOT));
    shot.setProcessEnvironment(environment);
    shot.setProcessChannelMode(QProcess::ForwardedChannels);
    shot.start(QStringLiteral("bash"), QStringList{QStringLiteral(KESTRO_SOURCE_DIR "/scripts/screenshot"), out,
                                                   QStringLiteral("--title"), title, QStringLiteral("--settle"),
                                                   QString::number(settleSeconds), QStringLiteral("--"), program} +
                                           arguments);
    if (!shot.waitForFinished(90000)) {
        ADD_FAILURE() << "scripts/screenshot did not finish";
        return {};
    }
    if (shot.exitStatus() != QProcess::NormalExit || shot.exitCode() != 0) {
        ADD_FAILURE() << "scripts/screenshot failed";
        return {};
    }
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
// the MIDI-learn look (cue border and badge) shows on one of them, and the popup of the third is open (on a timer: the
// shot waits two seconds for it).
TEST(WorkspaceScreenshot, ShowsEachFramedWindowOnTheGround)
{
    KESTRO_REQUIRE_XVFB();
    const QImage image = takeScreenshot(QStringLiteral("workspace.png"), QStringLiteral("Kestro workspace"),
                                        QStringLiteral(KESTRO_WORKSPACE_DEMO), {}, 2);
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

// The knob gallery (tests/controls/gallery/KnobGallery.qml): the knob in column c of row r has its top-left corner at
// (40 + 100 c, rowY[r]); a knob without caption or button is 40 x 40 with its centre 20 px in and a track of radius 17.
TEST(GalleryScreenshot, ShowsTheKnobsLitInTheirColours)
{
    KESTRO_REQUIRE_XVFB();
    const QImage image =
        takeScreenshot(QStringLiteral("knobs.png"), QStringLiteral("Kestro gallery"), QStringLiteral(KESTRO_GALLERY),
                       {QStringLiteral(KESTRO_SOURCE_DIR "/tests/controls/gallery/KnobGallery.qml")});
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(1366, 768));

    const int rowY[] = {64, 164, 264, 364, 464};
    const QRgb panel = qRgb(0x1b, 0x1e, 0x23);
    const QRgb teal = qRgb(0x0d, 0x9a, 0xac);
    const QRgb gold = qRgb(0xb5, 0x92, 0x00);
    const auto centre = [&](int column, int row) { return QPointF(60 + 100 * column, rowY[row] + 20); };
    // The pixel under the point `radius` from a knob's centre, `degrees` clockwise from 12 o'clock.
    const auto probe = [&](int column, int row, double degrees, double radius) {
        const double r = degrees * M_PI / 180.0;
        const QPointF c = centre(column, row);
        return image.pixel(static_cast<int>(std::floor(c.x() + radius * std::sin(r))),
                           static_cast<int>(std::floor(c.y() - radius * std::cos(r))));
    };
    const auto near = [](QRgb a, QRgb b, int tolerance) { return distance(a, b) <= tolerance; };
    const auto grey = [](QRgb p) {
        return qRed(p) > 45 && qRed(p) < 90 && std::abs(qRed(p) - qGreen(p)) < 8 && std::abs(qRed(p) - qBlue(p)) < 8;
    };

    // Row 0, centre-aligned at 0, 0.25, 0.5, 0.75 and 1.
    for (int column = 0; column < 5; ++column) {
        const QRgb cap = probe(column, 0, 180, 7);
        EXPECT_LT(qRed(cap), 90) << "dark cap, column " << column;
        EXPECT_GT(distance(cap, panel), 30) << "the cap stands out from the panel, column " << column;
        EXPECT_EQ(probe(column, 0, 180, 17), panel) << "the groove is open at the bottom, column " << column;
    }
    EXPECT_TRUE(grey(probe(2, 0, -60, 17))) << "grey groove beside a centred knob";
    EXPECT_TRUE(grey(probe(2, 0, 60, 17)));
    EXPECT_TRUE(near(probe(2, 0, 0, 11), teal, 30)) << "a centred knob's pointer is in its colour";
    const struct
    {
        int column;
        double degrees;
    } lit[] = {{0, -100}, {1, -45}, {3, 45}, {4, 120}};
    for (const auto& l : lit)
        EXPECT_TRUE(near(probe(l.column, 0, l.degrees, 17), teal, 60)) << "value arc, column " << l.column;
    EXPECT_TRUE(grey(probe(3, 0, -45, 17))) << "0.75 lights only the right half";
    const QRgb pointer = probe(3, 0, 72.5, 9);
    EXPECT_GT(qRed(pointer), 200) << "white pointer";
    EXPECT_GT(qBlue(pointer), 200);

    // Row 1, left-aligned at 0, 0.5 and 1.
    EXPECT_TRUE(grey(probe(0, 1, 0, 17)));
    EXPECT_TRUE(near(probe(1, 1, -90, 17), gold, 60)) << "half lit from the start";
    EXPECT_TRUE(grey(probe(1, 1, 90, 17)));
    EXPECT_TRUE(near(probe(2, 1, 90, 17), gold, 60)) << "fully lit";

    // Row 3: captions in the dim text colour, the lit buttons in their knob's colour.
    const int captionTop = rowY[3] + 38;
    EXPECT_GT(count(image, qRgb(0x9a, 0xa3, 0xad), 60, QRect(40, captionTop, 80, 16)), 8) << "value text";
    EXPECT_GT(count(image, qRgb(0x9a, 0xa3, 0xad), 60, QRect(140, captionTop, 80, 16)), 8) << "caption";
    EXPECT_GT(count(image, gold, 40, QRect(340, captionTop, 40, 16)), 12) << "lit button of the gold knob";
    EXPECT_EQ(count(image, gold, 40, QRect(240, captionTop, 40, 16)), 0) << "the unlit button is not";
    EXPECT_GT(count(image, teal, 40, QRect(440, captionTop, 16, 16)), 12) << "lit button without a caption";

    // Row 4: the state colours light their arcs.
    const struct
    {
        const char* name;
        QRgb color;
    } states[] = {{"play", qRgb(0x3d, 0xdc, 0x84)}, {"cue", qRgb(0xff, 0xb3, 0x00)}, {"sync", qRgb(0x3f, 0xa9, 0xf5)}};
    for (int column = 0; column < 3; ++column)
        EXPECT_GT(count(image, states[column].color, 30, QRect(40 + 100 * column, rowY[4], 40, 40)), 40)
            << states[column].name;
}
// The meter gallery (tests/controls/gallery/MeterGallery.qml): channel faders 28 x 160 at (40 + 50 i, 72), the
// crossfader 200 x 28 at (40, 300), volume bars 8 x 152 at (300 + 40 i, 72), level meters 10 x 160 at (540 + 40 i, 72).
TEST(GalleryScreenshot, ShowsFadersAndMetersCrisply)
{
    KESTRO_REQUIRE_XVFB();
    const QImage image =
        takeScreenshot(QStringLiteral("meters.png"), QStringLiteral("Kestro gallery"), QStringLiteral(KESTRO_GALLERY),
                       {QStringLiteral(KESTRO_SOURCE_DIR "/tests/controls/gallery/MeterGallery.qml")});
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(1366, 768));
    const QRgb panel = qRgb(0x1b, 0x1e, 0x23);
    const QRgb raised = qRgb(0x25, 0x2a, 0x31);
    const QRgb mark = qRgb(0xe6, 0xe8, 0xeb);
    const QRgb track = qRgb(0x4a, 0x53, 0x60);
    const QRgb play = qRgb(0x3d, 0xdc, 0x84);
    const QRgb alert = qRgb(0xff, 0x4d, 0x4d);

    // Fader caps at 0, 0.5 and 1: the cap's 2 px centre mark on rows 158, 79 and 0 of the fader (the cap stops 5 px
    // past either end), the track under the cap of the others.
    const struct
    {
        int x, markRow;
    } caps[] = {{54, 72 + 158}, {104, 72 + 79}, {154, 72 + 0}};
    for (const auto& c : caps) {
        EXPECT_EQ(image.pixel(c.x, c.markRow), mark) << "cap of the fader at x " << c.x;
        EXPECT_EQ(image.pixel(c.x, c.markRow + 1), mark) << "cap of the fader at x " << c.x;
    }
    EXPECT_EQ(image.pixel(54, 72 + 79), track) << "the track where another fader has its cap";
    EXPECT_EQ(image.pixel(139, 314), mark) << "the crossfader's cap in the middle";
    EXPECT_EQ(image.pixel(220, 314), track) << "the crossfader's track";

    // The volume bar at 0.5 with its peak at 0.75: 3 px blocks and 1 px black gaps, lit below row 76, the peak on
    // rows 38 to 40.
    for (int y = 0; y < 152; ++y) {
        QRgb expected = qRgb(0, 0, 0);
        if (y >= 38 && y <= 40)
            expected = alert;
        else if (y % 4 != 3)
            expected = y >= 76 ? play : qRgb(56, 56, 56);
        ASSERT_EQ(image.pixel(384, 72 + y), expected) << "volume bar, row " << y;
    }
    // The level meter at 0.5 with its peak at 0.7: 3 px squares from the bottom with 1 px gaps of the panel, lit up to
    // the square whose lower edge is at the middle, the peak square on rows 41 to 43.
    for (int y = 0; y < 160; ++y) {
        const int lowerEdge = y / 4 * 4 + 4; // the row under the square that holds row y
        QRgb expected = lowerEdge >= 80 ? play : lowerEdge == 44 ? alert : raised;
        if (y % 4 == 0)
            expected = panel;
        ASSERT_EQ(image.pixel(625, 72 + y), expected) << "level meter, row " << y;
    }
    EXPECT_GT(count(image, play, 0, QRect(290, 60, 500, 180)), 2000) << "lit blocks and squares";
    EXPECT_GT(count(image, alert, 0, QRect(290, 60, 500, 180)), 80) << "peaks";
}
} // namespace

// The small items' gallery (tests/controls/gallery/SmallItemsGallery.qml): triangles of 40 px with their top-left
// corners at (140, 64) (up) and (320, 64) (left); the square controller shape of 80 x 60 at (40, 164); crossfader
// plots of 160 x 100 at (40, 276), (220, 276) and (400, 276) for the curve settings 0, 0.5 and 1.
TEST(GalleryScreenshot, ShowsCrispShapesAndTheCrossfaderCurves)
{
    KESTRO_REQUIRE_XVFB();
    const QImage image = takeScreenshot(
        QStringLiteral("small-items.png"), QStringLiteral("Kestro gallery"), QStringLiteral(KESTRO_GALLERY),
        {QStringLiteral(KESTRO_SOURCE_DIR "/tests/controls/gallery/SmallItemsGallery.qml")});
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(1366, 768));
    const QRgb panel = qRgb(0x1b, 0x1e, 0x23);
    const QRgb dim = qRgb(0x9a, 0xa3, 0xad);

    // Triangles in the dim text colour, with a pixel or two of antialiasing on each slanted edge.
    EXPECT_EQ(image.pixel(160, 100), dim) << "up: filled at the base";
    EXPECT_EQ(image.pixel(143, 67), panel) << "up: open at the top corners";
    EXPECT_EQ(image.pixel(355, 84), dim) << "left: filled at the base";
    EXPECT_EQ(image.pixel(323, 67), panel) << "left: open at the left corners";
    const auto blended = [&](QRect row) {
        int n = 0;
        for (int x = row.left(); x <= row.right(); ++x)
            n += distance(image.pixel(x, row.top()), panel) > 12 && distance(image.pixel(x, row.top()), dim) > 12;
        return n;
    };
    EXPECT_GE(blended(QRect(140, 84, 40, 1)), 2) << "up: antialiased edges";
    EXPECT_LE(blended(QRect(140, 84, 40, 1)), 6) << "up: crisp edges";
    EXPECT_GE(blended(QRect(320, 74, 40, 1)), 1) << "left: antialiased edges";
    EXPECT_LE(blended(QRect(320, 74, 40, 1)), 4) << "left: crisp edges";

    // The light gradient shape with its thin black outline.
    EXPECT_NEAR(qRed(image.pixel(80, 167)), 239, 3) << "light at the top";
    EXPECT_NEAR(qRed(image.pixel(80, 221)), 221, 3) << "a little darker at the bottom";
    EXPECT_LT(qRed(image.pixel(80, 164)), 100) << "black outline";

    // The plots: a grey frame round black, white curves; at 0 they cross 71 % up the middle, and the fading-in
    // curve rises sooner the higher the setting.
    const QRgb frame = qRgb(0x56, 0x56, 0x56);
    int previousRise = 1000;
    for (int plot = 0; plot < 3; ++plot) {
        const int left = 40 + 180 * plot;
        const int top = 276;
        // (A curve that runs along the plot's edge lightens the frame a little.)
        EXPECT_LE(distance(image.pixel(left, top + 50), frame), 8) << "plot " << plot;
        EXPECT_LE(distance(image.pixel(left + 159, top + 30), frame), 8) << "plot " << plot;
        EXPECT_GT(count(image, qRgb(255, 255, 255), 90, QRect(left + 1, top + 1, 158, 98)), 50)
            << "white curves, plot " << plot;
        int rise = 0; // the lowest white row of column 6 in the plot (curve B there)
        for (int y = 1; y < 99; ++y)
            if (qRed(image.pixel(left + 6, top + y)) > 200)
                rise = y;
        EXPECT_LT(rise, previousRise) << "plot " << plot;
        previousRise = rise;
    }
    int crossing = 1;
    for (int y = 1; y < 99; ++y)
        if (qRed(image.pixel(120, 276 + y)) > qRed(image.pixel(120, 276 + crossing)))
            crossing = y;
    EXPECT_NEAR((99 - crossing) / 98.0, 0.71, 0.03) << "row " << crossing;
    EXPECT_EQ(image.pixel(120, 276), frame) << "the frame along the top";
    EXPECT_EQ(image.pixel(120, 286), qRgb(0, 0, 0)) << "black above the crossing";
    EXPECT_NEAR(qRed(image.pixel(120, 356)), 109, 8) << "the shaded areas overlap under the crossing";
    EXPECT_NEAR(qRed(image.pixel(50, 316)), 62, 6) << "one shaded area beside it";
    EXPECT_NEAR(qRed(image.pixel(480, 326)), 109, 8) << "at 1 both areas fill the plot";
}

// The workspace after a switch from "Club" (two decks, the mixer) to "Radio" (one deck, the mixer, the browser), and
// the test list of both layouts' miniatures: the kept deck shows its colour, the second deck is gone, the shown
// layout's miniature is drawn opaque and the other's dimmed.
TEST(LayoutScreenshot, ShowsTheSwitchedWorkspaceAndBothMiniatures)
{
    KESTRO_REQUIRE_XVFB();
    const QImage image = takeScreenshot(QStringLiteral("layouts.png"), QStringLiteral("Kestro layouts"),
                                        QStringLiteral(KESTRO_LAYOUT_SWITCH_DEMO));
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(1366, 768));
    EXPECT_GT(count(image, qRgb(0x0d, 0x9a, 0xac), 6), 5000) << "the kept deck's title strip shows its colour";
    EXPECT_LT(count(image, qRgb(0xb5, 0x92, 0x00), 6), 50) << "the second deck is gone";
    const QRect list(image.width() - 320, image.height() - 280, 320, 280);
    EXPECT_GT(count(image, qRgb(255, 255, 255), 0, list), 1500) << "the shown layout's miniature is opaque";
    EXPECT_GT(count(image, qRgb(150, 150, 150), 0, list), 1500) << "the other layout's miniature is dimmed";
}

// The main window on two fixture layouts: the top bar runs across the whole width in its panel colour with the
// logo, the shown layout's name and the buttons on it, over the workspace ground; a second picture has the layout
// menu open below the layout's name, listing both layouts.
TEST(MainWindowScreenshot, ShowsTheTopBarAndTheLayoutMenu)
{
    KESTRO_REQUIRE_XVFB();
    const QRgb panel = qRgb(0x1b, 0x1e, 0x23);
    const QRgb ground = qRgb(0x12, 0x14, 0x17);
    const QRgb text = qRgb(0xe6, 0xe8, 0xeb);
    const QRgb popup = qRgb(0x20, 0x24, 0x2a);

    const QImage bar = takeScreenshot(QStringLiteral("mainwindow.png"), QStringLiteral("Kestro"),
                                      QStringLiteral(KESTRO_MAIN_WINDOW_DEMO));
    ASSERT_FALSE(bar.isNull());
    ASSERT_EQ(bar.size(), QSize(1366, 768));
    // The strip: panel colour at both ends and along its width, the line under it, the ground below.
    EXPECT_EQ(bar.pixel(2, 15), panel);
    EXPECT_EQ(bar.pixel(1363, 27), panel);
    EXPECT_GT(count(bar, panel, 0, QRect(0, 1, 1366, 28)), 1366 * 28 / 2);
    EXPECT_EQ(bar.pixel(683, 29), qRgb(0x32, 0x38, 0x42));
    EXPECT_EQ(bar.pixel(683, 300), ground);
    // The logo's blue, the layout name's text at the left, the buttons' icons at the right.
    EXPECT_GT(count(bar, qRgb(0x3f, 0xa9, 0xf5), 60, QRect(0, 0, 110, 30)), 20) << "the logo shows";
    EXPECT_GT(count(bar, text, 30, QRect(110, 0, 240, 30)), 40) << "the layout's name shows";
    EXPECT_GT(count(bar, qRgb(0x9a, 0xa3, 0xad), 40, QRect(1250, 0, 116, 30)), 30) << "the view buttons show";
    // Nothing but the bar and the ground: no popup (a few edge pixels of text may match its colour).
    EXPECT_LT(count(bar, popup, 0), 200);

    const QImage menu = takeScreenshot(QStringLiteral("mainwindow-layout-menu.png"), QStringLiteral("Kestro"),
                                       QStringLiteral(KESTRO_MAIN_WINDOW_DEMO), {QStringLiteral("--menu"),
                                                                                  QStringLiteral("layout")},
                                       3);
    ASSERT_FALSE(menu.isNull());
    // The menu hangs below the bar under the layout's name, with rows of text for the two layouts and its commands.
    const QRect below(0, 30, 500, 300);
    EXPECT_GT(count(menu, popup, 0, below), 40000) << "the layout menu shows";
    // Its panel starts just below the bar (only the arrow reaches up, at the layout's name).
    int top = 0;
    while (top < 200 && menu.pixel(300, top) != popup)
        ++top;
    EXPECT_GE(top, 30) << "the menu stays below the bar";
    EXPECT_LE(top, 45) << "the menu hangs from the bar";
    EXPECT_GT(count(menu, text, 30, below), 80) << "the menu's rows show";
}

TEST(WindowDragScreenshot, ShowsTheDraggedDeckFlushAgainstTheOther)
{
    KESTRO_REQUIRE_XVFB();
    const QImage image = takeScreenshot(QStringLiteral("window-drag.png"), QStringLiteral("Kestro window drag"),
                                        QStringLiteral(KESTRO_WINDOW_DRAG_DEMO));
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(1366, 768));
    const QRgb teal = qRgb(0x0d, 0x9a, 0xac);
    const QRgb gold = qRgb(0xb5, 0x92, 0x00);
    EXPECT_GT(count(image, teal, 6), 5000) << "the first deck's title strip shows its colour";
    EXPECT_GT(count(image, gold, 6), 5000) << "the dragged deck's title strip shows its colour";
    // The first deck spans x 68 to 545 from y 104; the dragged one starts at 546 on the same line: one strip row
    // runs from teal into gold with only the two frames' border lines between them.
    const QRect joint(536, 130, 20, 1);
    EXPECT_EQ(count(image, qRgb(0x12, 0x14, 0x17), 12, joint), 0) << "no ground between the strips";
    EXPECT_GE(count(image, teal, 6, joint), 6) << "the first strip reaches the joint";
    EXPECT_GE(count(image, gold, 6, joint), 6) << "the dragged strip starts at the joint";
    // Level tops: both strips start on the row 104.
    EXPECT_EQ(count(image, teal, 6, QRect(200, 102, 200, 1)) + count(image, gold, 6, QRect(700, 102, 200, 1)), 0);
    EXPECT_EQ(count(image, teal, 6, QRect(200, 106, 200, 1)) + count(image, gold, 6, QRect(700, 106, 200, 1)), 400);
}

// A test deck's output window over the workspace: the first device's "Master" toggle lit in the deck's colour inside
// the window's body; and its options window with every deck colour as a swatch. Each window opens on a timer: the shots
// wait two seconds for it.
TEST(GearUtilityScreenshot, ShowsTheOutputAndOptionsWindows)
{
    KESTRO_REQUIRE_XVFB();
    const QRgb accent = qRgb(0x0d, 0x9a, 0xac);
    const QImage output = takeScreenshot(QStringLiteral("gear-output.png"), QStringLiteral("Kestro gear utility windows"),
                                         QStringLiteral(KESTRO_GEAR_UTILITY_DEMO), {QStringLiteral("output")}, 2);
    ASSERT_FALSE(output.isNull());
    ASSERT_EQ(output.size(), QSize(1366, 768));
    // Below the output window's title strip (y 171 to 201 on this screen): the lit toggle of the first device only.
    const QRect body(180, 210, 480, 320);
    EXPECT_GT(count(output, accent, 6, body), 3000) << "the selected device's toggle is lit";
    EXPECT_LT(count(output, accent, 6, body), 7000) << "the second device's toggle is not";

    const QImage options = takeScreenshot(QStringLiteral("gear-options.png"),
                                          QStringLiteral("Kestro gear utility windows"),
                                          QStringLiteral(KESTRO_GEAR_UTILITY_DEMO), {QStringLiteral("options")}, 2);
    ASSERT_FALSE(options.isNull());
    for (const char* colour : {"#b59200", "#70a900", "#c10051", "#b36300", "#b2b600", "#c33d11", "#00b69a", "#9d795a",
                               "#6b998f", "#76899a", "#ad6b82"})
        EXPECT_GT(count(options, QColor(QLatin1String(colour)).rgb(), 3), 500) << colour;
}

// The main window on a four-deck supplied layout: its layout menu open below the layout's name; then, with a two-deck
// layout chosen, the confirmation over the veiled workspace: a panel in the middle with the cue-coloured stripe, deck
// tags and Switch button. The demo opens each on a timer once its four decks are up: on a loaded machine under the
// sanitizers that can take more than the default second, so the shots wait three.
TEST(LayoutActionsScreenshot, ShowsTheLayoutMenuAndTheSwitchConfirmation)
{
    KESTRO_REQUIRE_XVFB();
    const QRgb popup = qRgb(0x20, 0x24, 0x2a);
    const QRgb panel = qRgb(0x1b, 0x1e, 0x23);
    const QRgb cue = qRgb(0xff, 0xb3, 0x00);

    const QImage menu = takeScreenshot(QStringLiteral("layout-actions-menu.png"), QStringLiteral("Kestro"),
                                       QStringLiteral(KESTRO_LAYOUT_ACTIONS_DEMO), {QStringLiteral("--menu")}, 3);
    ASSERT_FALSE(menu.isNull());
    EXPECT_GT(count(menu, popup, 0, QRect(0, 30, 500, 300)), 40000) << "the layout menu shows";

    const QImage asked = takeScreenshot(QStringLiteral("layout-switch-confirmation.png"), QStringLiteral("Kestro"),
                                        QStringLiteral(KESTRO_LAYOUT_ACTIONS_DEMO), {QStringLiteral("--confirm")}, 3);
    ASSERT_FALSE(asked.isNull());
    const QRect middle(433, 234, 500, 300);
    EXPECT_GT(count(asked, panel, 0, middle), 40000) << "the dialog's panel shows";
    EXPECT_GT(count(asked, cue, 10, middle), 2000) << "its stripe, tags and Switch button show";
    EXPECT_LT(count(asked, cue, 10, QRect(0, 0, 400, 768)), 50) << "nothing else is cue-coloured";
}

TEST(DeckScreenshot, ShowsBothDecksAndDeckOnePlaying)
{
    KESTRO_REQUIRE_XVFB();
    const QImage shot = takeScreenshot(QStringLiteral("decks.png"), QStringLiteral("Kestro"),
                                       QStringLiteral(KESTRO_DECK_DEMO), {}, 8);
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(1366, 768));
    const QRgb deckOne = qRgb(0x0d, 0x9a, 0xac);
    // The supplied layout's two decks: the title strips in their gear colours, left and right.
    EXPECT_GT(count(shot, deckOne, 40, QRect(0, 31, 500, 28)), 500 * 28 / 2) << "deck 1's strip";
    EXPECT_GT(count(shot, qRgb(0xb5, 0x92, 0x00), 60, QRect(850, 31, 500, 28)), 500 * 28 / 2) << "deck 2's strip";
    // Deck 1 plays: its play button is lit, its tempo read-out shows in the deck colour, its elapsed time in text.
    EXPECT_GT(count(shot, qRgb(0x3d, 0xdc, 0x84), 40, QRect(60, 325, 60, 36)), 400) << "the play button is lit";
    EXPECT_GT(count(shot, deckOne, 60, QRect(350, 62, 100, 40)), 60) << "the tempo shows";
    EXPECT_GT(count(shot, qRgb(0xe6, 0xe8, 0xeb), 60, QRect(230, 62, 120, 40)), 60) << "the elapsed time shows";
    // Deck 2 stays stopped: no lit play button there.
    EXPECT_LT(count(shot, qRgb(0x3d, 0xdc, 0x84), 40, QRect(910, 325, 60, 36)), 200) << "deck 2 is stopped";
    // The mixer between them hears deck 1 (the layout routes the decks into it): its first strip in deck 1's colour,
    // that strip's meter and the master meter lit, the second strip's meter dark.
    EXPECT_GT(count(shot, deckOne, 40, QRect(524, 64, 120, 14)), 120 * 14 / 2) << "the mixer's strip 1";
    const QRgb meterGreen = qRgb(0x3d, 0xdc, 0x84);
    EXPECT_GT(count(shot, meterGreen, 40, QRect(588, 236, 22, 70)), 40) << "strip 1's meter";
    EXPECT_GT(count(shot, meterGreen, 40, QRect(800, 236, 28, 60)), 40) << "the master meter";
    EXPECT_LT(count(shot, meterGreen, 40, QRect(718, 236, 22, 70)), 10) << "strip 2 is silent";
}

TEST(BrowserViewsScreenshot, ShowsTheTreeTheTableAndTheDeleteConfirmation)
{
    KESTRO_REQUIRE_XVFB();
    const QImage shot = takeScreenshot(QStringLiteral("browser.png"), QStringLiteral("Kestro browser"),
                                       QStringLiteral(KESTRO_BROWSER_VIEWS_DEMO),
                                       {QStringLiteral("--size"), QStringLiteral("1366x768"), QStringLiteral("table")}, 3);
    ASSERT_FALSE(shot.isNull());
    ASSERT_EQ(shot.size(), QSize(1366, 768));
    const QRgb accent = qRgb(0x0d, 0x9a, 0xac);
    // The demo's layout: a 30 px title bar, the tree 240 px wide, the table's 22 px header, rows of 20 px (the tree's
    // of 22 px). "All tracks" (the tree's second row) and the table's fourth row are selected, in the accent.
    EXPECT_GT(count(shot, accent, 30, QRect(0, 31 + 22, 240, 22)), 240 * 22 * 3 / 4) << "the tree's selection";
    EXPECT_GT(count(shot, accent, 30, QRect(241, 31 + 22 + 3 * 20, 1100, 20)), 1100 * 20 / 2) << "the selected row";
    EXPECT_LT(count(shot, accent, 30, QRect(241, 31 + 22 + 5 * 20, 1100, 20)), 1100 * 20 / 10) << "another row";
    // Alternating rows: the second row is lighter than the first, in the empty Grouping column.
    const QRgb first = shot.pixel(1300, 31 + 22 + 10);
    const QRgb second = shot.pixel(1300, 31 + 22 + 20 + 10);
    EXPECT_GT(qGreen(second), qGreen(first)) << "alternating rows";
    // Rating dots (white at alpha 80 over the rows) in the Rating column.
    EXPECT_GT(count(shot, qRgb(0x6c, 0x6e, 0x71), 30, QRect(1137, 53, 150, 400)), 100) << "the rating dots";
    // The sort indicator in the accent beside "Artist".
    EXPECT_GT(count(shot, accent, 40, QRect(600, 31, 37, 22)), 8) << "the sort indicator";

    const QImage confirm = takeScreenshot(QStringLiteral("browser-delete.png"), QStringLiteral("Kestro browser"),
                                          QStringLiteral(KESTRO_BROWSER_VIEWS_DEMO),
                                          {QStringLiteral("--size"), QStringLiteral("1366x768"), QStringLiteral("delete")},
                                          3);
    ASSERT_FALSE(confirm.isNull());
    // The confirmation's panel in the middle, with its alert-coloured strip and Delete button.
    EXPECT_GT(count(confirm, qRgb(0xff, 0x4d, 0x4d), 40, QRect(383, 200, 600, 368)), 1000) << "the delete dialog";
}

// In the overview gallery's user view, the way into the JACK device's input from the left (the device's box starts at
// x = 830, its connector at (846, 174)).
const QRect kJackApproach(700, 160, 100, 20);

// The routing overview's gallery (tests/controls/gallery/OverviewGallery.qml, kestro_overview_gallery): the user view
// above y = 300, the developer view below. The workspace shows dimmed under the boxes; the boxes' edges show their
// gears' colours; white wires, live ones with dots; red seekable wires only in developer mode.
TEST(OverviewScreenshot, ShowsBoxesInGearColoursAndLiveWiresOnTheDimmedWorkspace)
{
    KESTRO_REQUIRE_XVFB();
    const QImage image = takeScreenshot(QStringLiteral("overview.png"), QStringLiteral("Kestro overview gallery"),
                                        QStringLiteral(KESTRO_OVERVIEW_GALLERY), {}, 2);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(1366, 768));
    const QRect user(0, 0, 1366, 300);
    const QRect developer(0, 302, 1366, 466);

    // Black at alpha 150 over the mock windows: their panels and the first title strip, dimmed.
    const auto dimmed = [](int c) { return c * 105 / 255; };
    EXPECT_GT(count(image, qRgb(dimmed(0x1b), dimmed(0x1e), dimmed(0x23)), 6), 100000) << "dimmed window panels";
    EXPECT_GT(count(image, qRgb(dimmed(0x0d), dimmed(0x9a), dimmed(0xac)), 9, user), 5000) << "a dimmed title strip";
    for (const QRect& view : {user, developer}) {
        EXPECT_GT(count(image, qRgb(0x0d, 0x9a, 0xac), 12, view), 150) << "the first deck's box edge";
        EXPECT_GT(count(image, qRgb(0xb5, 0x92, 0x00), 12, view), 150) << "the second deck's box edge";
        EXPECT_GT(count(image, qRgb(0xff, 0xff, 0xff), 30, view), 800) << "labels, wires and dots";
    }
    EXPECT_EQ(count(image, qRgb(0xff, 0x00, 0x00), 60, user), 0) << "no seekable wires in the user view";
    EXPECT_GT(count(image, qRgb(0xff, 0x00, 0x00), 60, developer), 150) << "red seekable wires in developer mode";
    EXPECT_EQ(count(image, qRgb(0xff, 0xff, 0xff), 60, kJackApproach), 0) << "no wire comes to the JACK device from afar";
}

// The same gallery after its scripted drag (kestro_overview_gallery --drag: the title changes once the connection
// manager shows the first deck's pre-listen on the JACK device): the wire now reaches the JACK device from the left.
TEST(OverviewScreenshot, ShowsTheDraggedWireOnTheJackDevice)
{
    KESTRO_REQUIRE_XVFB();
    const QImage image =
        takeScreenshot(QStringLiteral("overview-moved.png"), QStringLiteral("Kestro overview gallery: moved"),
                       QStringLiteral(KESTRO_OVERVIEW_GALLERY), {QStringLiteral("--drag")}, 2);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(count(image, qRgb(0xff, 0xff, 0xff), 60, kJackApproach), 15) << "the moved wire";
}
