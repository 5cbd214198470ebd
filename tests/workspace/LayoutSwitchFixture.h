#pragma once

// Layout files with items for the layout tests: written into the per-user layouts folder, read by the next window
// manager, which then sees a scene of 1000 x 730 (a workspace of 1000 x 700 below the top strip).

#include "GearWindowFixture.h"
#include "app/AppLocations.h"
#include "workspace/Layout.h"
#include "workspace/LayoutFile.h"

#include <QDir>
#include <QFile>

namespace kestro::test
{

struct ItemSpec
{
    GearType type;
    int typeIndex;
    QRectF fractions;
    bool maximized = false;
    QString output;
    QString color;
};

class LayoutSwitchTestBase : public GearWindowTestBase
{
  protected:
    void SetUp() override
    {
        GearWindowTestBase::SetUp();
        if (IsSkipped())
            return;
        view->resize(1000, 730);
        settle();
        // The data folder lives as long as the test program: no layout of an earlier test stays.
        destroyWindowManager();
        QDir(app::dataLocation() + QStringLiteral("/layouts")).removeRecursively();
        readLayouts();
    }

    // Writes a layout file whose items keep the given order (z 0, 1, 2...); returns the layout's id.
    QString writeLayout(const QString& fileName, const QList<ItemSpec>& specs, const QString& name = "Set")
    {
        Layout layout;
        layout.setName(name);
        int z = 0;
        for (const ItemSpec& spec : specs) {
            auto* item = new LayoutItem(); // the layout owns it
            item->setGearType(spec.type);
            item->setTypeIndex(spec.typeIndex);
            item->setX(spec.fractions.x());
            item->setY(spec.fractions.y());
            item->setWidth(spec.fractions.width());
            item->setHeight(spec.fractions.height());
            item->setMaximized(spec.maximized);
            item->setOutput(spec.output);
            item->setColor(spec.color.isEmpty() ? QColor() : QColor(spec.color));
            item->setZ(z++);
            layout.addItem(item);
        }
        const QString folder = app::dataLocation() + QStringLiteral("/layouts/");
        QDir().mkpath(folder);
        QFile file(folder + fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(layoutToBytes(layout));
        return layout.id().toString();
    }
    // A new window manager that reads the written files, with nothing shown yet.
    void readLayouts()
    {
        recreateWindowManager();
        prepareManager();
    }
    [[nodiscard]] QRect windowRect(const KavelWindow* window) const
    {
        return QRect(window->position().toPoint(), QSize(window->contentWidth(), window->contentHeight()));
    }
    [[nodiscard]] Gear* gearOf(GearType type, int typeIndex) const { return factory->findGear(typeIndex, type); }
    [[nodiscard]] QList<Gear*> modelGears() const { return factory->model()->gears(); }
};

} // namespace kestro::test
