// The layout miniatures: drawn by the window manager, served by the image provider "layouticons" and shown by a QML
// Image.
#include "LayoutSwitchFixture.h"
#include "workspace/LayoutIconProvider.h"
#include "workspace/LayoutModel.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using kestro::test::LayoutSwitchTestBase;

constexpr int kSide = 64;

class LayoutIconTest : public LayoutSwitchTestBase
{
  protected:
    void SetUp() override
    {
        LayoutSwitchTestBase::SetUp();
        if (IsSkipped())
            return;
        shown = writeLayout("UserLayout0001.lof", {});
        other = writeLayout("UserLayout0002.lof", {});
        readLayouts();
        manager().setUserLayout(shown);
    }
    // An item of the layout, added in list order.
    LayoutItem* add(const QString& id, const QRectF& fractions, int z = 0, bool maximised = false)
    {
        auto* item = new LayoutItem(); // the layout owns it
        item->setX(fractions.x());
        item->setY(fractions.y());
        item->setWidth(fractions.width());
        item->setHeight(fractions.height());
        item->setZ(z);
        item->setMaximized(maximised);
        manager().userLayout(id)->addItem(item);
        return item;
    }
    [[nodiscard]] QImage icon(const QString& id) const
    {
        return windowManager->layoutIcon(id, 1, QSize(kSide, kSide)).toImage();
    }
    // Whether the shown layout's miniature has a dark outline at the left edge of the centre quarter.
    [[nodiscard]] bool outlineAt16() const
    {
        const QImage image = icon(shown);
        return std::min(qGray(image.pixel(15, 32)), qGray(image.pixel(16, 32))) < 200;
    }

    QString shown;
    QString other;
};

TEST_F(LayoutIconTest, TheShownLayoutIsOpaqueTheOthersHalfTransparent)
{
    // A small window over a large one in both layouts.
    for (const QString& id : {shown, other}) {
        add(id, QRectF(0, 0, 1, 1));
        add(id, QRectF(0.25, 0.25, 0.5, 0.5));
    }
    const QImage current = icon(shown);
    const QImage dimmed = icon(other);
    ASSERT_EQ(current.size(), QSize(kSide, kSide));
    // White fills on the opaque black ground: full white, or white at alpha 150.
    EXPECT_EQ(current.pixelColor(8, 8), QColor(255, 255, 255));
    EXPECT_EQ(dimmed.pixelColor(8, 8), QColor(150, 150, 150));
    EXPECT_EQ(current.pixelColor(63, 63), QColor(Qt::black));
    // The small one's outline darkens what lies below it less at alpha 150.
    const auto darkening = [](const QImage& image) {
        return qGray(image.pixel(16, 32)) / double(qGray(image.pixel(32, 32)));
    };
    EXPECT_LT(darkening(current), 0.6);
    EXPECT_GT(darkening(dimmed), 0.65);
    // Unknown layouts and kinds give the black ground.
    for (const QImage& empty : {windowManager->layoutIcon("{nothing}", 1, QSize(kSide, kSide)).toImage(),
                                windowManager->layoutIcon(shown, 0, QSize(kSide, kSide)).toImage()})
        EXPECT_EQ(empty.pixelColor(32, 32), QColor(Qt::black));
}

TEST_F(LayoutIconTest, GeometryStackingAndMaximisedItems)
{
    // Two pixels come off each rectangle: (0, 0, 0.5, 0.5) of 64 ends before column 31.
    add(shown, QRectF(0, 0, 0.5, 0.5), 0);
    QImage image = icon(shown);
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(31, 20), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(20, 31), QColor(Qt::black));

    // A sliver still shows, at least two pixels wide.
    add(other, QRectF(0.5, 0.5, 0.001, 0.001));
    image = icon(other);
    int lit = 0;
    for (int x = 30; x < 36; ++x)
        for (int y = 30; y < 36; ++y)
            lit += qGray(image.pixel(x, y)) > 20 ? 1 : 0;
    EXPECT_GE(lit, 2);
}

// A small window inside a large one with the same z: the later one in the list is drawn over the earlier, so only
// then does the small one's outline show.
TEST_F(LayoutIconTest, EqualZKeepsTheListOrder)
{
    struct Case
    {
        bool smallLast;
        bool outlineShows;
    };
    for (const Case& c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.smallLast ? "small one last" : "small one first");
        manager().userLayout(shown)->clearItems();
        if (!c.smallLast)
            add(shown, QRectF(0.25, 0.25, 0.5, 0.5), 3);
        add(shown, QRectF(0, 0, 1, 1), 3);
        if (c.smallLast)
            add(shown, QRectF(0.25, 0.25, 0.5, 0.5), 3);
        EXPECT_EQ(outlineAt16(), c.outlineShows);
    }

    // A higher z is drawn later whatever the list order; a maximised item covers everything, its outline on the
    // pixmap's edge.
    manager().userLayout(shown)->clearItems();
    add(shown, QRectF(0.25, 0.25, 0.5, 0.5), 5);
    add(shown, QRectF(0, 0, 1, 1), 3);
    EXPECT_TRUE(outlineAt16());
    add(shown, QRectF(0.9, 0.9, 0.05, 0.05), 9, true);
    EXPECT_FALSE(outlineAt16());
    EXPECT_EQ(icon(shown).pixelColor(3, 60), QColor(Qt::white));
}

TEST_F(LayoutIconTest, ProviderAnswersIdsOfTheIconRole)
{
    add(shown, QRectF(0.25, 0.25, 0.5, 0.5));
    LayoutIconProvider provider(&manager());
    struct Case
    {
        const char* what;
        QString id;
        QSize requested;
        QSize expected;
        QColor centre;
    };
    const QList<Case> cases = {
        {"empty id: transparent, without the window manager", "", QSize(64, 64), QSize(32, 32), Qt::transparent},
        {"one part only", "1", QSize(64, 64), QSize(32, 32), Qt::transparent},
        {"layout at the requested size", "1/" + shown + "/123", QSize(64, 64), QSize(64, 64), Qt::white},
        {"no size requested", "1/" + shown + "/123", QSize(), QSize(32, 32), Qt::white},
        {"percent-encoded braces", "1/" + QString::fromLatin1(QUrl::toPercentEncoding(shown)) + "/9", QSize(64, 64),
         QSize(64, 64), Qt::white},
        {"other kind", "0/" + shown + "/123", QSize(64, 64), QSize(64, 64), Qt::black},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QSize reported;
        const QImage image = provider.requestPixmap(c.id, &reported, c.requested).toImage();
        EXPECT_EQ(image.size(), c.expected);
        EXPECT_EQ(reported, c.expected);
        EXPECT_EQ(image.pixelColor(c.expected.width() / 2, c.expected.height() / 2), c.centre);
    }
    LayoutIconProvider withoutManager(nullptr);
    QSize reported;
    EXPECT_EQ(withoutManager.requestPixmap("1/" + shown + "/1", &reported, QSize(64, 64)).size(), QSize(32, 32));
}

// Items that did not come from a file (or a file from before its geometry was bounded) may hold any number: the
// miniature draws each as the window bounded to the workspace would be drawn.
TEST_F(LayoutIconTest, GeometryOutsideTheWorkspaceIsDrawnBoundedToIt)
{
    constexpr double kHuge = 1e300;
    const double nan = std::nan("");
    struct Case
    {
        const char* what;
        QRectF given;
        QRectF bounded;
    };
    const Case cases[] = {
        {"huge size", QRectF(0.5, 0.25, kHuge, kHuge), QRectF(0.5, 0.25, 1, 1)},
        {"huge place", QRectF(kHuge, kHuge, 0.5, 0.5), QRectF(1, 1, 0.5, 0.5)},
        {"negative", QRectF(-kHuge, -0.5, -kHuge, 0.5), QRectF(0, 0, 0, 0.5)},
        {"not a number", QRectF(nan, 0.25, 0.5, nan), QRectF(0, 0.25, 0.5, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        manager().userLayout(other)->clearItems();
        add(other, c.bounded);
        const QImage expected = icon(other);
        manager().userLayout(other)->clearItems();
        add(other, c.given);
        EXPECT_EQ(icon(other), expected);
    }
}

// The menus learn of a new miniature through the model that lists the shown layout, with that model's own index;
// the other model announces nothing of it.
TEST_F(LayoutIconTest, ARefreshIsAnnouncedByTheModelOfTheShownLayout)
{
    const QString supplied = writeLayout("DefaultLayout0009.lof", {});
    readLayouts();
    LayoutModel* users = manager().layoutModel(1);
    LayoutModel* defaults = manager().layoutModel(0);
    struct Case
    {
        const char* what;
        bool userLayout;
    };
    for (const Case& c : {Case{"a supplied layout", false}, Case{"a user layout", true}}) {
        SCOPED_TRACE(c.what);
        if (c.userLayout)
            manager().setUserLayout(shown);
        else
            manager().setIXOLayout(supplied);
        LayoutModel* own = c.userLayout ? users : defaults;
        LayoutModel* otherModel = c.userLayout ? defaults : users;
        const QModelIndex expected = own->indexOfId(c.userLayout ? shown : supplied, 1);
        ASSERT_TRUE(expected.isValid());
        QSignalSpy ownChanges(own, &QAbstractItemModel::dataChanged);
        QSignalSpy otherChanges(otherModel, &QAbstractItemModel::dataChanged);
        manager().refreshLayoutIcons();
        ASSERT_GE(ownChanges.size(), 1);
        for (const QList<QVariant>& change : std::as_const(ownChanges)) {
            EXPECT_EQ(change.at(0).toModelIndex(), expected);
            EXPECT_EQ(change.at(1).toModelIndex(), expected);
        }
        EXPECT_EQ(otherChanges.size(), 0);
    }
}

TEST_F(LayoutIconTest, QmlImageShowsTheLayout)
{
    add(shown, QRectF(0.5, 0, 0.5, 1));
    harness().engine().addImageProvider(QStringLiteral("layouticons"), new LayoutIconProvider(&manager()));
    auto image = harness().createFromText(
        "import QtQuick\nImage { width: 64; height: 64; sourceSize.width: 64; sourceSize.height: 64; source: \"" +
            QStringLiteral("image://layouticons/1/%1/123").arg(shown).toUtf8() + "\" }\n",
        QUrl(QStringLiteral("qrc:/data/components/workspace/LayoutIcons.qml")));
    ASSERT_NE(image, nullptr);
    const QImage grabbed = harness().grab(64, 64);
    // Left half the black ground, right half the item.
    EXPECT_EQ(grabbed.pixelColor(16, 32), QColor(Qt::black));
    EXPECT_EQ(grabbed.pixelColor(48, 32), QColor(Qt::white));
    image.reset();
    harness().engine().removeImageProvider(QStringLiteral("layouticons"));
}

} // namespace
