/*
 * Checks an item that paints itself through surfaces: when render() runs, when its painter is
 * available, and when a group of kept layers is drawn afresh or copied from a stored picture.
 * Small subclasses supply render() and count what happens; some tests call paint() on an image,
 * others let a window's scene graph do it and probe the grabbed pixels. In the window tests a
 * paint has to be requested and the GUI thread has to run before anything shows, so counts are
 * read after the drawing has settled. A table of old and new sizes covers the size-change rule.
 */
#include "controls/KestroAcceleratedItem.h"
#include "controls/KestroQPixmap.h"
#include "support/QmlHarness.h"

#include <QPainter>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using sw::application::KestroAcceleratedItem;
using sw::application::KestroPixmap;

namespace
{

// Draws a red surface over its left half and counts its renders; records whether the painter was there each time.
class TestItem : public KestroAcceleratedItem
{
  public:
    using KestroAcceleratedItem::isSizeChange;
    using KestroAcceleratedItem::painter;

    TestItem()
        : red_(createPixmap(4, 4))
    {
        red_->fill(QColor(255, 0, 0));
    }

    // Covers the left half alone, so one paint offers both a drawn and an untouched area to probe:
    // at width 20 the red ends before x = 10, which leaves x = 15 transparent.
    void render() override
    {
        ++renders;
        if (painter() == nullptr)
            ++rendersWithoutPainter;
        const int half = static_cast<int>(width()) / 2;
        drawPixmap(red_.get(), QRect(0, 0, 4, 4), QRect(0, 0, half, static_cast<int>(height())));
    }

    std::atomic<int> renders{0};
    int rendersWithoutPainter = 0;

  private:
    std::unique_ptr<KestroPixmap> red_;
};

TEST(KestroAcceleratedItem, NewItemRunsInModeOneAndMakesQPixmapSurfaces)
{
    TestItem item;
    EXPECT_EQ(item.accelerationMode(), 1);
    EXPECT_EQ(item.painter(), nullptr);
    // A file that cannot be loaded gives a surface of 0 x 0 instead of a null pointer, so its size
    // and type can still be asked for.
    const auto missing = item.loadPixmap(String("/nonexistent/skin/clip.png"));
    EXPECT_EQ(missing->width(), 0);
    EXPECT_EQ(missing->height(), 0);
    EXPECT_EQ(missing->type(), KestroPixmap::kTypeQPixmap);
    const auto made = item.createPixmap(30, 20);
    EXPECT_EQ(made->width(), 30);
    EXPECT_EQ(made->height(), 20);
    EXPECT_EQ(made->type(), KestroPixmap::kTypeQPixmap);
}

TEST(KestroAcceleratedItem, PaintCallsRenderOnceWithThePainterStoredOnlyMeanwhile)
{
    TestItem item;
    item.setSize(QSizeF(20, 10));
    QImage canvas(20, 10, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    item.paint(&painter);
    // Ends the painting on the canvas before its pixels are read.
    painter.end();
    EXPECT_EQ(item.renders.load(), 1);
    EXPECT_EQ(item.rendersWithoutPainter, 0);
    EXPECT_EQ(item.painter(), nullptr);
    EXPECT_EQ(canvas.pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(canvas.pixel(15, 2)), 0);
}

TEST(KestroAcceleratedItem, DrawingOutsideAPaintDoesNothing)
{
    TestItem item;
    item.setSize(QSizeF(20, 10));
    // render() still runs and reaches drawPixmap(), which has to cope with the missing painter.
    item.render(); // no painter: must not crash
    EXPECT_EQ(item.rendersWithoutPainter, 1);
}

// Keeps a half-transparent surface stretched over the item and a nine-slice frame as its kept layers, and draws a
// blue line at `liveX` over them.
class KeptLayersItem : public KestroAcceleratedItem
{
  public:
    KeptLayersItem()
        : shade_(createPixmap(2, 2))
        , frame_(createPixmap(9, 9))
        , live_(createPixmap(1, 1))
    {
        // The translucent fills make mistakes visible: a layer blended twice over itself gives
        // other pixels than one blended once.
        shade_->fill(QColor(0, 200, 0, 120));
        frame_->fill(QColor(250, 250, 0, 200));
        live_->fill(QColor(0, 0, 255));
        setSize(QSizeF(30, 20));
    }
    void render() override
    {
        // The calls up to endKeptLayers() form the stored picture. The live line is drawn after
        // it, so moving liveX does not make the picture out of date.
        beginKeptLayers();
        drawPixmap(shade_.get(), QRect(0, 0, 2, 2), QRect(3, 2, 20, 15));
        drawBorderPixmap(frame_.get(), QRect(3, 3, 3, 3), QRect(10, 5, 16, 12), QRect(0, 0, 30, 20));
        endKeptLayers();
        drawPixmap(live_.get(), QRect(0, 0, 1, 1), QRect(liveX, 0, 1, 20));
    }
    std::unique_ptr<KestroPixmap> shade_;
    std::unique_ptr<KestroPixmap> frame_;
    std::unique_ptr<KestroPixmap> live_;
    int liveX = 0;
};

// The item in a window of the software scene graph; each frame asks for a paint and shows it.
class KeptLayersInWindow : public ::testing::Test
{
  protected:
    KeptLayersInWindow()
    {
        window.resize(40, 30);
        item.setParentItem(window.contentItem());
    }
    // The update() is needed because a painted item that is not marked dirty keeps its earlier
    // content, and render() would not run for the grab.
    QImage frame()
    {
        item.update();
        return window.grabWindow();
    }

    // Declared before the item, so the item is destroyed first, while its window still exists.
    QQuickWindow window;
    KeptLayersItem item;
};

TEST_F(KeptLayersInWindow, ArePaintedTwiceThenCopiedWithTheSamePixelsUntilACallOrASurfaceChanges)
{
    const QImage drawn = frame();
    EXPECT_EQ(item.keptLayerDraws(), 1);
    item.liveX = 5; // not a kept layer
    const QImage kept = frame();
    EXPECT_EQ(item.keptLayerDraws(), 2) << "the second paint alike draws the picture";
    item.liveX = 7;
    const QImage copied = frame();
    EXPECT_EQ(item.keptLayerDraws(), 2) << "the third copies it";
    for (int x = 0; x < 30; ++x) {
        for (int y = 0; y < 20; ++y) {
            // These columns hold the live line in one of the three frames, so they differ for a
            // reason that has nothing to do with the kept layers.
            if (x == 0 || x == 5 || x == 7)
                continue;
            ASSERT_EQ(copied.pixel(x, y), drawn.pixel(x, y)) << x << "," << y;
            ASSERT_EQ(kept.pixel(x, y), drawn.pixel(x, y)) << x << "," << y;
        }
    }
    EXPECT_EQ(copied.pixel(7, 10), qRgb(0, 0, 255)) << "the live layer is drawn over the picture";
    // The line of the second frame is gone, so the stored picture made in that frame did not take
    // it in.
    EXPECT_NE(copied.pixel(5, 10), qRgb(0, 0, 255));

    // A surface drawn into: its new pixels show at once.
    item.shade_->fill(QColor(200, 0, 0, 120));
    const QImage refilled = frame();
    EXPECT_EQ(item.keptLayerDraws(), 3);
    EXPECT_GT(qRed(refilled.pixel(4, 3)), qGreen(refilled.pixel(4, 3)) + 50) << "the new red, not the old green";
    // After the refill the cycle starts over: the refilled frame drew directly (3), this one draws
    // the picture (4) and the next copies it, leaving the count at 4.
    frame();
    frame();
    EXPECT_EQ(item.keptLayerDraws(), 4);
}

// Where the picture would not give the same pixels, the kept layers are drawn on every paint: over an opaque fill
// colour, and in a paint() the scene graph did not call (its target may hold anything).
TEST_F(KeptLayersInWindow, AreDrawnEveryTimeOverAnOpaqueFillOrOutsideTheSceneGraph)
{
    // With an opaque fill four frames give four draws; with the stored picture in use the count
    // would have stopped at 2.
    item.setFillColor(QColor(10, 10, 10));
    for (int i = 0; i < 4; ++i)
        frame();
    EXPECT_EQ(item.keptLayerDraws(), 4) << "opaque fill colour";

    item.setFillColor(Qt::transparent);
    QImage canvas(30, 20, QImage::Format_ARGB32_Premultiplied);
    for (int i = 0; i < 4; ++i) {
        // Puts grey under the layers before each paint, content the item knows nothing about.
        canvas.fill(QColor(40, 40, 40));
        QPainter painter(&canvas);
        item.paint(&painter);
    }
    // Four draws from the window frames plus four from the direct calls.
    EXPECT_EQ(item.keptLayerDraws(), 8) << "paint() called by hand";
    EXPECT_GT(qRed(canvas.pixel(12, 10)), 150) << "the frame is there";
}

class KestroAcceleratedItemInWindow : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        item = std::make_unique<TestItem>();
        item->setParentItem(harness.window().contentItem());
        item->setPosition(QPointF(10, 10));
        item->setSize(QSizeF(60, 30));
    }
    // Removes the item while the harness window is still there.
    void TearDown() override { item.reset(); }

    // Lets the window draw until the item stops being painted; returns its renders by then.
    int settledRenders()
    {
        // Starts at a value no counter has, so the window is settled at least once. The loop ends
        // when a whole 100 ms pass brings no new render, which relies on render() not asking for
        // another paint.
        int before = -1;
        while (before != item->renders.load()) {
            before = item->renders.load();
            harness.settle(100);
        }
        return before;
    }

    kestro::test::QmlHarness harness;
    std::unique_ptr<TestItem> item;
};

TEST_F(KestroAcceleratedItemInWindow, WindowShowsWhatRenderDrew)
{
    // The item spans x 10 to 69 and its red half ends at x 39, so x = 15 lies in the red and x =
    // 55 beyond it.
    const QImage frame = harness.grab(100, 60);
    EXPECT_GE(item->renders.load(), 1);
    EXPECT_EQ(item->rendersWithoutPainter, 0);
    EXPECT_EQ(frame.pixel(15, 15), qRgb(255, 0, 0));
    EXPECT_NE(frame.pixel(55, 15), qRgb(255, 0, 0));
}

TEST_F(KestroAcceleratedItemInWindow, RequestsFromAWorkerBeforeTheGuiThreadRunsGiveOnePaint)
{
    harness.grab(100, 60);
    // Paints still pending from showing the item must be over first, or they would be counted as
    // answers to the worker's requests.
    const int before = settledRenders();
    std::thread worker([this] {
        for (int i = 0; i < 3; ++i)
            emit item->updateGraphicsSignal();
    });
    // All three requests have been made by now, but this thread has not returned to its event
    // loop, so none can have been painted yet.
    worker.join();
    EXPECT_EQ(item->renders.load(), before) << "no paint before the GUI thread runs";
    // The three waiting requests merge into a single paint.
    EXPECT_EQ(settledRenders(), before + 1);
}

struct SizeChangeCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    QSizeF newSize;
    QSizeF oldSize;
    bool expected;
};

class KestroAcceleratedItemSize : public ::testing::TestWithParam<SizeChangeCase>
{
};

TEST_P(KestroAcceleratedItemSize, TellsARealSizeChange)
{
    const SizeChangeCase& c = GetParam();
    // The two positions differ in every case, so "MoveOnly" shows that position plays no part. The
    // new rectangle comes first, the old one second.
    EXPECT_EQ(TestItem::isSizeChange(QRectF(QPointF(5, 5), c.newSize), QRectF(QPointF(0, 0), c.oldSize)), c.expected);
}

// An empty or negative new size is no change, while an empty old size is fine, as "FromNothing"
// shows. Adding 1e-13 to 100 does give a different double, so the comparison has to allow a small
// tolerance.
INSTANTIATE_TEST_SUITE_P(Cases, KestroAcceleratedItemSize,
                         ::testing::Values(SizeChangeCase{"WidthZero", {0, 50}, {100, 50}, false},
                                           SizeChangeCase{"HeightZero", {100, 0}, {100, 50}, false},
                                           SizeChangeCase{"NegativeWidth", {-4, 50}, {100, 50}, false},
                                           SizeChangeCase{"TinyWidthChange", {100 + 1e-13, 50}, {100, 50}, false},
                                           SizeChangeCase{"MoveOnly", {100, 50}, {100, 50}, false},
                                           SizeChangeCase{"Wider", {101, 50}, {100, 50}, true},
                                           SizeChangeCase{"Taller", {100, 50.5}, {100, 50}, true},
                                           SizeChangeCase{"FromNothing", {100, 50}, {0, 0}, true}),
                         [](const ::testing::TestParamInfo<SizeChangeCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
