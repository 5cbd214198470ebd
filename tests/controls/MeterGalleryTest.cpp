/*
 * Draws sliders, volume bars and meters side by side and checks what they must have in common. A
 * page on which nothing changes causes no new frames, and a control without width or height paints
 * nothing but comes back unchanged once it has its size again. Both tests compare with a state
 * taken earlier in the same run, either a frame count or a first grab, so the order of grabs,
 * waits and writes matters.
 */
#include "controls/KestroSlider.h"
#include "controls/KestroVUMeter.h"
#include "controls/KestroVolume.h"
#include "support/QmlHarness.h"

#include <QQuickWindow>
#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

using kestro::test::QmlHarness;
using sw::application::KestroSlider;
using sw::application::KestroVolume;

namespace
{

// Returns the items of type T below and including root, each parent before its children. The
// pointers still belong to the page, so the list may be used just as long as the page lives. root
// must be a QQuickItem.
template <typename T> QList<T*> itemsOf(QObject* root)
{
    // Repeaters' items are not QObject children of the page: walk the item tree.
    QList<T*> found;
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        if (auto* t = qobject_cast<T*>(item))
            found << t;
        for (QQuickItem* child : item->childItems())
            collect(child);
    };
    collect(qobject_cast<QQuickItem*>(root));
    return found;
}

TEST(MeterGallery, LoadsWithoutWarningsAndRendersNothingWhileNothingChanges)
{
    QmlHarness harness;
    auto page = harness.create(
        QUrl::fromLocalFile(QStringLiteral(KESTRO_SOURCE_DIR "/tests/controls/gallery/MeterGallery.qml")));
    ASSERT_NE(page, nullptr);
    (void)harness.grab(1366, 768);
    const auto sliders = itemsOf<KestroSlider>(page.get());
    const auto bars = itemsOf<KestroVolume>(page.get());
    const auto meters = itemsOf<KestroVUMeter>(page.get());
    EXPECT_EQ(sliders.size(), 7);
    EXPECT_EQ(bars.size(), 5);
    EXPECT_EQ(meters.size(), 8);
    int horizontal = 0;
    for (const KestroSlider* s : sliders)
        horizontal += s->isVertical() ? 0 : 1;
    EXPECT_EQ(horizontal, 2) << "two crossfaders";

    // Once drawn (the window's own first frame after the grab included), an unchanging page renders no frame; a new
    // level renders one.
    harness.settle(100);
    // Counting starts after the first wait, so the frames that bring the page onto the screen are
    // left out.
    QSignalSpy frames(&harness.window(), &QQuickWindow::afterRendering);
    harness.settle(300);
    EXPECT_EQ(frames.size(), 0);
    // Both writes come before the next wait and may share a frame, which is why at least one is
    // expected and not two.
    meters.front()->setCurrentValue(0.8);
    bars.front()->setVolumeValue(0.8);
    harness.settle(100);
    EXPECT_GE(frames.size(), 1);
    // The number of frames for the change is left open. It is noted here and must then stay the
    // same, which shows that the page comes to rest again.
    const auto afterChange = frames.size();
    harness.settle(300);
    EXPECT_EQ(frames.size(), afterChange);
}

// Takes one control at a time down to no size while the other two stay as they are, and gives it
// back its size before the next one's turn.
TEST(ControlsShrunkToNothing, DrawNothingAndDrawAgainWhenGrown)
{
    QmlHarness harness;
    auto page = harness.createFromText(R"(
        import QtQuick
        import IXO 1.0
        Rectangle {
            width: 200; height: 200
            color: "black"
            KestroSlider { x: 10; y: 10; width: 28; height: 100; sliderValue: 0.5; sliderColor: "#3ddc84" }
            KestroVolume { x: 60; y: 10; width: 8; height: 100; volumeValue: 1; volumeColor: "#3ddc84" }
            KestroVUMeter { x: 100; y: 10; width: 8; height: 100; currentValue: 1; foregroundColor: "#3ddc84" }
        })",
                                       QUrl(QStringLiteral("qrc:/data/components/Shrink.qml")));
    ASSERT_NE(page, nullptr);
    const QImage drawn = harness.grab(200, 200);
    const QRgb green = qRgb(0x3d, 0xdc, 0x84);
    // A green pixel of each: the track's wide end, the lowest block, the lowest square.
    const QPoint probes[] = {{24, 12}, {64, 106}, {104, 108}};
    // Child items come in the order in which the QML declares them, so index i fits the probe of
    // the same index.
    const QList<QQuickItem*> controls = qobject_cast<QQuickItem*>(page.get())->childItems();
    ASSERT_EQ(controls.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QQuickItem* control = controls[i];
        const QPoint probe = probes[i];
        ASSERT_EQ(drawn.pixel(probe), green) << control->metaObject()->className();
        const QSizeF original = control->size();
        // Either side being zero has to be enough to draw nothing, so each side is also tried
        // alone with the other at full length.
        for (const QSizeF& size : {QSizeF(0, 0), QSizeF(original.width(), 0), QSizeF(0, original.height())}) {
            control->setSize(size);
            EXPECT_NE(harness.grab(200, 200).pixel(probe), green)
                << control->metaObject()->className() << " at " << size.width() << " x " << size.height();
        }
        control->setSize(original);
    }
    // Compares the whole picture, so a difference away from the three probes would show as well.
    EXPECT_EQ(harness.grab(200, 200), drawn) << "grown again, every control draws as before";
}

} // namespace
