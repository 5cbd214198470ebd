// The first-run setup through the main window's dispatcher: the dialog by origin, finishing with and without the
// rewrite of every layout, skipping, and the start wizard.
#include "MainWindowFixture.h"
#include "OutputModelTestSupport.h"

#include "app/MainWindow.h"
#include "engine/ConnectionManager.h"
#include "os/file/AppLocations.h"
#include "workspace/Layout.h"
#include "workspace/LayoutFile.h"
#include "workspace/LayoutItem.h"
#include "workspace/WindowManager.h"

#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QSettings>

namespace
{

using kestro::test::MainWindowTest;

// Id of the supplied "Two decks" layout, the one expected on screen after finishing from start-up.
const QString kStandardDefault = QStringLiteral("{00000000-0000-0000-0000-000000000001}");
const QString kUser = QStringLiteral("{6f1c7f7e-1b7e-4a57-9d3c-2f3a5c1e9b01}");
// No case here registers this device, so storing and routing it has to work from the name alone.
const QString kChosen = QStringLiteral("JACK: studio");

// A routing text that sends the source to the master of `device`.
QString toMaster(const QString& device)
{
    // The channels count from 0: left 0 and right 1 are what the dialog calls channels 1-2.
    return QStringLiteral("{\"external\":[{\"index\":0,\"name\":\"%1\",\"selections\":{\"Master\":{\"index\":0,"
                          "\"selected\":true,\"selectedleft\":0,\"selectedright\":1}}}]}")
        .arg(device);
}

// A routing text of a deck that plays into a mixer.
const QString kIntoTheMixer = QStringLiteral(
    "{\"external\":[],\"internal\":[{\"index\":0,\"name\":\"Mixer\",\"selections\":{\"Master\":{\"index\":0,"
    "\"selected\":true}}}]}");

// Cases drive the window by sending it actions by name instead of clicking in the dialog, then
// call settle() before they look at the result.
class InitialSetupDialogTest : public MainWindowTest
{
  protected:
    // Writes a layout file with one item per routing text (gear type 0, so no gear is made for it).
    QString writeLayoutWithItems(const QString& id, const QString& name, bool user, const QStringList& routings)
    {
        const QString folder = os::file::dataLocation() + QStringLiteral("/layouts/");
        QDir().mkpath(folder);
        Layout layout;
        layout.setId(QUuid::fromString(id));
        layout.setName(name);
        for (const QString& routing : routings) {
            auto* item = new LayoutItem();
            item->setOutput(routing);
            item->setWidth(0.5);
            item->setHeight(0.5);
            layout.addItem(item);
        }
        // Numbers the file by how many are already in the folder, whatever their kind: the first
        // becomes DefaultLayout0001.lof, and a user layout written next becomes
        // UserLayout0002.lof.
        const int number = static_cast<int>(QDir(folder).entryList(QDir::Files).size()) + 1;
        const QString path = folder + (user ? QStringLiteral("UserLayout%1.lof") : QStringLiteral("DefaultLayout%1.lof"))
                                          .arg(number, 4, 10, QLatin1Char('0'));
        QFile file(path);
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed when the function returns, so callers find the complete bytes at the
        // returned path.
        file.write(layoutToBytes(layout));
        return path;
    }

    // An unreadable file gives an empty array, so a check for contained text fails instead of
    // passing by accident.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Still returns the dialog after it was closed; cases therefore test isVisible() to see
    // whether it is gone from the screen.
    [[nodiscard]] QQuickItem* dialog() const { return manager().modalDialog(); }

    // Sends the map of a finished setup. `overwrite` decides whether the layout files are
    // rewritten, and `origin` whether a layout is restored afterwards.
    void finish(bool overwrite, const char* origin)
    {
        QVariantMap choice;
        choice.insert(QStringLiteral("audioDevice"), kChosen);
        choice.insert(QStringLiteral("controlDevice"), QStringLiteral("Pad"));
        choice.insert(QStringLiteral("overwriteLayoutSettings"), overwrite);
        choice.insert(QStringLiteral("dialogInitiatedFrom"), QString::fromLatin1(origin));
        window->handleAction(QStringLiteral("ACTION_INITIAL_SETUP_FINISHED"), choice);
    }
};

TEST_F(InitialSetupDialogTest, TheDialogsButtonsAndOriginFollowWhereItWasOpened)
{
    // Stored before the window exists; the dialog has to offer these two devices as its selection
    // in each of the cases below.
    QSettings().setValue(QStringLiteral("initial_setup/selected_audio_device"), QStringLiteral("ALSA: stored"));
    QSettings().setValue(QStringLiteral("initial_setup/selected_control_device"), QStringLiteral("Stored Pad"));
    createWindow();
    struct Case
    {
        const char* value;
        const char* origin;
        const char* confirm;
        int confirmWidth;
        const char* cancel;
    };
    // An empty value counts as the menu, while an unknown origin is passed on as it is and leaves
    // both buttons without text and the confirm button with width 0.
    const Case cases[] = {
        {"INITIATED_FROM_MENU", "INITIATED_FROM_MENU", "Write settings", 120, "Cancel"},
        {"INITIATED_FROM_STARTUP", "INITIATED_FROM_STARTUP", "Finish", 67, "Skip"},
        {"", "INITIATED_FROM_MENU", "Write settings", 120, "Cancel"},
        {"ELSEWHERE", "ELSEWHERE", "", 0, ""},
    };
    // The dialog is not closed between the rounds, so opening it again has to replace the texts
    // and widths of the previous origin.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        window->handleAction(QStringLiteral("ACTION_INITIAL_SETUP"), QString::fromLatin1(c.value));
        settle();
        QQuickItem* shown = dialog();
        ASSERT_NE(shown, nullptr);
        // property() looks names up as strings and gives an invalid value for an unknown one, so
        // the spellings here have to match the dialog's own exactly.
        EXPECT_EQ(shown->property("dialogInitiatedFrom").toString(), QLatin1String(c.origin));
        EXPECT_EQ(shown->property("confirmButtonText").toString(), QLatin1String(c.confirm));
        EXPECT_EQ(shown->property("confirmButtonWidth").toInt(), c.confirmWidth);
        EXPECT_EQ(shown->property("cancelButtonText").toString(), QLatin1String(c.cancel));
        EXPECT_EQ(shown->property("selectedAudioDeviceName").toString(), QStringLiteral("ALSA: stored"));
        EXPECT_EQ(shown->property("selectedContorlDeviceName").toString(), QStringLiteral("Stored Pad"));
        EXPECT_NE(shown->property("audioModel").value<QObject*>(), nullptr);
        EXPECT_NE(shown->property("midiModel").value<QObject*>(), nullptr);
    }
}

// The dialog says where the headphones go on the chosen output: on a stereo output they are not routed, and it says
// why; on four channels they are on 3-4.
TEST_F(InitialSetupDialogTest, TheDialogSaysWhereTheHeadphonesGoOnTheChosenOutput)
{
    kestro::test::SilentNode two;
    kestro::test::SilentNode four;
    ConnectionManager& connections = *ConnectionManager::instance();
    // Registered before the dialog opens; the 2 and the 4 are the channel counts that the summary
    // has to report.
    ASSERT_TRUE(connections.registerItem(&two, &two, true, false, "JACK: two", kOutputDevice | kTopLevelNode, 2, 0));
    ASSERT_TRUE(connections.registerItem(&four, &four, true, false, "JACK: four", kOutputDevice | kTopLevelNode, 4, 0));
    createWindow();
    window->handleAction(QStringLiteral("ACTION_INITIAL_SETUP"), QStringLiteral("INITIATED_FROM_MENU"));
    settle();
    QQuickItem* shown = dialog();
    ASSERT_NE(shown, nullptr);
    // Found by its object name, so renaming the item in the dialog breaks this lookup.
    auto* summary = shown->findChild<QQuickItem*>(QStringLiteral("routingSummary"));
    ASSERT_NE(summary, nullptr);
    struct Case
    {
        const char* device;
        const char* text;
    };
    // The third device was never registered, which gives the case of an unknown channel count,
    // worded differently from a count that is too small.
    const Case cases[] = {
        {"JACK: two", "Master on channels 1-2. Headphones: not routed — this output has 2 channels"},
        {"JACK: four", "Master on channels 1-2, headphones on channels 3-4"},
        {"JACK: unknown", "Master on channels 1-2. Headphones: not routed — this output's channels are not known"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // There is no settle() before the text is read, so the summary has to follow the chosen
        // device at once.
        shown->setProperty("selectedAudioDeviceName", QString::fromUtf8(c.device));
        EXPECT_EQ(summary->property("text").toString(), QString::fromUtf8(c.text));
    }
    // Dismisses the dialog while both nodes are still registered; the empty map names no origin.
    window->handleAction(QStringLiteral("ACTION_INITIAL_SETUP_SKIPPED"), QVariantMap());
    settle();
    // The nodes are local variables and the manager is shared by the whole process, so they have
    // to be taken out before they go out of scope.
    connections.unregisterItem(&two);
    connections.unregisterItem(&four);
}

TEST_F(InitialSetupDialogTest, FinishingWithoutTheRewriteStoresTheChoiceAndWritesNoLayout)
{
    const QString file = writeLayoutWithItems(kStandardDefault, QStringLiteral("Two decks"), false,
                                              {toMaster(QStringLiteral("ALSA: card"))});
    // Two old defaults, because the new choice replaces the whole list: entry 0 gets the chosen
    // device and entry 1 has to disappear, not linger as a second output.
    QSettings().setValue(QStringLiteral("appconfiguration/default_audio_0"), QStringLiteral("old 0"));
    QSettings().setValue(QStringLiteral("appconfiguration/default_audio_1"), QStringLiteral("old 1"));
    // Taken before the window is made, so a write during its creation would be noticed as well.
    const QByteArray before = contents(file);
    createWindow();
    // Kept as a pointer: the check at the end wants the very same layout object, not just an equal
    // one.
    const Layout* shown = manager().currentLayout();
    window->handleAction(QStringLiteral("ACTION_INITIAL_SETUP"), QStringLiteral("INITIATED_FROM_MENU"));
    finish(false, "INITIATED_FROM_MENU");
    settle();

    EXPECT_EQ(contents(file), before);
    QSettings settings;
    EXPECT_EQ(settings.value(QStringLiteral("appconfiguration/default_audio_0")).toString(), kChosen);
    EXPECT_EQ(settings.value(QStringLiteral("appconfiguration/default_control_0")).toString(), QStringLiteral("Pad"));
    EXPECT_FALSE(settings.contains(QStringLiteral("appconfiguration/default_audio_1")));
    EXPECT_TRUE(settings.value(QStringLiteral("initial_setup/initial_setup_complete")).toBool());
    EXPECT_EQ(settings.value(QStringLiteral("initial_setup/selected_audio_device")).toString(), kChosen);
    // The dialog object is still there after finishing, only hidden.
    EXPECT_FALSE(dialog()->isVisible());
    EXPECT_EQ(manager().currentLayout(), shown) << "from the menu, no layout is restored";
}

TEST_F(InitialSetupDialogTest, FinishingWithTheRewriteRoutesEveryLayoutButKeepsRoutesIntoGears)
{
    // One routing to the master of another card and one empty text, to show that the rewrite
    // changes the first and leaves the second empty.
    const QString supplied = writeLayoutWithItems(kStandardDefault, QStringLiteral("Two decks"), false,
                                                  {toMaster(QStringLiteral("ALSA: card")), QString()});
    // A route into a gear and a text that is not valid JSON: the first has to survive unchanged,
    // the second has to be emptied.
    const QString mine = writeLayoutWithItems(kUser, QStringLiteral("Mine"), true, {kIntoTheMixer, QStringLiteral("{")});
    createWindow();
    window->handleAction(QStringLiteral("ACTION_INITIAL_SETUP"), QStringLiteral("INITIATED_FROM_STARTUP"));
    finish(true, "INITIATED_FROM_STARTUP");
    settle();

    QList<QStringList> routings;
    // Kind 0 holds the supplied layout and kind 1 the user's, so routings[0] and routings[1] below
    // follow this order.
    for (int kind : {0, 1}) {
        for (Layout* layout : manager().layouts(kind)) {
            QStringList texts;
            for (LayoutItem* item : layout->items())
                texts << item->output();
            routings << texts;
        }
    }
    // Sorted: the empty texts first.
    for (QStringList& texts : routings)
        texts.sort();
    // Exactly the two files written above. The sizes are asserted because the expectations index
    // into the lists.
    ASSERT_EQ(routings.size(), 2);
    ASSERT_EQ(routings[0].size(), 2);
    EXPECT_TRUE(routings[0][0].isEmpty()) << "an empty text does not parse: it stays empty (the default output)";
    // The old entry stays in the list with "selected" turned from true to false, and the new one
    // follows with index 1 on the same channel pair, 0 and 1.
    EXPECT_EQ(routings[0][1],
              QStringLiteral("{\"external\":[{\"index\":0,\"name\":\"ALSA: card\",\"selections\":{\"Master\":{\"index\":0,"
                             "\"selected\":false,\"selectedleft\":0,\"selectedright\":1}}},{\"index\":1,\"name\":\"%1\","
                             "\"selections\":{\"Master\":{\"index\":0,\"selected\":true,\"selectedleft\":0,"
                             "\"selectedright\":1}}}]}")
                  .arg(kChosen))
        << "the old device leaves the master, the chosen one is appended";
    ASSERT_EQ(routings[1].size(), 2);
    EXPECT_TRUE(routings[1][0].isEmpty()) << "an unreadable text becomes empty";
    EXPECT_EQ(routings[1][1], kIntoTheMixer) << "a deck routed into a gear keeps its text";
    // Both files were written, the supplied one too.
    EXPECT_TRUE(contents(supplied).contains(kChosen.toUtf8()));
    // Checked in the file as well as in memory, since the rewrite has to reach the disk for both
    // kinds of layout.
    EXPECT_TRUE(contents(mine).contains("Mixer"));
    // The broken text "{" must not be written back as it was.
    EXPECT_FALSE(contents(mine).contains("<componentoutput>{</componentoutput>"));
    // From start-up the last layout is shown afterwards.
    ASSERT_NE(manager().currentLayout(), nullptr);
    // Compared by name, as no layout object was remembered before the rewrite.
    EXPECT_EQ(manager().currentLayout()->name(), QStringLiteral("Two decks"));
}

TEST_F(InitialSetupDialogTest, SkippingCompletesTheSetupOnlyFromStartup)
{
    // A layout without items is enough here: it only has to exist so that there is something to
    // restore.
    writeLayoutWithItems(kStandardDefault, QStringLiteral("Two decks"), false, {});
    struct Case
    {
        const char* origin;
        bool completes;
    };
    for (const Case c : {Case{"INITIATED_FROM_MENU", false}, Case{"INITIATED_FROM_STARTUP", true}}) {
        SCOPED_TRACE(c.origin);
        // Removes the whole group, so a flag or device stored by the previous round cannot decide
        // this one.
        QSettings().remove(QStringLiteral("initial_setup"));
        createWindow();
        int switches = 0;
        // Connected once the window exists, so a layout switch made while it was being created is
        // not counted.
        QObject::connect(&manager(), &WindowManager::layoutSwitched, [&switches] { ++switches; });
        window->handleAction(QStringLiteral("ACTION_INITIAL_SETUP"), QString::fromLatin1(c.origin));
        QVariantMap value;
        value.insert(QStringLiteral("dialogInitiatedFrom"), QString::fromLatin1(c.origin));
        window->handleAction(QStringLiteral("ACTION_INITIAL_SETUP_SKIPPED"), value);
        settle();
        EXPECT_FALSE(dialog()->isVisible());
        // A missing key reads as false, so the menu case passes whether the flag is absent or
        // stored as false.
        EXPECT_EQ(QSettings().value(QStringLiteral("initial_setup/initial_setup_complete")).toBool(), c.completes);
        // Only asks whether any switch happened, not how many: none from the menu, at least one
        // from start-up.
        EXPECT_EQ(switches > 0, c.completes) << "the last layout is restored from start-up";
        // Holds for both origins: skipping may complete the setup but never stores a device.
        EXPECT_FALSE(QSettings().contains(QStringLiteral("initial_setup/selected_audio_device")));
        // Ends this round's window so that the next createWindow() starts from a new one.
        window.reset();
    }
}

TEST_F(InitialSetupDialogTest, TheStartWizardDropsWhoeverWaitedForTheDialogToClose)
{
    createWindow();
    int heard = 0;
    // Connected before the wizard opens on purpose: listeners already present at that moment are
    // the ones it has to drop.
    QObject::connect(&manager(), &WindowManager::modalDialogClosed, [&heard] { ++heard; });
    window->showStartWizard();
    settle();
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->property("dialogInitiatedFrom").toString(), QStringLiteral("INITIATED_FROM_STARTUP"));
    // Closes the wizard through the manager, which would raise the counter to 1 if the earlier
    // connection were still in place.
    manager().closeModalDialog();
    EXPECT_EQ(heard, 0);
}

} // namespace
