#pragma once

// The workspace with a gear factory of test gears and a window cache of test gear windows, both writing into one
// journal, and helpers that bind a gear to a window as the window manager does.

#include "TestGear.h"
#include "TestGearWindow.h"
#include "support/WorkspaceFixture.h"
#include "workspace/GearFactory.h"
#include "workspace/GearModel.h"
#include "workspace/LayoutItem.h"

#include <QSettings>
#include <QUuid>

#include <memory>
#include <vector>

namespace kestro::test
{

class GearWindowTestBase : public WorkspaceTest
{
  protected:
    void SetUp() override
    {
        WorkspaceTest::SetUp();
        if (IsSkipped())
            return;
        factory = std::make_unique<GearFactory>(nullptr);
        addTestGearMakers(*factory, &journal);
        prepareManager();
    }
    void TearDown() override
    {
        // The window manager removes its gears through the factory: it goes first.
        destroyWindowManager();
        factory.reset();
        WorkspaceTest::TearDown();
    }
    void prepareManager()
    {
        manager().setGearFactory(factory.get());
        addTestWindowMakers(*manager().windowCache(), &journal);
    }
    // A new window manager showing a fresh user layout (a file of its own).
    void showUserLayout(bool locked = false)
    {
        const QString id = QUuid::createUuid().toString();
        writeLayoutFile("UserLayout0001.lof", id, locked);
        destroyWindowManager();
        QSettings settings;
        settings.setValue("windowmanager/selectedlayout_type", 1);
        settings.setValue("windowmanager/selectedlayout_id", id);
        recreateWindowManager();
        prepareManager();
    }
    LayoutItem* newItem(GearType type, double x, double y, double width, double height)
    {
        auto* item = items.emplace_back(std::make_unique<LayoutItem>()).get();
        item->setGearType(type);
        item->setX(x);
        item->setY(y);
        item->setWidth(width);
        item->setHeight(height);
        item->setColor(QColor()); // the window manager picks the type's colour
        return item;
    }
    // The shown layout took the item: from now on the layout deletes it.
    void handedToLayout(const LayoutItem* item)
    {
        for (auto& owned : items) {
            if (owned.get() == item)
                static_cast<void>(owned.release());
        }
    }
    // A gear of the type bound to a window made for `item`, as the window manager and the factory do it; not yet on
    // the scene.
    TestGear* bindGear(GearType type, LayoutItem* item, TestGearWindow** windowOut = nullptr)
    {
        auto* gear = static_cast<TestGear*>(factory->createGear(type));
        auto* window = static_cast<TestGearWindow*>(manager().createWindowForItem(item));
        gear->setWindow(window);
        window->setGear(gear);
        factory->publishGear(gear);
        if (windowOut != nullptr)
            *windowOut = window;
        return gear;
    }

    // A fresh user layout shown, and a deck added to it as the user adds one.
    TestGear* addDeckToUserLayout(TestGearWindow** window)
    {
        showUserLayout();
        LayoutItem* item = newItem(GEARTYPE_PLAYER, 0.1, 0.1, 0.3, 0.3);
        TestGear* gear = bindGear(GEARTYPE_PLAYER, item, window);
        manager().addGearWindow(*window, true);
        handedToLayout(item);
        return gear;
    }

    QStringList journal;
    std::unique_ptr<GearFactory> factory;
    // Items the tests make; a layout never deletes its items.
    std::vector<std::unique_ptr<LayoutItem>> items;
};

} // namespace kestro::test
