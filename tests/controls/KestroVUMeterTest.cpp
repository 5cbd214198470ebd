/*
 * Checks the meter at three levels: its QML properties and signals, the list of squares computed
 * for a given height, level and peak, and the pixels of a painted meter. The list tests compare
 * with patterns and rows written out by hand. The screen test then takes the list from the same
 * function as its expected picture, so it shows that painting agrees with the list and leaves the
 * list's own correctness to the tests before it.
 */
#include "controls/KestroVUMeter.h"
#include "support/QmlHarness.h"

#include <QQmlProperty>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using kestro::test::QmlHarness;

namespace
{

const QUrl kBase(QStringLiteral("qrc:/data/components/MeterTest.qml"));
// The three colours have to differ, because letters() recognises a square by its colour alone.
const KestroVUMeter::Colors kColors{QColor(0x3d, 0xdc, 0x84), QColor(0x2a, 0x2f, 0x36), QColor(0xff, 0x4d, 0x4d)};

// A square list written as one letter per square from the bottom up: L lit, U unlit, P peak.
std::string letters(const std::vector<KestroVUMeter::Square>& squares)
{
    // Whatever is neither foreground nor background counts as P, and the first letter stands for
    // the lowest square.
    std::string result;
    for (const auto& s : squares)
        result += s.color == kColors.foreground ? 'L' : s.color == kColors.background ? 'U' : 'P';
    return result;
}

// The level's setter announces without comparing old and new, so writing 0.25 twice from QML gives
// two signals.
TEST(MeterFromQml, HasItsDefaultsAndContractAndEveryWriteAnnounces)
{
    QmlHarness harness;
    auto scene = harness.createFromText(R"(
        import QtQuick
        import IXO 1.0
        Item {
            property int levelSignals: 0
            property alias meter: meter
            KestroVUMeter { id: meter; onCurrentValueChanged: levelSignals++ }
            function write(v) { meter.currentValue = v }
        })",
                                        kBase);
    ASSERT_NE(scene, nullptr);
    auto* meter = qvariant_cast<KestroVUMeter*>(scene->property("meter"));
    ASSERT_NE(meter, nullptr);
    const struct
    {
        const char* name;
        QVariant value;
    } defaults[] = {{"foregroundColor", QColor(100, 100, 100, 255)},
                    {"backgroundColor", QColor(56, 56, 56, 255)},
                    {"peakColor", QColor(157, 27, 27, 255)},
                    {"squareHeight", 3},
                    {"currentValue", 0.5},
                    {"peakValue", 0.7}};
    QStringList names;
    for (const auto& d : defaults) {
        EXPECT_EQ(QQmlProperty::read(meter, QString::fromLatin1(d.name)), d.value) << d.name;
        names << QString::fromLatin1(d.name);
    }
    QmlHarness::expectContract(
        meter,
        {names,
         {"getForegroundColor()", "getBackgroundColor()", "getPeakColor()", "setForegroundColor(QColor)",
          "setBackgroundColor(QColor)", "setPeakColor(QColor)", "getSquareHeight()", "setSquareHeight(int)",
          "getCurrentValue()", "setCurrentValue(double)", "getPeakValue()", "setPeakValue(double)"},
         {"foregroundColorChanged()", "backgroundColorChanged()", "peakColorChanged()", "squareHeightChanged()",
          "squareWidthChanged()", "currentValueChanged()", "peakValueChanged()"}},
        QStringLiteral("KestroVUMeter"));
    EXPECT_LT(meter->metaObject()->indexOfProperty("squareWidth"), 0) << "squareWidthChanged has no property";

    // Watches that neither the level writes nor a new square height sets off this signal.
    QSignalSpy squareWidths(meter, &KestroVUMeter::squareWidthChanged);
    // An untyped parameter of a QML function is a QVariant to C++, so the argument has to be
    // passed as one for invokeMethod to find write.
    QMetaObject::invokeMethod(scene.get(), "write", Q_ARG(QVariant, 0.25));
    QMetaObject::invokeMethod(scene.get(), "write", Q_ARG(QVariant, 0.25));
    meter->setSquareHeight(4);
    EXPECT_EQ(scene->property("levelSignals").toInt(), 2) << "an equal write announces again";
    EXPECT_DOUBLE_EQ(meter->getCurrentValue(), 0.25);
    EXPECT_EQ(squareWidths.size(), 0);
}

// Each square takes its height plus a gap of 1 px, so 40 px hold 40 / 4 = 10 squares of 3, or 40 /
// 5 = 8 squares of 4. Counted from 0 at the bottom, level 0.5 lights squares 0 to 5 of 10. Peak
// 0.7 colours square 8, the first one beyond it. Where that would be the square right after the
// lit ones, as with peak 0.5, the colour moves one further, from 6 to 7. A peak below the level
// colours the squares from there up to the level instead.
TEST(MeterSquares, FollowLevelAndPeakFromTheBottomUp)
{
    const struct
    {
        const char* what;
        double height;
        int square;
        double level, peak;
        std::string squares;
    } cases[] = {
        {"level 0.5, peak 0.7", 40, 3, 0.5, 0.7, "LLLLLLUUPU"},
        {"the peak right above the level hands on", 40, 3, 0.5, 0.5, "LLLLLLUPUU"},
        {"the peak below the level colours up to it", 40, 3, 0.5, 0.15, "LLPPPPUUUU"},
        {"full", 40, 3, 1.0, 1.0, "LLLLLLLLLL"},
        {"level 0 still lights the bottom square", 40, 3, 0.0, 0.0, "LUPUUUUUUU"},
        {"square 4", 40, 4, 0.5, 0.7, "LLLLLUPU"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(letters(KestroVUMeter::squares(c.height, c.square, c.level, c.peak, kColors)), c.squares) << c.what;

    // Rows of 40 px with square 3: 37-39, 33-35, ..., 1-3.
    const auto rows = KestroVUMeter::squares(40, 3, 0.5, 0.7, kColors);
    ASSERT_EQ(rows.size(), 10U);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // top and bottom both belong to the square, so one of height 3 has a bottom just 2 greater
        // than its top.
        EXPECT_EQ(rows[i].bottom, 39 - 4 * static_cast<int>(i)) << i;
        EXPECT_EQ(rows[i].top, 37 - 4 * static_cast<int>(i)) << i;
    }
}

// Heights below 1 count as 1, which gives a step of 2 and 40 / 2 = 20 squares on rows 39, 37 and
// so on up to 1. Used as it is, -1 would give a step of 0, and a walk up the meter by that step
// would not end.
TEST(MeterSquares, SquareHeightsBelowOneDrawAsOneAndEnd)
{
    for (const int square : {0, -1, -1000}) {
        const auto list = KestroVUMeter::squares(40, square, 0.5, 0.7, kColors);
        ASSERT_EQ(list.size(), 20U) << square;
        EXPECT_EQ(list.front().top, 39) << square;
        EXPECT_EQ(list.front().bottom, 39) << square;
        EXPECT_EQ(list.back().top, 1) << square;
    }
    EXPECT_TRUE(KestroVUMeter::squares(0.5, 3, 0.5, 0.7, kColors).empty()) << "under a pixel high";
}

// With a height of 41 the squares cover rows 38-40, 34-36 and so on up to 2-4, and an eleventh
// covers -2 to 0. Just its row 0 lies inside the item, so this height also tests the cut at the
// upper edge.
TEST(MeterOnScreen, GrabMatchesTheSquareListRowByRow)
{
    QmlHarness harness;
    KestroVUMeter meter;
    meter.setParentItem(harness.window().contentItem());
    meter.setPosition(QPointF(10, 20));
    meter.setSize(QSizeF(6, 41)); // the top square reaches above the item by 2 rows
    meter.setForegroundColor(kColors.foreground);
    meter.setBackgroundColor(kColors.background);
    meter.setPeakColor(kColors.peak);
    meter.setCurrentValue(0.5);
    meter.setPeakValue(0.7);
    QColor window(Qt::white);
    harness.window().setColor(window);
    const QImage image = harness.grab(100, 100);
    const auto list = KestroVUMeter::squares(41, 3, 0.5, 0.7, kColors);
    // Rows start out in the window's colour, so the gaps between squares must let the window show
    // through.
    std::vector<QRgb> expected(41, window.rgb());
    for (const auto& s : list)
        for (int y = std::max(0, s.top); y <= s.bottom; ++y)
            expected[static_cast<std::size_t>(y)] = s.color.rgb();
    for (int y = 0; y < 41; ++y)
        for (int x = 0; x < 6; ++x)
            ASSERT_EQ(image.pixel(10 + x, 20 + y), expected[static_cast<std::size_t>(y)])
                << "row " << y << ", column " << x;
    // The item covers columns 10 to 15 and rows 20 to 60. Row 19 is where the overhanging top
    // square would appear if it were not cut off, and column 16 is the first one to the right.
    EXPECT_EQ(image.pixel(10, 19), window.rgb()) << "nothing above the item";
    EXPECT_EQ(image.pixel(16, 30), window.rgb()) << "nothing beside it";
}

} // namespace
