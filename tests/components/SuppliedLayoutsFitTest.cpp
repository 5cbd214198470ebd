// The supplied layouts on the screens a DJ plays on: at 1366 x 768 and 1920 x 1080 every window lies inside the
// workspace, no two overlap, each is at least as large as its content's smallest size, and every named control of a
// deck or the mixer shows inside its window.
#include "deck/timeline/TimelineQmlTypes.h"
#include "library/BrowserQmlTypes.h"
#include "library/LibraryQmlTypes.h"
#include "mappingeditor/MappingEditorQmlTypes.h"
#include "support/QmlHarness.h"
#include "workspace/GearIconProvider.h"
#include "workspace/GearType.h"
#include "workspace/Layout.h"
#include "workspace/LayoutFile.h"
#include "workspace/LayoutItem.h"
#include "workspace/WindowManager.h"
#include "workspace/WorkspaceQmlTypes.h"

#include <QDir>
#include <QQuickItem>
#include <QRect>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

using kestro::test::QmlHarness;

struct Screen
{
    int width;
    int height;
};
constexpr Screen kScreens[] = {{1366, 768}, {1920, 1080}};
// Height kept free above the windows: on the 1366 x 768 screen the workspace starts at y 30 and is
// 738 high.
constexpr int kTopStrip = 30;

// Maps a window's gear type to the component that fills it. Other types get an empty URL, so a
// supplied layout that gains another kind of window needs a case here.
QUrl componentOf(int gearType)
{
    switch (gearType) {
    case GEARTYPE_PLAYER:
        return QUrl(QStringLiteral("qrc:/data/components/player/Player.qml"));
    case GEARTYPE_MIXER:
        return QUrl(QStringLiteral("qrc:/data/components/mixer/Mixer.qml"));
    case GEARTYPE_BROWSER:
        return QUrl(QStringLiteral("qrc:/data/components/browser/Browser.qml"));
    case GEARTYPE_EFFECTS:
        return QUrl(QStringLiteral("qrc:/data/components/effects/EffectsWindow.qml"));
    default:
        return {};
    }
}

// Writes position, then size, for the failure texts: QRect(0, 30, 683, 400) gives "0,30 683x400".
std::string text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The visible named items below `root` whose rectangle leaves the root's.
void collectOutside(QQuickItem* root, QQuickItem* item, QStringList& outside)
{
    for (QQuickItem* child : item->childItems()) {
        // A hidden item is skipped together with everything below it, since its children cannot
        // show either.
        if (!child->isVisible())
            continue;
        // Items without a name or without an area are not judged themselves, but the walk still
        // goes on into their children.
        if (!child->objectName().isEmpty() && child->width() > 0 && child->height() > 0) {
            const QRectF rect = child->mapRectToItem(root, QRectF(0, 0, child->width(), child->height()));
            // Half a pixel is allowed for fractional positions: in a root 100 wide, a right edge
            // at 100.5 passes and one at 100.6 is collected.
            if (rect.left() < -0.5 || rect.top() < -0.5 || rect.right() > root->width() + 0.5 ||
                rect.bottom() > root->height() + 0.5)
                outside << child->objectName();
        }
        // The root is passed on unchanged, so deeper items are measured against the window's edges
        // and not against their direct parent.
        collectOutside(root, child, outside);
    }
}

class SuppliedLayoutsFitTest : public ::testing::Test
{
  protected:
    // The types the skin's windows hold, registered as the component sweep registers them.
    static void SetUpTestSuite()
    {
        // A static local is initialised once per process, so the types are not registered again
        // when the suite is set up a second time, as in a repeated run.
        static const bool registered = [] {
            sw::application::registerTimelineQmlTypes();
            registerLibraryQmlTypes();
            registerBrowserQmlTypes();
            workspace::registerQmlTypes();
            mappingeditor::registerQmlTypes();
            return true;
        }();
        static_cast<void>(registered);
    }

    // Parses the supplied layout files in name order and hands ownership of the layouts to the
    // caller.
    static std::vector<std::unique_ptr<Layout>> suppliedLayouts()
    {
        std::vector<std::unique_ptr<Layout>> layouts;
        const QDir folder(QStringLiteral(KESTRO_LAYOUTS_DIR));
        for (const QString& name : folder.entryList({QStringLiteral("DefaultLayout*.lof")}, QDir::Files, QDir::Name)) {
            LayoutParser parser;
            EXPECT_TRUE(parser.parse(folder.filePath(name))) << name.toStdString();
            // The vector takes over the parser's raw pointer. A file that yields no layout fails
            // the expectation above or lowers the count that the test checks.
            if (Layout* layout = parser.layout())
                layouts.emplace_back(layout);
        }
        return layouts;
    }
};

TEST_F(SuppliedLayoutsFitTest, EveryWindowFitsWithoutOverlapAndShowsItsControls)
{
    const std::vector<std::unique_ptr<Layout>> layouts = suppliedLayouts();
    // Guards against a wrong or empty folder, with which the loops below would check nothing and
    // still pass.
    ASSERT_GE(layouts.size(), 2u);
    QmlHarness harness;
    // The engine takes ownership of the provider. It is added before the first component is
    // created, so that gear icons can be resolved from the start.
    harness.engine().addImageProvider(QStringLiteral("geariconprovider"), new GearIconProvider());
    for (const std::unique_ptr<Layout>& layout : layouts) {
        const QList<LayoutItem*> items = layout->items();
        // Counted per layout because the mixer's smallest width grows with the number of decks.
        const int decks = static_cast<int>(layout->itemsOfType(GEARTYPE_PLAYER).size());
        for (const Screen& screen : kScreens) {
            SCOPED_TRACE(
                QStringLiteral("%1 at %2x%3").arg(layout->name()).arg(screen.width).arg(screen.height).toStdString());
            const QRect workspace(0, kTopStrip, screen.width, screen.height - kTopStrip);
            // The rectangles are all computed first, because the overlap check for one window
            // looks ahead to the later ones.
            std::vector<QRect> rects;
            for (const LayoutItem* item : items)
                rects.push_back(WindowManager::itemRect(*item, workspace.width(), workspace.height()));

            for (size_t i = 0; i < rects.size(); ++i) {
                const LayoutItem* item = items.at(static_cast<qsizetype>(i));
                const std::string what = QStringLiteral("item %1 (type %2) at %3")
                                             .arg(i)
                                             .arg(item->gearType())
                                             .arg(QString::fromStdString(text(rects[i])))
                                             .toStdString();
                EXPECT_TRUE(workspace.contains(rects[i])) << what << " leaves the workspace";
                // Starting at i + 1 compares each pair once: four windows take 3 + 2 + 1 = 6
                // comparisons. Windows that merely touch do not intersect, as QRect(0, 0, 10, 10)
                // ends at x 9 and its neighbour may start at 10.
                for (size_t j = i + 1; j < rects.size(); ++j)
                    EXPECT_FALSE(rects[i].intersects(rects[j])) << what << " overlaps " << text(rects[j]);

                // The window's content at that size: no smaller than it can be, every control inside.
                const std::unique_ptr<QObject> created = harness.create(
                    componentOf(item->gearType()), {{"width", rects[i].width()}, {"height", rects[i].height()}});
                // The cast gives null when nothing was created and also when the root is not a
                // visual item. The test ends there, since the reads below need an item; created
                // keeps ownership.
                auto* content = qobject_cast<QQuickItem*>(created.get());
                ASSERT_NE(content, nullptr) << what;
                // A property that the component does not declare reads as 0 and so sets no lower
                // limit.
                int minWidth = content->property("minWidth").toInt();
                // With a masterWidth of 100 and four decks the mixer needs 2 + 100 + 4 * 64 = 358
                // pixels, unless its own minWidth is larger.
                if (item->gearType() == GEARTYPE_MIXER) // one strip per deck of the layout
                    minWidth = std::max(minWidth, 2 + content->property("masterWidth").toInt() + decks * 64);
                EXPECT_GE(rects[i].width(), minWidth) << what;
                EXPECT_GE(rects[i].height(), content->property("minHeight").toInt()) << what;
                if (item->gearType() == GEARTYPE_PLAYER || item->gearType() == GEARTYPE_MIXER) {
                    // Positions that follow from bindings or layouts may still change just after
                    // creation, so the items are measured after a short wait.
                    harness.settle(10);
                    QStringList outside;
                    collectOutside(content, content, outside);
                    EXPECT_TRUE(outside.isEmpty()) << what << ": cut off: " << outside.join(", ").toStdString();
                }
            }
        }
    }
}

} // namespace
