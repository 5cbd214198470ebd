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
    QSignalSpy frames(&harness.window(), &QQuickWindow::afterRendering);
    harness.settle(300);
    EXPECT_EQ(frames.size(), 0);
    meters.front()->setCurrentValue(0.8);
    bars.front()->setVolumeValue(0.8);
    harness.settle(100);
    EXPECT_GE(frames.size(), 1);
    const auto afterChange = frames.size();
    harness.settle(300);
    EXPECT_EQ(frames.size(), afterChange);
}

} // namespace
