/*
 * Checks the conversions between the engine's String and QString in both directions on one table,
 * and the label of each wheel mode. Modes 1 to 7 have a label, and the numbers tested on either
 * side of them give an empty one.
 */
#include "common/TextHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace common::test
{
namespace
{

// Takes the points by value, so the closing zero goes onto a copy. The count passed on includes
// that zero.
String fromCodePoints(std::vector<uint32_t> points)
{
    points.push_back(0);
    String text;
    text.appendCodePoints(points.data(), points.size());
    return text;
}

TEST(TextHelpers, EngineStringsAndQStringsConvertBothWays)
{
    struct Case
    {
        const char* what;
        String engine;
        QString qt;
    };
    // U+1F3B5 and U+10FFFF take two UTF-16 units each, so that QString has five. The last row
    // needs an explicit length, as fromUtf16 would otherwise stop at the zero.
    const std::vector<Case> cases = {
        {"unset", String(), QString()},
        {"empty", String(""), QString("")},
        {"ASCII", String("Deck 1"), QString("Deck 1")},
        {"BMP", fromCodePoints({0xE9, 0x4E2D, 0xFFFD}), QString::fromUtf16(u"\u00E9\u4E2D\uFFFD")},
        {"beyond the BMP", fromCodePoints({0x1F3B5, 0x41, 0x10FFFF}), QString::fromUtf16(u"\U0001F3B5A\U0010FFFF")},
        {"a zero inside", fromCodePoints({0x61, 0, 0x62}), QString::fromUtf16(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString qt = stringToQString(c.engine);
        EXPECT_EQ(qt, c.qt);
        // QString compares null and empty as equal, so the null state needs its own check.
        EXPECT_EQ(qt.isNull(), c.qt.isNull());
        EXPECT_EQ(qt.size(), c.qt.size());
        const String engine = qStringToString(c.qt);
        EXPECT_EQ(engine.size(), c.engine.size());
        EXPECT_EQ(engine, c.engine);
        EXPECT_EQ(engine.isUnset(), c.engine.isUnset());
    }
}

TEST(TextHelpers, WheelModeLabels)
{
    const std::vector<std::pair<int, QString>> cases = {
        {-1, ""},     {0, ""},      {1, "3F:40"}, {2, "3F:41"}, {3, "40:41"},
        {4, "00:01"}, {5, "7F:00"}, {6, "7F:01"}, {7, "ABS"},   {8, ""},
    };
    for (const auto& [mode, label] : cases)
        EXPECT_EQ(wheelModeLabel(mode), label) << mode;
}

} // namespace
} // namespace common::test
