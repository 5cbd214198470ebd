// The dispatcher's application-menu rows on a real main window: the options window (made once, centred, raised on a
// second request, its buttons reaching the dispatcher), the about dialog, the library's progress dialogs, the library
// folder dialog and the local documents.
#include "MainWindowFixture.h"

#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "os/file/AppLocations.h"
#include "support/DebugCapture.h"
#include "support/QmlHarness.h"
#include "workspace/KavelWindow.h"
#include "workspace/UtilityWindow.h"
#include "workspace/WindowManager.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickItem>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

namespace kestro::test
{

namespace
{

const QString kOptions = QStringLiteral("ACTION_APPLICATION_OPTIONS");

// Opens a real main window for each test. The helpers read the scene through the window manager,
// so the cases check what is shown and not just what was asked for.
class ApplicationMenuTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // A skip in the base class ends only the base SetUp, so it has to be tested again before a
        // window is made.
        if (IsSkipped())
            return;
        createWindow();
    }

    // The utility windows on the scene with that window id.
    [[nodiscard]] QList<UtilityWindow*> utilityWindows(const QString& id) const
    {
        QList<UtilityWindow*> found;
        for (KavelWindow* window : manager().utilityWindows()) {
            auto* utility = dynamic_cast<UtilityWindow*>(window);
            // Hidden windows do not count, so a closed window that still exists is treated as
            // gone.
            if (utility != nullptr && utility->windowId() == id && utility->isVisible())
                found.append(utility);
        }
        return found;
    }
    [[nodiscard]] QString homePath() const { return QString::fromStdString(home.path()); }
    // Gives the visible modal dialog's object name. A hidden dialog that the manager still holds
    // reads as none, so an empty string means that no named dialog is shown.
    [[nodiscard]] QString dialogName() const
    {
        return manager().modalDialog() != nullptr && manager().modalDialog()->isVisible()
                   ? manager().modalDialog()->objectName()
                   : QString();
    }
};

TEST_F(ApplicationMenuTest, OptionsWindowOpensOnceCentredAndComesForwardWhenAskedAgain)
{
    openAppMenu();
    window->handleAction(kOptions, QVariant());
    settle();
    EXPECT_TRUE(manager().openMenus().isEmpty()) << "the menus close";
    // The action string is also the window's id, so the window is looked up by it.
    QList<UtilityWindow*> options = utilityWindows(kOptions);
    ASSERT_EQ(options.size(), 1);
    UtilityWindow* shown = options.first();
    EXPECT_EQ(shown->ownerWindow(), nullptr);
    EXPECT_EQ(shown->color(), QColor(QStringLiteral("#555555")));
    ASSERT_GT(shown->contentWidth(), 100);
    ASSERT_GT(shown->contentHeight(), 100);
    // Half the window less half the content: widths of 1000 and 400 give a left side at 300.
    EXPECT_EQ(shown->position(), QPointF(window->width() / 2 - shown->contentWidth() / 2,
                                         window->height() / 2 - shown->contentHeight() / 2));

    // Another window goes on top; asking again makes no second options window and brings this one forward.
    UtilityWindow* other = manager().createUtilityWindow(QUrl(QStringLiteral("qrc:/test/ProgressDialog.qml")), 0, 0,
                                                         QStringLiteral("OTHER"));
    ASSERT_NE(other, nullptr);
    manager().addUtilityWindow(other);
    ASSERT_GT(other->zValue(), shown->zValue());
    window->handleAction(kOptions, QVariant());
    settle();
    // Comparing with the same pointer shows that the first window is reused, not replaced by a new
    // one.
    ASSERT_EQ(utilityWindows(kOptions), QList<UtilityWindow*>{shown});
    EXPECT_GT(shown->zValue(), other->zValue());
}

TEST_F(ApplicationMenuTest, OptionsWindowButtonsReachTheDispatcherAndCloseTheWindow)
{
    QStringList asked;
    // Takes the place of the folder dialog, which would wait for a user. The empty answer means
    // cancelled, so the test can go on without a folder.
    window->setFolderChooser([&](QWidget*, const QString& caption, const QString&, QFileDialog::Options) {
        asked.append(caption);
        return QString();
    });
    window->handleAction(kOptions, QVariant());
    settle();
    ASSERT_EQ(utilityWindows(kOptions).size(), 1);
    QQuickItem* content = utilityWindows(kOptions).first()->content();
    ASSERT_NE(content, nullptr);

    click(findItem(content, QStringLiteral("chooseLibraryLocation")));
    EXPECT_TRUE(waitUntil([&] { return asked.size() == 1; })) << "the folder dialog is asked for";

    click(findItem(content, QStringLiteral("runSetup")));
    ASSERT_TRUE(waitUntil([&] { return manager().modalDialog() != nullptr; }));
    EXPECT_EQ(manager().modalDialog()->property("dialogInitiatedFrom").toString(),
              QStringLiteral("INITIATED_FROM_MENU"));
    // The modal dialog has to go before the close button of the window behind it is clicked.
    manager().closeModalDialog();
    settle();

    click(findItem(content, QStringLiteral("closeButton")));
    EXPECT_TRUE(waitUntil([&] { return utilityWindows(kOptions).isEmpty(); }));
}

TEST_F(ApplicationMenuTest, AboutShowsTheAboutDialogAndItsLinksAskForTheDocuments)
{
    openAppMenu();
    window->handleAction(QStringLiteral("ACTION_ABOUT"), QVariant());
    settle();
    EXPECT_TRUE(manager().openMenus().isEmpty());
    ASSERT_EQ(dialogName(), QStringLiteral("aboutDialog"));

    click(findItem(manager().modalDialog(), QStringLiteral("licenceLink")));
    click(findItem(manager().modalDialog(), QStringLiteral("eulaLink")));
    // openedFiles takes the addresses in the order of the clicks, so the list comparison checks
    // the order as well as the content.
    EXPECT_TRUE(waitUntil([&] { return openedFiles.urls.size() == 2; }));
    EXPECT_EQ(openedFiles.urls, (QList<QUrl>{MainWindow::documentUrl(QStringLiteral("licenseinformation.html")),
                                             MainWindow::documentUrl(QStringLiteral("eula.html"))}));

    click(findItem(manager().modalDialog(), QStringLiteral("cancelButton")));
    EXPECT_TRUE(waitUntil([&] { return dialogName().isEmpty(); }));
}

TEST_F(ApplicationMenuTest, DocumentsOpenAtTheirLocalAddressAndAreLogged)
{
    const struct
    {
        const char* action;
        const char* file;
    } cases[] = {
        {"ACTION_USERMANUAL", "manual.html"},
        {"ACTION_LICENCE_INFORMATION", "licenseinformation.html"},
        {"ACTION_EULA", "eula.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        openedFiles.urls.clear();
        // The capture has to be in place before the action, which writes its log line while it
        // runs.
        DebugCapture capture;
        window->handleAction(QLatin1String(c.action), QVariant());
        // The file name is joined without a separator, so resourceFolder() has to end with a
        // slash.
        const QUrl expected = QUrl::fromLocalFile(os::file::resourceFolder() + QLatin1String(c.file));
        EXPECT_EQ(openedFiles.urls, QList<QUrl>{expected});
        EXPECT_TRUE(expected.toString().startsWith(QStringLiteral("file:///")));
        // The path's own leading slash makes the third one; a fourth would mean that the path
        // began with two.
        EXPECT_FALSE(expected.toString().startsWith(QStringLiteral("file:////")));
        EXPECT_TRUE(DebugCapture::lines().contains(QStringLiteral("opening ") + expected.toString()))
            << DebugCapture::lines().join(QLatin1Char('\n')).toStdString();
    }
}

// The documents are placed in the build tree's resource folder, beside the program.
TEST_F(ApplicationMenuTest, DocumentsLieInTheBuildTreesResourceFolder)
{
    // Worked out from the path in KESTRO_PROGRAM, not from where the running test lies.
    const QString folder = os::file::resourceFolderFor(QStringLiteral(KESTRO_PROGRAM));
    for (const char* file : {"manual.html", "licenseinformation.html", "eula.html"}) {
        const QFileInfo info(folder + QLatin1String(file));
        EXPECT_TRUE(info.isFile()) << info.filePath().toStdString();
        // More than 500 bytes are asked for, so an empty or stub file fails as well.
        EXPECT_GT(info.size(), 500) << file;
    }
}

// Adds a library of three tracks over a database in the test's home folder. The fixture owns the
// library and the window gets a plain pointer to it, which must be taken back before the library
// is destroyed.
class LibraryRowsTest : public ApplicationMenuTest
{
  protected:
    void SetUp() override
    {
        ApplicationMenuTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(openLibraryDatabaseIn(homePath() + QStringLiteral("/db")));
        // A query without a connection argument uses Qt's default one, so the database has to be
        // open by now.
        QSqlQuery insert;
        insert.prepare(
            QStringLiteral("INSERT INTO library_tracks (url, persistent_id, creation_time) VALUES (?, ?, 0)"));
        for (int i = 0; i < 3; ++i) {
            // The rows name files t0.wav to t2.wav, which the fixture does not create; their ids
            // are built from eight equal bytes, aaaaaaaa to cccccccc, and so differ.
            insert.addBindValue(homePath() + QStringLiteral("/music/t%1.wav").arg(i));
            insert.addBindValue(persistentIdValue(QByteArray(8, static_cast<char>('a' + i))));
            ASSERT_TRUE(insert.exec());
        }
        // The rows go in before the library is set up, so that they are there from its first look
        // at the database.
        library = std::make_unique<Library>();
        library->init();
        window->setLibrary(library.get());
    }
    void TearDown() override
    {
        // window can be null after a skipped SetUp. The order undoes SetUp: the window lets go of
        // the library, the library is destroyed, and then the database it works on is closed.
        if (window != nullptr)
            window->setLibrary(nullptr);
        library.reset();
        closeLibraryDatabase();
        ApplicationMenuTest::TearDown();
    }
    std::unique_ptr<Library> library;
};

TEST_F(LibraryRowsTest, ProgressDialogsStartFromTheQueueAndZeroAndTheSlotsCountOnThem)
{
    library->populateAnalysisQueue();
    // The dialog's starting total comes from the queue, so all three tracks have to be in it
    // before the dialog is opened.
    ASSERT_TRUE(waitUntil([&] { return library->analysisQueue().size() == 3; }));
    openAppMenu();
    window->handleAction(QStringLiteral("ACTION_SHOW_LIBRARY_ANALYSIS_PROGRESS"), QVariant());
    settle();
    EXPECT_TRUE(manager().openMenus().isEmpty());
    ASSERT_EQ(dialogName(), QStringLiteral("libraryAnalysisProgress"));
    QQuickItem* dialog = manager().modalDialog();
    EXPECT_EQ(dialog->property("totalTracks"), QVariant(3));
    // Progress is fed by calling the slot directly. A call counts one track even with a null
    // argument, so two calls out of three tracks read 2 of 3.
    window->updateAnalyzerProgress(nullptr);
    window->updateAnalyzerProgress(nullptr);
    EXPECT_EQ(dialog->property("analyzedTracks"), QVariant(2));
    settle();
    EXPECT_EQ(findItem(dialog, QStringLiteral("countText"))->property("text"), QVariant(QStringLiteral("2 of 3")));

    // The scan dialog takes the place of the analysis dialog, so dialog has to be fetched again
    // below; the old pointer is not used after this.
    window->handleAction(QStringLiteral("ACTION_SHOW_LIBRARY_SCAN_PROGRESS"), QVariant());
    settle();
    ASSERT_EQ(dialogName(), QStringLiteral("libraryScanProgress"));
    dialog = manager().modalDialog();
    EXPECT_EQ(dialog->property("scannedTracks"), QVariant(0));
    for (int i = 0; i < 5; ++i)
        window->updateScanProgress(QUrl());
    EXPECT_EQ(dialog->property("scannedTracks"), QVariant(5));

    // Hide closes the dialog; the library goes on.
    click(findItem(dialog, QStringLiteral("cancelButton")));
    EXPECT_TRUE(waitUntil([&] { return dialogName().isEmpty(); }));

    // Without a library the analysis dialog starts at 0.
    window->setLibrary(nullptr);
    // With no library there is no queue to take a total from, and the action must still open the
    // dialog.
    window->handleAction(QStringLiteral("ACTION_SHOW_LIBRARY_ANALYSIS_PROGRESS"), QVariant());
    settle();
    EXPECT_EQ(manager().modalDialog()->property("totalTracks"), QVariant(0));
}

// Goes through the folder dialog three times: cancelled, chosen with the scan put off, and chosen
// with the scan taken.
TEST_F(LibraryRowsTest, ChosenFolderBecomesTheLocationAndACancelledDialogChangesNothing)
{
    const QString before = homePath() + QStringLiteral("/before");
    ASSERT_TRUE(QDir().mkpath(before));
    library->setLocation(before);
    const QString chosen = homePath() + QStringLiteral("/records");
    ASSERT_TRUE(QDir().mkpath(chosen));

    struct Call
    {
        QWidget* parent = nullptr;
        QString caption;
        QString start;
        QFileDialog::Options options;
    };
    QList<Call> calls;
    QString answer;
    // The chooser holds calls and answer by reference, so changing answer later alters the next
    // reply without setting a new chooser.
    window->setFolderChooser(
        [&](QWidget* parent, const QString& caption, const QString& start, QFileDialog::Options options) {
            calls.append(Call{parent, caption, start, options});
            return answer;
        });

    openAppMenu();
    window->handleAction(QStringLiteral("ACTION_SELECT_LIBRARY_LOCATION"), QVariant());
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(manager().openMenus().isEmpty());
    EXPECT_EQ(calls[0].parent, window.get());
    EXPECT_EQ(calls[0].caption, QStringLiteral("Select library location"));
    // The dialog starts in the home folder, although a library location is already set.
    EXPECT_EQ(calls[0].start, QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    EXPECT_EQ(calls[0].options, QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    EXPECT_EQ(library->location(), QDir(before).absolutePath()) << "cancelled";
    EXPECT_EQ(manager().modalDialog(), nullptr) << "nothing to offer";

    answer = chosen;
    window->handleAction(QStringLiteral("ACTION_SELECT_LIBRARY_LOCATION"), QVariant());
    EXPECT_EQ(library->location(), QDir(chosen).absolutePath());
    // The scan is offered at once, naming the folder; Later only closes the offer.
    QQuickItem* offer = manager().modalDialog();
    ASSERT_NE(offer, nullptr);
    EXPECT_EQ(offer->objectName(), QStringLiteral("scanLibraryOffer"));
    EXPECT_TRUE(offer->isVisible());
    EXPECT_EQ(offer->property("infoText").toString(),
              QStringLiteral("Scan %1 now?").arg(QDir::toNativeSeparators(chosen)));
    QMetaObject::invokeMethod(offer, "cancel");
    EXPECT_FALSE(offer->isVisible());
    EXPECT_FALSE(library->isScanning());

    // Scan answers with the scan and its progress dialog.
    window->handleAction(QStringLiteral("ACTION_SELECT_LIBRARY_LOCATION"), QVariant());
    // The same folder is chosen again, and the offer comes again although the location does not
    // change.
    offer = manager().modalDialog();
    ASSERT_NE(offer, nullptr);
    // Watched from before the answer, so that a scan of the empty folder that ends at once is not
    // missed.
    QSignalSpy finished(library.get(), &Library::scanFinished);
    QMetaObject::invokeMethod(offer, "confirm");
    ASSERT_TRUE(waitUntil([this] {
        return manager().modalDialog() != nullptr &&
               manager().modalDialog()->objectName() == QStringLiteral("libraryScanProgress");
    }));
    // Waiting for the end keeps TearDown from destroying the library in the middle of a scan.
    EXPECT_TRUE(waitUntil([&] { return finished.size() == 1; }));
}

// "Scan library folder" on a first start, with no library folder set, leads to a scan: the user's music folder is
// offered and one more click scans it; another folder can be chosen from the offer; without a music folder the folder
// dialog opens at once and its choice is scanned.
TEST_F(LibraryRowsTest, AScanWithoutALibraryFolderOffersTheMusicFolderAndScansIt)
{
    // The desktop's music folder is the home folder's Music here, whatever the machine's environment says.
    const QByteArray savedMusicDir = qgetenv("XDG_MUSIC_DIR");
    // Kept apart from the value, since qgetenv gives an empty result both for an unset variable
    // and for one set to nothing.
    const bool musicDirSet = qEnvironmentVariableIsSet("XDG_MUSIC_DIR");
    qunsetenv("XDG_MUSIC_DIR");
    const QString music = homePath() + QStringLiteral("/Music");
    const QString other = homePath() + QStringLiteral("/records");
    ASSERT_TRUE(QDir().mkpath(other));
    QStringList chooserCalls;
    // Answers with the other folder each time, so a scan of the music folder cannot have come from
    // the dialog.
    window->setFolderChooser([&](QWidget*, const QString& caption, const QString&, QFileDialog::Options) {
        chooserCalls << caption;
        return other;
    });
    auto scanShown = [this] {
        return waitUntil([this] { return dialogName() == QStringLiteral("libraryScanProgress"); });
    };

    const struct
    {
        const char* what;
        bool musicExists;
        const char* answer; // the offer's button pressed: "confirm", "chooseFolderButton", or none (no offer)
        QString scanned;
    } cases[] = {
        {"the music folder offered and taken", true, "confirm", music},
        {"another folder chosen from the offer", true, "chooseFolderButton", other},
        {"no music folder: the folder dialog at once", false, "", other},
    };
    for (const auto& c : cases) {
        // The case before has left a location set, and this action is to be tested without a
        // library folder.
        library->setLocation(QString());
        // The earlier cases create the music folder, so the last one has to remove it and not just
        // leave it uncreated.
        if (c.musicExists)
            ASSERT_TRUE(QDir().mkpath(music));
        else
            ASSERT_TRUE(QDir(music).removeRecursively());
        chooserCalls.clear();
        QSignalSpy finished(library.get(), &Library::scanFinished);
        window->handleAction(QStringLiteral("ACTION_SCAN_LIBRARY"), true);
        settle();
        if (c.answer[0] != '\0') {
            ASSERT_EQ(dialogName(), QStringLiteral("scanLibraryOffer")) << c.what;
            QQuickItem* offer = manager().modalDialog();
            EXPECT_TRUE(offer->property("infoText").toString().contains(QDir::toNativeSeparators(music))) << c.what;
            EXPECT_TRUE(chooserCalls.isEmpty()) << c.what;
            EXPECT_TRUE(library->location().isEmpty()) << c.what << ": nothing is set before the answer";
            if (QString::fromLatin1(c.answer) == QLatin1String("confirm")) {
                QMetaObject::invokeMethod(offer, "confirm");
            } else {
                QQuickItem* button = findItem(offer, QString::fromLatin1(c.answer));
                ASSERT_NE(button, nullptr) << c.what;
                EXPECT_TRUE(button->isVisible()) << c.what;
                QMetaObject::invokeMethod(button, "clicked");
            }
        }
        ASSERT_TRUE(scanShown()) << c.what << ": " << dialogName().toStdString();
        EXPECT_EQ(library->location(), QDir(c.scanned).absolutePath()) << c.what;
        // Confirming takes the music folder without a folder dialog; the other two cases ask for a
        // folder exactly once.
        EXPECT_EQ(chooserCalls.size(), QString::fromLatin1(c.answer) == QLatin1String("confirm") ? 0 : 1) << c.what;
        // The next case clears the location, so this scan has to be over first.
        EXPECT_TRUE(waitUntil([&] { return finished.size() == 1; })) << c.what;
        manager().closeModalDialog();
    }
    // Put back only if it was set; otherwise unset is already the state it had before.
    if (musicDirSet)
        qputenv("XDG_MUSIC_DIR", savedMusicDir);
}

} // namespace
} // namespace kestro::test
