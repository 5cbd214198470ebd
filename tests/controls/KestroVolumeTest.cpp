/*
 * Checks the volume bar from its QML contract through its computed layout to its painted rows and
 * the number of textures it builds. The layout cases use a bar without a window, because layout()
 * needs just the size and the properties. The on-screen tests share a fixture that places a bar in
 * the harness window, and they read pixels and build counts after a grab, since painting is what
 * creates the textures.
 */
#include "controls/KestroVolume.h"
#include "support/QmlHarness.h"

#include <QQmlProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <array>
#include <memory>

using kestro::test::QmlHarness;
using sw::application::KestroVolume;

namespace
{

const QUrl kBase(QStringLiteral("qrc:/data/components/VolumeTest.qml"));

TEST(VolumeFromQml, HasItsDefaultsAndContractAndWritesDoNotEcho)
{
    QmlHarness harness;
    // Four handlers share one counter, so an echo from any of the four written properties would
    // make it differ from 0.
    auto scene = harness.createFromText(R"(
        import QtQuick
        import IXO 1.0
        Item {
            property int notifies: 0
            property alias bar: bar
            KestroVolume {
                id: bar
                onVolumeValueChangeSignal: notifies++
                onPeakValueChanged: notifies++
                onVolumeColorChangeSignal: notifies++
                onPeakColorChanged: notifies++
            }
            function write() { bar.volumeValue = 0.5; bar.peakValue = 0.6; bar.volumeColor = "red"; bar.peakColor = "blue" }
        })",
                                        kBase);
    ASSERT_NE(scene, nullptr);
    auto* bar = qvariant_cast<KestroVolume*>(scene->property("bar"));
    ASSERT_NE(bar, nullptr);
    const struct
    {
        const char* name;
        QVariant value;
    } defaults[] = {{"volumeValue", 0.0},
                    {"peakValue", 0.0},
                    {"volumeColor", QColor(255, 255, 255, 255)},
                    {"peakColor", QColor(255, 255, 255, 255)},
                    {"blockHeight", 3.0F}};
    QStringList names;
    for (const auto& d : defaults) {
        EXPECT_EQ(QQmlProperty::read(bar, QString::fromLatin1(d.name)), d.value) << d.name;
        names << QString::fromLatin1(d.name);
    }
    // blockHeight is among the properties, but the expected signals hold no change signal for it.
    QmlHarness::expectContract(bar,
                               {names,
                                {"invalidateSlot()", "volumeValueChangeSlot()", "volumeColorChangeSlot()"},
                                {"invalidateSignal()", "volumeValueChangeSignal()", "volumeColorChangeSignal()",
                                 "peakValueChanged()", "peakColorChanged()"}},
                               QStringLiteral("KestroVolume"));
    EXPECT_EQ(QSizeF(bar->width(), bar->height()), QSizeF(4, 152)) << "the default size";

    // The four writes happen within one function call and still give four signals, so requests are
    // not merged at this point.
    QSignalSpy repaints(bar, &KestroVolume::invalidateSignal);
    QMetaObject::invokeMethod(scene.get(), "write");
    harness.settle(30);
    EXPECT_EQ(repaints.size(), 4) << "each write repaints";
    EXPECT_EQ(scene->property("notifies").toInt(), 0) << "no write announces";
    EXPECT_DOUBLE_EQ(bar->volumeValue(), 0.5);
    EXPECT_EQ(bar->peakColor(), QColor(Qt::blue));
}

TEST(VolumeLayout, LevelAndPeakFollowTheBlocks)
{
    const struct
    {
        const char* what;
        float blockHeight;
        double volume, peak;
        int blocks;
        // The first lit row, counted from the top. It equals the bar's height, 152, when nothing
        // is lit.
        int litTop;
        QRect peakBlock;
    } cases[] = {
        {"half", 3, 0.5, 0.5, 38, 76, {0, 76, 4, 3}},
        {"a peak between blocks", 3, 0.5, 0.75, 38, 76, {0, 38, 4, 3}},
        {"full peak at the top", 3, 0.2, 1.0, 38, 121, {0, 0, 4, 3}},
        {"over the top draws as full", 3, 1.5, 2.0, 38, 0, {0, 0, 4, 3}},
        {"below zero draws as empty, the peak below the bar", 3, -0.2, -1.0, 38, 152, {}},
        {"block height 0 draws as 1", 0, 0.5, 0.5, 76, 76, {0, 76, 4, 1}},
        {"block height -1 draws as 1", -1, 0.5, 0.25, 76, 76, {0, 114, 4, 1}},
    };
    for (const auto& c : cases) {
        // A new bar for each case, so nothing carries over.
        KestroVolume bar;
        bar.setSize(QSizeF(4, 152));
        bar.setBlockHeight(c.blockHeight);
        bar.setVolumeValue(c.volume);
        bar.setPeakValue(c.peak);
        const KestroVolume::Layout l = bar.layout();
        EXPECT_EQ(l.blocks, c.blocks) << c.what;
        EXPECT_EQ(l.litTop, c.litTop) << c.what;
        // For a peak at or below zero the block would start at row 152, just under the bar, and an
        // empty rectangle is expected in its place.
        EXPECT_EQ(l.peak, c.peakBlock) << c.what;
        EXPECT_EQ(bar.blockHeight(), c.blockHeight) << c.what << ": the property keeps what was written";
    }
}

// Puts one bar at (kX, kY) in a window of its own. No size is set, so the tests start from the
// default of 4 x 152.
class VolumeOnScreen : public ::testing::Test
{
  public:
    void SetUp() override
    {
        bar = std::make_unique<KestroVolume>();
        bar->setParentItem(harness.window().contentItem());
        bar->setPosition(QPointF(kX, kY));
        bar->setVolumeColor(kLit);
        bar->setPeakColor(kPeak);
    }
    // Takes bar coordinates and adds the bar's place in the window.
    QRgb at(const QImage& image, int x, int y) const { return image.pixel(kX + x, kY + y); }

    static constexpr int kX = 10;
    static constexpr int kY = 20;
    const QColor kLit{0x3d, 0xdc, 0x84};
    const QColor kPeak{0xff, 0x4d, 0x4d};
    QmlHarness harness;
    // Comes after harness so that the bar is destroyed before the window it is shown in.
    std::unique_ptr<KestroVolume> bar;
};

// Each step of 4 rows has three rows of block and one black row, the one where y % 4 is 3. The
// peak covers rows 38 to 40 without regard to that pattern: row 39 would be a gap (39 % 4 = 3) but
// shows the peak. That is why the loop asks for the peak before it asks for the gap.
TEST_F(VolumeOnScreen, GrabShowsBlocksLevelAndPeakRowByRow)
{
    bar->setVolumeValue(0.5);
    bar->setPeakValue(0.75);
    harness.settle(20);
    const QImage image = harness.grab(100, 200);
    for (int y = 0; y < 152; ++y) {
        QRgb expected = qRgb(0, 0, 0);
        if (y >= 38 && y <= 40)
            expected = kPeak.rgb();
        else if (y % 4 != 3)
            expected = y >= 76 ? kLit.rgb() : KestroVolume::kUnlit;
        for (int x = 0; x < 4; ++x)
            ASSERT_EQ(at(image, x, y), expected) << "row " << y << ", column " << x;
    }
}

// A changed level or peak must reuse the textures that are there, while a new colour rebuilds just
// the texture that shows it. Size and block height shape all three, so they rebuild them all.
TEST_F(VolumeOnScreen, TexturesAreMadeOnlyForANewSizeColourOrBlockHeight)
{
    (void)harness.grab(100, 200);
    // Copies the counters into an array so that they can be compared as a whole and by index, in
    // the order unlit, lit, peak.
    const auto builds = [this] {
        const KestroVolume::Builds b = bar->textureBuilds();
        return std::array<int, 3>{b.unlit, b.lit, b.peak};
    };
    ASSERT_EQ(builds(), (std::array<int, 3>{1, 1, 1}));
    const struct
    {
        const char* what;
        // A plain function pointer is enough, because the lambdas capture nothing and get the bar
        // as their argument.
        void (*change)(KestroVolume&);
        std::array<int, 3> added;
    } changes[] = {
        {"level and peak", [](KestroVolume& b) { b.setVolumeValue(0.3), b.setPeakValue(0.9); }, {0, 0, 0}},
        {"the same colours again", [](KestroVolume& b) { b.setVolumeColor(b.volumeColor()); }, {0, 0, 0}},
        {"lit colour", [](KestroVolume& b) { b.setVolumeColor(QColor(0xff, 0xb3, 0x00)); }, {0, 1, 0}},
        {"peak colour", [](KestroVolume& b) { b.setPeakColor(QColor(0x3f, 0xa9, 0xf5)); }, {0, 0, 1}},
        {"block height", [](KestroVolume& b) { b.setBlockHeight(2), b.setVolumeValue(0.4); }, {1, 1, 1}},
        {"size", [](KestroVolume& b) { b.setHeight(100); }, {1, 1, 1}},
    };
    for (const auto& c : changes) {
        const std::array<int, 3> before = builds();
        // Each change is applied three times with a grab after each. A rebuild on every write or
        // frame would add 3; an expected 1 means that writing the same value again builds nothing.
        for (int frame = 0; frame < 3; ++frame) {
            c.change(*bar);
            (void)harness.grab(100, 200);
        }
        const std::array<int, 3> after = builds();
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ(after[i] - before[i], c.added[i]) << c.what << ", texture " << i;
    }
}

} // namespace
