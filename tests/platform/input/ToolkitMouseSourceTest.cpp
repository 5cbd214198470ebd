/*
 * Drives a source with simulated mouse moves over a real window and checks that a read returns the
 * summed deltas and then starts again from zero. Further tests cover a source whose window is gone
 * and the factory's choice of source.
 */
#include "platform/input/ToolkitMouseSource.h"
#include "platform/input/MakeRawMouseSource.h"

#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using platform::input::ToolkitMouseSource;

TEST(ToolkitMouseSource, MouseMovesOverTheWindowGiveTheirDeltas)
{
    QWindow window;
    window.resize(200, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ToolkitMouseSource source(&window);
    EXPECT_FALSE(source.eventDriven());

    QTest::mouseMove(&window, QPoint(50, 50)); // sets the start only
    // Nonzero, so the zeros expected below must have been written by the read.
    int32_t dx = 1;
    int32_t dy = 1;
    ASSERT_TRUE(source.read(dx, dy));
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);

    // Summed between reads, and taken away by the read.
    QTest::mouseMove(&window, QPoint(55, 50));
    // The three moves give x 5 + 0 + 3 = 8 and y 0 - 7 + 4 = -3.
    QTest::mouseMove(&window, QPoint(55, 43));
    QTest::mouseMove(&window, QPoint(58, 47));
    ASSERT_TRUE(source.read(dx, dy));
    EXPECT_EQ(dx, 8);
    EXPECT_EQ(dy, -3);
    ASSERT_TRUE(source.read(dx, dy));
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

TEST(ToolkitMouseSource, OutlivesItsWindow)
{
    auto window = std::make_unique<QWindow>();
    ToolkitMouseSource source(window.get());
    // Destroys the window while the source still exists; a read must then still succeed and report
    // no motion.
    window.reset();
    int32_t dx = 1;
    int32_t dy = 1;
    EXPECT_TRUE(source.read(dx, dy));
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

TEST(ToolkitMouseSource, IsTheChoiceWithoutXcb)
{
    QWindow window;
    auto source = platform::input::makeRawMouseSource(&window); // the tests run on the offscreen platform
    EXPECT_NE(dynamic_cast<ToolkitMouseSource*>(source.get()), nullptr);
}
