// Selecting, restoring and editing layouts, and the window and layout operations that arrive while a switch runs.
#include "LayoutSwitchFixture.h"
#include "workspace/LayoutModel.h"

#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using kestro::test::LayoutSwitchTestBase;

const QString kStandard = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
const QString kDialogName = QStringLiteral("layoutSwitchNotificationDialog");

class LayoutSelectionTest : public LayoutSwitchTestBase
{
  protected:
    // Two user layouts and the standard supplied layout, read by a fresh window manager.
    void writeThreeLayouts()
    {
        deckAndMixer = writeLayout("UserLayout0001.lof", {{GEARTYPE_PLAYER, 0, QRectF(0, 0, 0.5, 0.5)},
                                                          {GEARTYPE_MIXER, 0, QRectF(0.5, 0, 0.5, 0.5)}});
        twoDecks = writeLayout("UserLayout0002.lof", {{GEARTYPE_PLAYER, 0, QRectF(0, 0, 0.5, 0.5)},
                                                      {GEARTYPE_PLAYER, 1, QRectF(0.5, 0, 0.5, 0.5)}});
        writeLayout("DefaultLayout0001.lof", {{GEARTYPE_BROWSER, 0, QRectF(0, 0, 1, 1)}}, "Standard");
        rewriteStandardId();
        readLayouts();
    }
    // Selection as the settings would restore it, for the next window manager.
    void storeSelection(int kind, const QString& id)
    {
        destroyWindowManager();
        QSettings settings;
        settings.setValue("windowmanager/selectedlayout_type", kind);
        settings.setValue("windowmanager/selectedlayout_id", id);
        readLayouts();
    }
    [[nodiscard]] QString selected(int kind) const { return windowManager->layoutModel(kind)->selectedId(); }
    [[nodiscard]] QList<GearType> shownTypes() const
    {
        QList<GearType> types;
        for (const GearWindow* window : windowManager->gearWindows())
            types.append(window->gearType());
        return types;
    }
    [[nodiscard]] QString layoutsFile(const QString& name) const
    {
        return os::file::dataLocation() + QStringLiteral("/layouts/") + name;
    }

    QString deckAndMixer;
    QString twoDecks;

  private:
    // The supplied file gets the standard id.
    void rewriteStandardId()
    {
        QFile file(layoutsFile("DefaultLayout0001.lof"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray text = file.readAll();
        file.close();
        const qsizetype start = text.indexOf("<layoutid>") + 10;
        text.replace(start, text.indexOf("</layoutid>") - start, kStandard.toUtf8());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
};

TEST_F(LayoutSelectionTest, SelectingFollowsIdsKindsAndTheLock)
{
    writeThreeLayouts();
    QSignalSpy switched(&manager(), &WindowManager::layoutSwitched);

    manager().setUserLayout(deckAndMixer);
    EXPECT_EQ(switched.count(), 1);
    EXPECT_EQ(manager().currentLayoutKind(), 1);
    EXPECT_EQ(manager().currentLayoutId(), deckAndMixer);
    EXPECT_EQ(selected(1), deckAndMixer);
    EXPECT_EQ(selected(0), QString());
    for (const GearWindow* window : manager().gearWindows())
        EXPECT_TRUE(window->isMovable());

    // The shown id again only saves.
    manager().currentLayout()->setDirty(true);
    manager().setUserLayout(deckAndMixer);
    EXPECT_EQ(switched.count(), 1);
    EXPECT_FALSE(manager().currentLayout()->isDirty());

    // An unknown user id, and an empty supplied id, select the standard supplied layout; nothing moves there.
    struct Case
    {
        const char* what;
        std::function<void()> select;
    };
    for (const Case& c : {Case{"unknown user id", [&] { manager().setUserLayout("{no such layout}"); }},
                          Case{"empty supplied id", [&] { manager().setIXOLayout(""); }}}) {
        SCOPED_TRACE(c.what);
        manager().setUserLayout(twoDecks);
        c.select();
        EXPECT_EQ(manager().currentLayoutKind(), 0);
        EXPECT_EQ(manager().currentLayoutId(), kStandard);
        EXPECT_EQ(selected(0), kStandard);
        EXPECT_EQ(selected(1), QString());
        EXPECT_EQ(shownTypes(), QList<GearType>({GEARTYPE_BROWSER}));
        EXPECT_FALSE(manager().gearWindows().first()->isMovable());
    }

    // An unknown supplied id changes nothing.
    const int before = static_cast<int>(switched.count());
    manager().setIXOLayout("{no such layout}");
    EXPECT_EQ(switched.count(), before);
    EXPECT_EQ(manager().currentLayoutId(), kStandard);

    // With the lock on, a user layout's windows stay where they are.
    manager().setLayoutLocked(true);
    manager().setUserLayout(twoDecks);
    for (const GearWindow* window : manager().gearWindows())
        EXPECT_FALSE(window->isMovable());
}

TEST_F(LayoutSelectionTest, RestoringShowsTheStoredLayoutOrFallsBack)
{
    writeThreeLayouts();
    struct Case
    {
        const char* what;
        int kind;
        QString id;
        QList<GearType> shown;
    };
    const QList<Case> cases = {
        {"stored user layout", 1, deckAndMixer, {GEARTYPE_PLAYER, GEARTYPE_MIXER}},
        {"stored supplied layout", 0, kStandard, {GEARTYPE_BROWSER}},
        {"missing user layout", 1, "{00000000-0000-0000-0000-00000000abcd}", {GEARTYPE_BROWSER}},
        {"missing supplied layout", 0, "{00000000-0000-0000-0000-00000000abcd}", {GEARTYPE_BROWSER}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        storeSelection(c.kind, c.id);
        QSignalSpy switched(&manager(), &WindowManager::layoutSwitched);
        manager().restoreLastLayout(QSize());
        EXPECT_EQ(switched.count(), 1);
        EXPECT_EQ(shownTypes(), c.shown);
    }

    // Without the standard supplied layout too, the workspace stays empty and says so once.
    destroyWindowManager(); // which writes the shown supplied layout once more
    QFile::remove(layoutsFile("DefaultLayout0001.lof"));
    storeSelection(0, "{00000000-0000-0000-0000-00000000abcd}");
    manager().restoreLastLayout(QSize(1000, 730));
    EXPECT_TRUE(manager().gearWindows().isEmpty());
    const QStringList messages = harness().takeMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains("No layout to show")) << messages.first().toStdString();
}

// The stored layout's file is damaged (random bytes): it is set aside under another name, never deleted, and the
// workspace is not left empty: a supplied layout is written again from its delivered copy and shown, or, without a
// copy, another layout that reads is. What was found is handed on once, to be told to the user.
TEST_F(LayoutSelectionTest, ADamagedStoredLayoutIsSetAsideAndAnotherOneIsShown)
{
    writeThreeLayouts();
    const QString other = writeLayout(
        "DefaultLayout0002.lof",
        {{GEARTYPE_PLAYER, 0, QRectF(0, 0, 0.5, 1)}, {GEARTYPE_PLAYER, 1, QRectF(0.5, 0, 0.5, 1)}}, "Other");
    QTemporaryDir delivered;
    ASSERT_TRUE(delivered.isValid());
    for (const char* name : {"DefaultLayout0001.lof", "UserLayout0002.lof"})
        ASSERT_TRUE(QFile::copy(layoutsFile(name), delivered.filePath(name)));
    QByteArray garbage(2048, '\0');
    uint32_t state = 99;
    for (char& byte : garbage) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }

    struct Case
    {
        const char* what;
        const char* damaged;
        int kind;
        QString stored;
        bool deliveredCopy;
        QString shownId;
        QList<GearType> shown;
        bool restored;
    };
    const QList<Case> cases = {
        {"a supplied layout with its delivered copy: restored",
         "DefaultLayout0001.lof",
         0,
         kStandard,
         true,
         kStandard,
         {GEARTYPE_BROWSER},
         true},
        {"a supplied layout without a copy: another supplied layout",
         "DefaultLayout0001.lof",
         0,
         kStandard,
         false,
         other,
         {GEARTYPE_PLAYER, GEARTYPE_PLAYER},
         false},
        {"a user layout: the standard layout, user files have no copy",
         "UserLayout0002.lof",
         1,
         twoDecks,
         true,
         kStandard,
         {GEARTYPE_BROWSER},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        destroyWindowManager(); // which writes the layout it showed
        for (const char* name : {"DefaultLayout0001.lof", "UserLayout0002.lof"}) {
            QFile::remove(layoutsFile(name));
            QFile::remove(layoutsFile(name) + ".damaged");
            ASSERT_TRUE(QFile::copy(delivered.filePath(name), layoutsFile(name)));
        }
        {
            QFile file(layoutsFile(c.damaged));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(garbage);
        }
        storeSelection(c.kind, c.stored);
        if (c.deliveredCopy)
            manager().setSuppliedLayoutsFolder(delivered.path());
        manager().restoreLastLayout(QSize(1000, 730));

        EXPECT_EQ(manager().currentLayoutId().toStdString(), c.shownId.toStdString());
        EXPECT_EQ(shownTypes(), c.shown);
        const QString keptAs = QString::fromLatin1(c.damaged) + ".damaged";
        QFile kept(layoutsFile(keptAs));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the damaged file is kept";
        EXPECT_EQ(kept.readAll(), garbage);
        QFile restored(layoutsFile(c.damaged));
        EXPECT_EQ(restored.exists(), c.restored);
        const QList<WindowManager::LayoutRepair> repairs = manager().takeLayoutRepairs();
        ASSERT_EQ(repairs.size(), 1);
        EXPECT_EQ(repairs.front().fileName, c.damaged);
        EXPECT_EQ(repairs.front().keptAs, keptAs);
        EXPECT_EQ(repairs.front().restored, c.restored);
        EXPECT_TRUE(manager().takeLayoutRepairs().isEmpty()) << "told once";
    }
}

TEST_F(LayoutSelectionTest, FirstStartMakesAndSelectsAnUntitledLayout)
{
    readLayouts();
    ASSERT_EQ(manager().layoutModel(1)->rowCount(), 0);
    manager().restoreLastLayout(QSize(1000, 730));
    ASSERT_EQ(manager().layoutModel(1)->rowCount(), 1);
    const Layout* layout = manager().layouts(1).first();
    EXPECT_EQ(layout->name(), "Untitled");
    EXPECT_TRUE(QFileInfo::exists(layout->filePath()));
    EXPECT_EQ(manager().currentLayoutKind(), 1);
    EXPECT_EQ(manager().currentLayoutId(), layout->id().toString());
    EXPECT_EQ(selected(1), layout->id().toString());
}

TEST_F(LayoutSelectionTest, ConfirmedSwitchRunsBehindTheNotificationDialog)
{
    writeThreeLayouts();
    manager().setUserLayout(deckAndMixer);
    manager().setPendingLayoutSwitch(1, twoDecks);
    bool dialogDuringSwitch = false;
    QObject::connect(&manager(), &WindowManager::layoutAboutToChange, &manager(), [&] {
        const QQuickItem* dialog = manager().modalDialog();
        dialogDuringSwitch = dialog != nullptr && dialog->isVisible() && dialog->objectName() == kDialogName;
    });
    QSignalSpy closed(&manager(), &WindowManager::modalDialogClosed);

    manager().confirmPendingLayoutSwitch();
    EXPECT_TRUE(dialogDuringSwitch);
    EXPECT_EQ(manager().currentLayoutId(), twoDecks);
    ASSERT_NE(manager().modalDialog(), nullptr);
    EXPECT_FALSE(manager().modalDialog()->isVisible());
    EXPECT_EQ(closed.count(), 1);

    // A supplied layout pending.
    manager().setPendingLayoutSwitch(0, kStandard);
    manager().confirmPendingLayoutSwitch();
    EXPECT_EQ(manager().currentLayoutKind(), 0);
    EXPECT_EQ(shownTypes(), QList<GearType>({GEARTYPE_BROWSER}));
}

TEST_F(LayoutSelectionTest, CreateCopyRenameAndRemove)
{
    writeThreeLayouts();
    manager().setUserLayout(deckAndMixer);
    Layout* shown = manager().currentLayout();
    ASSERT_NE(shown, nullptr);

    // A new layout: written, the shown one marked changed, nothing selected.
    Layout* created = manager().createLayout();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->name(), "Untitled");
    EXPECT_TRUE(QFileInfo::exists(created->filePath()));
    EXPECT_TRUE(shown->isDirty());
    EXPECT_EQ(manager().currentLayoutId(), deckAndMixer);
    EXPECT_TRUE(manager().gearWindows().size() == 2);

    // A copy: no window rebuilt or moved; the dirty copy is shown, its items describe the windows.
    QList<GearWindow*> windows = manager().gearWindows();
    QList<QRect> rects;
    for (const GearWindow* window : windows)
        rects.append(windowRect(window));
    journal.clear();
    QSignalSpy switched(&manager(), &WindowManager::layoutSwitched);
    Layout* copy = manager().copyCurrentLayout();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(switched.count(), 1);
    EXPECT_EQ(manager().currentLayout(), copy);
    EXPECT_TRUE(copy->isDirty());
    EXPECT_EQ(selected(1), copy->id().toString());
    EXPECT_EQ(manager().gearWindows(), windows);
    EXPECT_FALSE(journal.contains("applied"));
    ASSERT_EQ(copy->items().size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(windowRect(windows.at(i)), rects.at(i));
        EXPECT_EQ(copy->items().at(i)->window(), windows.at(i));
        EXPECT_EQ(windows.at(i)->layoutItem(), copy->items().at(i));
        EXPECT_DOUBLE_EQ(copy->items().at(i)->width(), 0.5);
    }
    for (const LayoutItem* item : shown->items())
        EXPECT_EQ(item->window(), nullptr);

    manager().renameLayout(copy->id().toString(), "Friday");
    EXPECT_EQ(copy->name(), "Friday");

    // Removing another layout only deletes it.
    const QString createdFile = created->filePath();
    manager().removeLayout(created->id().toString());
    EXPECT_FALSE(QFileInfo::exists(createdFile));
    EXPECT_EQ(manager().currentLayout(), copy);
    EXPECT_EQ(manager().gearWindows(), windows);

    // Removing the shown one takes its gears along and shows the standard supplied layout.
    QPointer<Gear> deck = gearOf(GEARTYPE_PLAYER, 0);
    const QString copyFile = copy->filePath();
    manager().removeLayout(copy->id().toString());
    EXPECT_TRUE(deck.isNull());
    EXPECT_FALSE(QFileInfo::exists(copyFile));
    EXPECT_EQ(manager().currentLayoutId(), kStandard);
    EXPECT_EQ(shownTypes(), QList<GearType>({GEARTYPE_BROWSER}));
    EXPECT_EQ(manager().layouts(1).size(), 2);
}

// While a switch processes events, a window's queued action, a layout selection and a gear removal wait for it; the
// workspace, the gear model and the shown layout agree afterwards.
TEST_F(LayoutSelectionTest, OperationsArrivingDuringASwitchRunAfterIt)
{
    writeThreeLayouts();
    manager().setUserLayout(deckAndMixer);
    QPointer<Gear> deck = gearOf(GEARTYPE_PLAYER, 0);
    QPointer<Gear> mixer = gearOf(GEARTYPE_MIXER, 0);
    QQuickItem* deckContent = deck->window()->content();
    bool posted = false;
    QObject::connect(&manager(), &WindowManager::layoutAboutToChange, &manager(), [&] {
        if (std::exchange(posted, true))
            return;
        QMetaObject::invokeMethod(deckContent, "actionPerformed", Q_ARG(QString, "ACTION_REMOVEGEAR"),
                                  Q_ARG(QVariant, QVariant()));
        QMetaObject::invokeMethod(&manager(), "setUserLayout", Qt::QueuedConnection, Q_ARG(QString, deckAndMixer));
        QMetaObject::invokeMethod(&manager(), "removeGear", Qt::QueuedConnection, Q_ARG(Gear*, mixer.data()),
                                  Q_ARG(bool, true));
    });

    manager().setUserLayout(twoDecks);
    ASSERT_TRUE(posted);
    // Nothing of it has run inside the switch.
    EXPECT_EQ(manager().currentLayoutId(), twoDecks);
    EXPECT_FALSE(deck.isNull());
    EXPECT_TRUE(mixer.isNull());
    EXPECT_EQ(manager().gearWindows().size(), 2);

    // Then in arrival order: the deck asks to leave, the first layout comes back (with a new mixer), the old mixer's
    // removal finds it gone, and the deck leaves the shown layout.
    for (int round = 0; round < 200 && !(deck.isNull() && manager().gearWindows().size() == 1); ++round)
        settle(50);
    EXPECT_EQ(manager().currentLayoutId(), deckAndMixer);
    EXPECT_TRUE(deck.isNull());
    ASSERT_EQ(manager().gearWindows().size(), 1);
    EXPECT_EQ(manager().gearWindows().first()->gearType(), GEARTYPE_MIXER);
    QList<Gear*> windowGears;
    for (GearWindow* window : manager().gearWindows()) {
        EXPECT_TRUE(manager().windows().contains(window));
        EXPECT_TRUE(manager().currentLayout()->items().contains(window->layoutItem()));
        windowGears.append(window->gear());
    }
    EXPECT_EQ(windowGears, factory->model()->gears());
    EXPECT_EQ(manager().currentLayout()->items().size(), 1);
}

// A dialog's action sent while a switch processes events reaches the main window after the switch.
TEST_F(LayoutSelectionTest, DialogActionsWaitForTheSwitch)
{
    writeThreeLayouts();
    manager().setUserLayout(deckAndMixer);
    manager().showModalDialog(QStringLiteral("qrc:/test/SceneDialog.qml"));
    QPointer<QQuickItem> dialog = manager().modalDialog();
    ASSERT_FALSE(dialog.isNull());
    QObject::connect(&manager(), &WindowManager::layoutAboutToChange, &manager(),
                     [&] { QMetaObject::invokeMethod(dialog, "confirm"); });
    qsizetype actionsAtSwitchEnd = -1;
    QObject::connect(&manager(), &WindowManager::layoutSwitched, &manager(),
                     [&] { actionsAtSwitchEnd = recorder.actions.size(); });

    manager().setUserLayout(twoDecks);
    EXPECT_EQ(actionsAtSwitchEnd, 0);
    settle();
    ASSERT_EQ(recorder.actions.size(), 1);
    EXPECT_EQ(recorder.actions.first().id, "ACTION_TEST_CONFIRM");
}

} // namespace
