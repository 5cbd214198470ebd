/*
 * Tests the overview through its wire geometry, its pixels and the repaints it asks for. The
 * geometry test calls the static helpers on their own. The others set read times or clock masters
 * on routing, move the clock with advanceMs(), then either render with frame() and probe the image
 * at offsets from a box's corner, or run one tick with dotTimerSlot() and look at the graph, the
 * pointer or the graphicsUpdate signal. Limits are checked to the millisecond, so the order of
 * advancing, ticking and rendering is part of each test.
 */
#include "OverviewFixture.h"
#include "skin/IxoColor.h"

#include <QPainterPath>
#include <QSignalSpy>

#include <cmath>

using namespace sw::application;
using kestro::test::OverviewFixture;

namespace
{

// All three channels must reach the limit, so pure red fails however strong it is; alpha is not
// looked at. Text and lines are searched with 200, connector rings with 190.
bool white(QRgb pixel, int atLeast = 235)
{
    return qRed(pixel) >= atLeast && qGreen(pixel) >= atLeast && qBlue(pixel) >= atLeast;
}

// Each channel is compared on its own: teal 13/154/172 with a tolerance of 12 accepts red 1 to 25,
// green 142 to 166 and blue 160 to 184. Alpha is ignored.
bool near(QRgb pixel, QColor colour, int tolerance)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance && std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
           std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

// Bright pixels of row y from x1 to x2.
int brightRun(const QImage& image, int y, int x1, int x2)
{
    int bright = 0;
    // Both ends count, so 10 to 14 looks at five pixels. Bright pixels need not touch, which lets
    // the total tell a dotted line from a solid one.
    for (int x = x1; x <= x2; ++x)
        bright += white(image.pixel(x, y), 200) ? 1 : 0;
    return bright;
}

// Adds up all colour channels as a measure of the light in a region, to be compared with the same
// region of another frame. QRect's bottom() and right() still lie inside it, hence the <= in both
// loops.
long regionSum(const QImage& image, const QRect& region)
{
    long sum = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            sum += qRed(p) + qGreen(p) + qBlue(p);
        }
    }
    return sum;
}

TEST(OverviewWireGeometry, BendDotsAndPhase)
{
    // The expected bends fit half the distance held between 55 and 200: 60 gives 30, raised to 55;
    // 300 gives 150; 1000 gives 500, cut to 200. A target 60 to the left bends by 55 as well, so
    // the curve still leaves to the right.
    const struct
    {
        double distance;
        double bend;
    } bends[] = {{60, 55}, {300, 150}, {1000, 200}, {-60, 55}};
    for (const auto& b : bends) {
        const QPainterPath path = KestroOverview::wirePath(QPointF(100, 40), QPointF(100 + b.distance, 90));
        // One move and one cubic curve make four elements: the start, two control points and the
        // end.
        ASSERT_EQ(path.elementCount(), 4);
        EXPECT_DOUBLE_EQ(path.elementAt(1).x, 100 + b.bend) << b.distance;
        EXPECT_DOUBLE_EQ(path.elementAt(1).y, 40) << "leaves the start horizontally";
        EXPECT_DOUBLE_EQ(path.elementAt(2).x, 100 + b.distance - b.bend) << b.distance;
        EXPECT_DOUBLE_EQ(path.elementAt(2).y, 90);
    }

    // A straight wire of 300 pixels carries 15 dots, 20 apart, moved on by the phase.
    const QPainterPath straight = KestroOverview::wirePath(QPointF(0, 0), QPointF(300, 0));
    EXPECT_NEAR(straight.length(), 300.0, 0.5);
    for (float phase : {0.0f, 7.5f}) {
        const std::vector<QPointF> dots = KestroOverview::wireDots(straight, phase);
        // Without a phase the dots lie at 0, 20 up to 280, and none is set on the end at 300. A
        // phase of 7.5 shifts them to 7.5 up to 287.5, so the count stays the same.
        ASSERT_EQ(dots.size(), 15U) << phase;
        for (size_t i = 0; i < dots.size(); ++i) {
            EXPECT_NEAR(dots[i].x(), static_cast<double>(i) * 20 + phase, 0.5) << i;
            EXPECT_NEAR(dots[i].y(), 0.0, 0.01);
        }
    }

    // The phase grows by one pixel per 35 ms. 19.9 + 1 = 20.9 wraps to 0.9, while exactly 20 is
    // kept. After a long pause, 19.9 + 21 = 40.9 is more than one spacing too far and restarts at
    // 0.
    const struct
    {
        float phase;
        double ms;
        float expected;
    } phases[] = {{19.9f, 35, 0.9f}, {0, 35, 1.0f}, {10, 350, 20.0f}, {19.9f, 35 * 21, 0.0f}, {5, 0, 5.0f}};
    for (const auto& p : phases)
        EXPECT_NEAR(KestroOverview::advanceDotPhase(p.phase, p.ms), p.expected, 1e-4) << p.phase << " + " << p.ms;
}

class KestroOverviewPaintTest : public OverviewFixture
{};

TEST_F(KestroOverviewPaintTest, ActivityFollowsTheLastReadAndRedrawsTheCacheOnChange)
{
    const int w = wireOf(&deck, &mixer);
    // 499 ms is the last whole millisecond that counts as active, so the single millisecond added
    // below turns the wire idle.
    routing.lastReads[{&deck, &mixer}] = msAgo(499);
    (void)frame();
    EXPECT_TRUE(item->graph().wires()[static_cast<size_t>(w)].active);
    EXPECT_FALSE(item->graph().wires()[static_cast<size_t>(wireOf(&mixer, &alsa))].active) << "never read";
    const int redraws = item->cacheRedraws();
    (void)frame();
    EXPECT_EQ(item->cacheRedraws(), redraws) << "nothing changed: the cache stays";

    advanceMs(1);
    (void)frame();
    EXPECT_FALSE(item->graph().wires()[static_cast<size_t>(w)].active) << "500 ms ago is idle";
    EXPECT_EQ(item->cacheRedraws(), redraws + 1) << "the idle wire moves into the cache";
}

TEST_F(KestroOverviewPaintTest, FrameShowsBoxesInGearColoursAndWiresByActivity)
{
    routing.lastReads[{&mixer, &alsa}] = msAgo(10);
    const QImage image = frame();
    EXPECT_EQ(qAlpha(image.pixel(2, 2)), 150) << "the workspace is dimmed";
    EXPECT_EQ(qRed(image.pixel(2, 2)), 0);

    // The deck's gear colour, from which both the edge and the darker body are expected to derive.
    const QColor teal("#0d9aac");
    const QRect deckBox = itemRectOf(entryOf(&deck));
    EXPECT_TRUE(near(image.pixel(deckBox.center().x(), deckBox.top()), teal, 12)) << "the edge in the gear colour";
    const QColor body = sw::tools::IxoColor(teal.red(), teal.green(), teal.blue(), 255).shade(64);
    EXPECT_TRUE(near(image.pixel(deckBox.left() + 45, deckBox.top() + 33), body, 12)) << "a dark shade inside";
    EXPECT_TRUE(near(image.pixel(itemRectOf(entryOf(&mixer)).center().x(), itemRectOf(entryOf(&mixer)).top()),
                     QColor("#b59200"), 12));

    // The label ("Deck 2": the gear's type index 1 shows as 2) is centred in the box less its output border.
    EXPECT_EQ(entryOf(&deck).text(), QStringLiteral("Deck 2"));
    // Grows into the bounding box of the bright pixels found, whose centre stands for the centre
    // of the label.
    QRect text;
    // The scan starts 4 pixels inside and stops 36 short of the right side, so neither the edge
    // nor the output border counts as text.
    for (int y = deckBox.top() + 4; y < deckBox.bottom() - 3; ++y) {
        for (int x = deckBox.left() + 4; x < deckBox.right() - 36; ++x) {
            if (white(image.pixel(x, y), 200))
                text |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(text.isEmpty());
    EXPECT_NEAR(text.center().x(), (deckBox.left() + deckBox.right() - 36) / 2.0, 3);
    EXPECT_NEAR(text.center().y(), deckBox.center().y(), 3);

    // Deck to mixer is idle: dotted across the gap between the boxes. Mixer to ALSA is live: solid.
    const QRect mixerBox = itemRectOf(entryOf(&mixer));
    // Row 17 is where the wire of a box's first channel meets it.
    const int deckRow = deckBox.top() + 17;
    const int idle = brightRun(image, deckRow, deckBox.right() + 3, mixerBox.left() - 3);
    // Number of pixels brightRun() visits, both ends included: with the deck ending at 100 and the
    // mixer starting at 160 it checks 103 to 157, which is 55.
    const int gap = mixerBox.left() - 3 - deckBox.right() - 3 + 1;
    // Dots must fill more than a quarter of the gap but leave more than three pixels dark, while
    // the live wire below has to light every pixel.
    EXPECT_GT(idle, gap / 4);
    EXPECT_LT(idle, gap - 3);
    const QRect alsaBox = itemRectOf(entryOf(&alsa));
    EXPECT_EQ(brightRun(image, alsaBox.top() + 17, mixerBox.right() + 3, alsaBox.left() - 3),
              alsaBox.left() - 3 - mixerBox.right() - 3 + 1);
}

TEST_F(KestroOverviewPaintTest, ExpandedDeviceShowsNumberedConnectorsAndOneLinePerChannel)
{
    routing.lastReads[{&mixer, &alsa}] = msAgo(10);
    ASSERT_TRUE(item->graph().expandEntry(nodeOf(&alsa)));
    const QImage image = frame();
    const QRect box = itemRectOf(entryOf(&alsa));
    ASSERT_EQ(box.height(), 8 * 36);
    for (int i = 0; i < 8; ++i) {
        // Channels are 36 pixels apart and the connector starts 6 below its row's top, so the
        // third ring (i = 2) starts 78 below the box's top.
        const int top = box.top() + 6 + 36 * i;
        EXPECT_TRUE(white(image.pixel(box.left() + 6 + 11, top + 1), 190)) << "connector ring " << i + 1;
        // Counts inside the ring, in a window 8 wide and 10 high, so the ring itself does not pass
        // for a number. The digit is not recognised, just its presence.
        int numberPixels = 0;
        for (int y = top + 6; y < top + 16; ++y) {
            for (int x = box.left() + 6 + 7; x < box.left() + 6 + 15; ++x)
                numberPixels += white(image.pixel(x, y), 200) ? 1 : 0;
        }
        EXPECT_GT(numberPixels, 2) << "number " << i + 1;
    }
    // The stereo connection enters channels 1 and 2, nothing below.
    const int x = box.left() - 3;
    // Looks three rows up and down, as the line need not hit the computed row exactly. The column
    // lies 3 pixels left of the box, where a wire is seen without the box's own pixels.
    auto lineAt = [&](int row) {
        for (int y = row - 3; y <= row + 3; ++y) {
            if (white(image.pixel(x, y), 200))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(lineAt(box.top() + 17));
    EXPECT_TRUE(lineAt(box.top() + 17 + 36));
    EXPECT_FALSE(lineAt(box.top() + 17 + 72));
}

TEST_F(KestroOverviewPaintTest, MasterClockIconOnDevicesOnly)
{
    const auto iconOf = [&](const engine::DataReadAbs* node) {
        const QRect box = itemRectOf(entryOf(node));
        return QRect(box.right() - 28, box.top() + 9, 18, 18);
    };
    const QImage none = frame();
    // Takes the map by value so that each call replaces all masters of the call before. The colour
    // update is needed because the icons are part of the cached picture.
    const auto frameWith = [&](std::map<const void*, int32_t> masters) {
        routing.masters = std::move(masters);
        item->updateGearColor(&deckGear, QColor("#0d9aac")); // any change that redraws the cache
        return frame();
    };
    // The value picks the strength: 0 draws the faint icon, 1 the full one. The mixer gets an
    // entry both times to show that being a master is not enough without being a device.
    const QImage faintFrame = frameWith({{&alsa, 0}, {&mixer, 0}});
    const QImage shown = frameWith({{&alsa, 1}, {&jack, 0}, {&mixer, 1}});
    // The picture without masters is subtracted first, so the ratio compares the light of the
    // icons alone. If the full icon adds 1000, the faint one must add between 200 and 400.
    const long base = regionSum(none, iconOf(&alsa));
    const long full = regionSum(shown, iconOf(&alsa)) - base;
    const long faint = regionSum(faintFrame, iconOf(&alsa)) - base;
    EXPECT_GT(full, 0);
    EXPECT_GT(static_cast<double>(faint) / static_cast<double>(full), 0.2) << "the faint copy";
    EXPECT_LT(static_cast<double>(faint) / static_cast<double>(full), 0.4);
    EXPECT_EQ(regionSum(shown, iconOf(&mixer)), regionSum(none, iconOf(&mixer))) << "not a device";

    // The widest device label keeps clear of its clock.
    const QRect jackBox = itemRectOf(entryOf(&jack));
    // Stays 0 if no text is found, which the first check below rejects; otherwise an empty label
    // would pass the second one.
    int rightmostText = 0;
    for (int y = jackBox.top() + 4; y < jackBox.bottom() - 3; ++y) {
        // The scan runs on through the clock's columns, so a label reaching into them would be
        // noticed. The jack's own clock is the faint one here, and a pixel of 200 or more in it
        // would count as text.
        for (int x = jackBox.left() + 36; x < jackBox.right(); ++x) {
            if (white(shown.pixel(x, y), 200))
                rightmostText = std::max(rightmostText, x);
        }
    }
    EXPECT_GT(rightmostText, 0);
    EXPECT_LT(rightmostText, iconOf(&jack).left());
}

TEST_F(KestroOverviewPaintTest, HoverRingThenExpansionKeepsThePointerOnTheBox)
{
    const QRect box = itemRectOf(entryOf(&alsa));
    // The half pixel shows that lastMouse() drops the fraction: rounding would give the pixel
    // after the centre.
    const QPointF at = QPointF(box.center()) + QPointF(0.5, 0.5);
    hover(at);
    ASSERT_EQ(item->lastMouse(), box.center());
    item->dotTimerSlot(); // the hover timer starts
    const QRectF mapped = item->graph().mapContentRectToItem(entryOf(&alsa).rect, QSizeF(kWidth, kHeight));
    // Lowest point of the ring, 11 below its centre at (18, 17) in the box. It is lit at 1999 ms,
    // when the ring is nearly full.
    const QPoint ringBottom(static_cast<int>(mapped.x() + 18), static_cast<int>(mapped.y() + 17 + 11));

    advanceMs(1999);
    EXPECT_TRUE(white(frame().pixel(ringBottom))) << "an almost closed ring";
    advanceMs(1);
    EXPECT_FALSE(white(frame().pixel(ringBottom))) << "gone at 2000 ms";
    item->dotTimerSlot();
    EXPECT_FALSE(entryOf(&alsa).expanded) << "not before the time is over";

    // At exactly 2000 ms the ring is gone but the box is still closed; expansion needs more than
    // 2000, so this millisecond decides.
    advanceMs(1);
    // Both values must be taken before the tick, which changes the layout, the mapping and the
    // pointer position together.
    const QPointF contentBefore = item->graph().mapToContent(QPointF(item->lastMouse()), QSizeF(kWidth, kHeight));
    const QRectF before = item->graph().mapContentRectToItem(entryOf(&alsa).rect, QSizeF(kWidth, kHeight));
    item->dotTimerSlot();
    EXPECT_TRUE(entryOf(&alsa).expanded);
    // The device grows from one row to eight, so the box below moves from 50 by 7 * 36 = 252 to
    // 302.
    EXPECT_EQ(entryOf(&jack).rect.top(), 50 + 7 * 36) << "the box below moved down";
    const QRectF after = item->graph().mapContentRectToItem(entryOf(&alsa).rect, QSizeF(kWidth, kHeight));
    ASSERT_EQ(pointer.moves.size(), 1U);
    // The pointer starts at (500, 300) and moves by as much as the box's corner did: a shift of
    // (0, -20) would send it to (500, 280).
    EXPECT_EQ(pointer.moves[0], QPoint(500, 300) + (after.topLeft() - before.topLeft()).toPoint())
        << "the pointer follows the box";
    const QPointF contentAfter = item->graph().mapToContent(QPointF(item->lastMouse()), QSizeF(kWidth, kHeight));
    EXPECT_NEAR(contentAfter.x(), contentBefore.x(), 1.0) << "the same spot of the box";
    EXPECT_NEAR(contentAfter.y(), contentBefore.y(), 1.0);
    item->dotTimerSlot();
    EXPECT_TRUE(entryOf(&alsa).expanded) << "stays while the pointer rests on it";

    hover(QPointF(2, 2));
    item->dotTimerSlot();
    EXPECT_FALSE(entryOf(&alsa).expanded) << "moving off collapses at the next tick";
    EXPECT_EQ(entryOf(&jack).rect.top(), 50);
}

TEST_F(KestroOverviewPaintTest, HoverRuleExpandsDevicesOrEveryBoxWithItsNeighbours)
{
    const struct
    {
        bool allExpandable;
        const engine::DataReadAbs* hovered;
        // Order counts, since whole vectors are compared: the hovered box comes first, then its
        // neighbours.
        std::vector<const engine::DataReadAbs*> expected;
    } cases[] = {
        {false, &mixer, {}},
        {false, &alsa, {&alsa}},
        {true, &mixer, {&mixer, &alsa, &jack, &deck}},
        {true, &alsa, {&alsa, &mixer}},
    };
    for (const auto& c : cases) {
        item->setAllExpandable(c.allExpandable);
        settle();
        hover(itemRectOf(entryOf(c.hovered)).center());
        {
            // The candidates are asked for with the outer lock held. The first call notes the
            // hovered box and starts its time, so its result is dropped; the second comes 2001 ms
            // later, just past the limit.
            os::thread::ScopedCriticalSection lock(item->outerLock());
            (void)item->expansionCandidates(false);
            advanceMs(2001);
            std::vector<int> expected;
            for (const auto* node : c.expected)
                expected.push_back(nodeOf(node));
            EXPECT_EQ(item->expansionCandidates(false), expected) << c.allExpandable;
        }
        // Leaves the box so that the next case starts a new hover time.
        hover(QPointF(1, 1));
    }
}

TEST_F(KestroOverviewPaintTest, TickAsksForSmallRepaints)
{
    QSignalSpy spy(item.get(), &KestroOverview::graphicsUpdate);
    const QRectF whole(0, 0, kWidth, kHeight);
    item->dotTimerSlot();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toRectF(), whole) << "within 200 ms of the rebuild";

    // One millisecond past the period in which every tick repaints the whole item.
    advanceMs(201);
    item->dotTimerSlot();
    ASSERT_EQ(spy.size(), 1);
    const QRectF wireArea = spy.takeFirst().at(0).toRectF();
    EXPECT_LT(wireArea.width() * wireArea.height(), whole.width() * whole.height());
    // The area must hold both ends of every wire, or dots near a box would stop moving on the
    // screen.
    for (const OverviewWire& wire : item->graph().wires()) {
        for (const auto& p : wire.sourcePoints)
            EXPECT_TRUE(wireArea.contains(toItem(p.point))) << "source point";
        for (const auto& p : wire.targetPoints)
            EXPECT_TRUE(wireArea.contains(toItem(p.point))) << "target point";
    }

    // A new box under the pointer repaints everything once, then the wire area with that box.
    const QRect deckBox = itemRectOf(entryOf(&deck));
    hover(deckBox.center());
    item->dotTimerSlot();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toRectF(), whole);
    EXPECT_TRUE(item->cacheDirty());
    item->dotTimerSlot();
    ASSERT_EQ(spy.size(), 1);
    const QRectF joined = spy.takeFirst().at(0).toRectF();
    EXPECT_TRUE(joined.contains(wireArea));
    EXPECT_TRUE(joined.contains(item->graph().mapContentRectToItem(entryOf(&deck).rect, QSizeF(kWidth, kHeight))));

    item->setVisible(false);
    item->dotTimerSlot();
    EXPECT_EQ(spy.size(), 0) << "nothing while hidden";
    item->setVisible(true);

    // Without wires: the hovered box alone, or nothing.
    manager.disconnect(&deck, &mixer);
    manager.disconnect(&mixer, &alsa);
    manager.disconnect(&mixer, &jack);
    settle();
    ASSERT_TRUE(item->graph().wires().empty());
    advanceMs(201);
    // Leaving the deck causes one more repaint, so that tick is run and its signal cleared before
    // the quiet tick is measured.
    hover(QPointF(1, 1));
    item->dotTimerSlot();
    spy.clear();
    item->dotTimerSlot();
    EXPECT_EQ(spy.size(), 0);
    const QRect box = itemRectOf(entryOf(&deck));
    // Again the first tick answers the change of box and is dropped; the second shows the steady
    // state, the box's rectangle alone.
    hover(box.center());
    item->dotTimerSlot();
    spy.clear();
    item->dotTimerSlot();
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.takeFirst().at(0).toRectF(),
              item->graph().mapContentRectToItem(entryOf(&deck).rect, QSizeF(kWidth, kHeight)));
}

} // namespace
