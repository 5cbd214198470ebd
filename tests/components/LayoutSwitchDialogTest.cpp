// The dialog shown while the workspace switches layouts: a title, a turning busy indicator, no buttons, and keys
// that change nothing.
#include "support/QmlHarness.h"

#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

const QUrl kDialog(QStringLiteral("qrc:/data/components/dialogs/LayoutSwitchNotificationDialog.qml"));

TEST(LayoutSwitchDialog, ShowsABusyIndicatorAndNoButtons)
{
    kestro::test::QmlHarness harness;
    auto dialog = harness.create(kDialog);
    ASSERT_NE(dialog, nullptr);
    kestro::test::QmlHarness::expectContract(
        dialog.get(), {{"title", "width", "height", "visible"}, {}, {"actionPerformed(QString,QVariant)"}},
        "LayoutSwitchNotificationDialog");
    EXPECT_EQ(dialog->property("title").toString(), QStringLiteral("Switching layout\u2026"));
    for (const char* button : {"confirmButton", "cancelButton"}) {
        const auto* found = dialog->findChild<QQuickItem*>(QLatin1String(button));
        ASSERT_NE(found, nullptr) << button;
        EXPECT_FALSE(found->isVisible()) << button;
    }

    auto* indicator = dialog->findChild<QQuickItem*>(QStringLiteral("busyIndicator"));
    ASSERT_NE(indicator, nullptr);
    harness.grab(800, 600);
    const qreal before = indicator->rotation();
    harness.settle(200);
    EXPECT_NE(indicator->rotation(), before);

    // The keys of a dialog with buttons do nothing here.
    QSignalSpy actions(dialog.get(), SIGNAL(actionPerformed(QString, QVariant)));
    qobject_cast<QQuickItem*>(dialog.get())->forceActiveFocus();
    QTest::keyClick(&harness.window(), Qt::Key_Return);
    QTest::keyClick(&harness.window(), Qt::Key_Escape);
    EXPECT_EQ(actions.size(), 0);

    // Hidden, it stops turning.
    dialog->setProperty("visible", false);
    harness.settle(20);
    const qreal stopped = indicator->rotation();
    harness.settle(150);
    EXPECT_EQ(indicator->rotation(), stopped);
}

} // namespace
