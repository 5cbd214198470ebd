#pragma once

// Layout files with items for the layout tests: written into the per-user layouts folder, read by the next window
// manager, which then sees a scene of 1000 x 730 (a workspace of 1000 x 700 below the top strip).

#include "GearWindowFixture.h"
#include "LayoutWriting.h"

#include <QDir>

namespace kestro::test
{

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
        QDir(os::file::dataLocation() + QStringLiteral("/layouts")).removeRecursively();
        readLayouts();
    }

    // Writes a layout file whose items keep the given order; returns the layout's id.
    QString writeLayout(const QString& fileName, const QList<PlannedItem>& items, const QString& name = "Set")
    {
        const QString id = writeLayoutWithItems(fileName, items, name);
        EXPECT_FALSE(id.isEmpty()) << fileName.toStdString();
        return id;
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
