// The library's thread guards: the library, its track model and the background adder stop the program when another
// thread calls the operations that belong to the thread they live on (the database connection is that thread's).

#include "LibraryFixture.h"

#include "library/BackgroundTrackAdder.h"
#include "library/Library.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "support/ThreadGuardDeath.h"

#include <QSettings>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using kestro::test::callOffThread;
using kestro::test::GuardCase;
using kestro::test::guardCaseName;
using kestro::test::kQtAssertsKept;
using kestro::test::LibraryFixture;
using kestro::test::SeedTrack;
using ::testing::AllOf;
using ::testing::HasSubstr;

// A library with one stored track, in a temporary home with settings of its own.
class LibraryGuardFixture : public LibraryFixture
{
  public:
    using Case = GuardCase<LibraryGuardFixture>;

    // Static because the list goes to ValuesIn when the suite is set up, before there is a fixture
    // object. Each entry therefore holds a lambda that gets the running test as its argument and
    // reaches the library through it.
    static std::vector<Case> libraryCases()
    {
        using Test = LibraryGuardFixture;
        return {
            {"setLocation",
             [](Test& test) { callOffThread([&] { test.library->setLocation(test.path(QStringLiteral("music"))); }); }},
            {"scan", [](Test& test) { callOffThread([&] { test.library->scan(); }); }},
            {"analyze", [](Test& test) { callOffThread([&] { test.library->analyze(); }); }},
            {"stopAnalyzer", [](Test& test) { callOffThread([&] { test.library->stopAnalyzer(); }); }},
            {"tracks", [](Test& test) { callOffThread([&] { qDeleteAll(test.library->tracks()); }); }},
            {"addTracksInBackground",
             [](Test& test) {
                 // Everything inside this lambda runs on the other thread. The empty callback
                 // takes a list of ids and the call has three arguments, which picks the overload
                 // without a probe.
                 callOffThread([&] {
                     test.library->addTracksInBackground({test.path(QStringLiteral("b.mp3"))}, nullptr,
                                                         [](const QList<QByteArray>&) {});
                 });
             }},
            {"addTracksInBackgroundWithProbe",
             [](Test& test) {
                 callOffThread([&] {
                     // Four arguments pick the overload with a probe; the probe accepts any path,
                     // so it gives no reason of its own to turn the file down.
                     test.library->addTracksInBackground(
                         {test.path(QStringLiteral("b.mp3"))}, nullptr, [](const QString&) { return true; },
                         [](const BackgroundTrackAdder::Outcome&) {});
                 });
             }},
        };
    }

    // The ids and paths used here match the row seeded in SetUp, so each look-up names a track
    // that exists and a missing track cannot be what ends the call.
    static std::vector<Case> modelCases()
    {
        using Test = LibraryGuardFixture;
        return {
            {"trackById", [](Test& test) { callOffThread([&] { test.model().trackById(test.storedId); }); }},
            {"trackByPath",
             [](Test& test) { callOffThread([&] { test.model().trackByPath(QStringLiteral("/m/a.mp3")); }); }},
            {"trackByPersistentId",
             [](Test& test) { callOffThread([&] { test.model().trackByPersistentId("{a}"); }); }},
            {"removeTrack", [](Test& test) { callOffThread([&] { test.model().removeTrack(test.storedId); }); }},
            {"hideTrack", [](Test& test) { callOffThread([&] { test.model().hideTrack(test.storedId); }); }},
            {"submit",
             [](Test& test) {
                 // The edit is made on the test's own thread and leaves a record with something to
                 // write; submit is then the operation tried from the other thread.
                 test.model().trackById(test.storedId)->setRating(3);
                 callOffThread([&] { test.model().submit(); });
             }},
            {"writePrepared",
             [](Test& test) {
                 // Filled in before the thread change, so that writePrepared is the operation
                 // under test and not the making of its argument.
                 PreparedTrack prepared;
                 prepared.path = test.path(QStringLiteral("b.mp3"));
                 prepared.persistentId = "{b}";
                 callOffThread([&] { test.model().writePrepared(prepared); });
             }},
            {"addTrack",
             [](Test& test) {
                 callOffThread([&] { test.model().addTrack(QUrl::fromLocalFile(test.path(QStringLiteral("b.mp3")))); });
             }},
        };
    }

  protected:
    void SetUp() override
    {
        // The base class goes first: path and seed below work in the folder and database it
        // prepares.
        LibraryFixture::SetUp();
        // Q_ASSERT and Q_ASSERT_X do nothing in a build that leaves Qt's asserts out, and then no
        // call here would die.
        KESTRO_DEATH_TEST_NEEDS_ASSERTS(kQtAssertsKept);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path(QStringLiteral("settings")));
        QSettings().clear();
        storedId = seed({.url = QStringLiteral("/m/a.mp3"), .persistentId = "{a}"});
        ASSERT_GT(storedId, 0);
        ASSERT_TRUE(writeFile(path(QStringLiteral("b.mp3")), "not really audio"));
        library =
            std::make_unique<Library>([](const QString&) { return TrackTags(); }, path(QStringLiteral("ids.dat")));
        library->init();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the library goes while the database it works on is still there.
        // The reset does nothing when SetUp ended before the library was made.
        library.reset();
        LibraryFixture::TearDown();
    }

    // Usable from the end of SetUp until TearDown, as it dereferences the library's pointer
    // without a check.
    LibraryTrackModel& model() { return *library->trackModel(); }

    kestro::test::ChildTempFolder childTemp;
    std::unique_ptr<Library> library;
    int storedId = 0;
};

class LibraryThreadGuardDeathTest : public LibraryGuardFixture,
                                    public ::testing::WithParamInterface<LibraryGuardFixture::Case>
{
};

TEST_P(LibraryThreadGuardDeathTest, CallFromAnotherThreadStops)
{
    // The call runs in a child process, so its death leaves this test's fixture untouched. The
    // colon after Library matters: without it the track model's message, which begins with the
    // same word, would match too.
    EXPECT_DEATH(GetParam().call(*this), HasSubstr("ASSERT failure in Library: \"used off its thread\""));
}

INSTANTIATE_TEST_SUITE_P(Guards, LibraryThreadGuardDeathTest, ::testing::ValuesIn(LibraryGuardFixture::libraryCases()),
                         guardCaseName<LibraryGuardFixture>);

class LibraryTrackModelThreadGuardDeathTest : public LibraryGuardFixture,
                                              public ::testing::WithParamInterface<LibraryGuardFixture::Case>
{
};

TEST_P(LibraryTrackModelThreadGuardDeathTest, CallFromAnotherThreadStops)
{
    // Naming the class in the expected text shows that the model's own guard stopped the call, not
    // the library's.
    EXPECT_DEATH(GetParam().call(*this), HasSubstr("ASSERT failure in LibraryTrackModel: \"used off its thread\""));
}

INSTANTIATE_TEST_SUITE_P(Guards, LibraryTrackModelThreadGuardDeathTest,
                         ::testing::ValuesIn(LibraryGuardFixture::modelCases()), guardCaseName<LibraryGuardFixture>);

// The adder on its own (the library's guard stops a wrong caller before it reaches the adder's).
class BackgroundTrackAdderThreadGuardDeathTest : public LibraryGuardFixture
{
};

TEST_F(BackgroundTrackAdderThreadGuardDeathTest, AddFromAnotherThreadStops)
{
    // Made on the test's thread, which becomes the adder's thread() and so the one that the guard
    // compares with.
    BackgroundTrackAdder adder(library->trackModel(), [](const QString&) { return TrackTags(); });
    // This guard is a plain Q_ASSERT, whose message holds the condition and the source file but no
    // class name. The file name is therefore what ties the failure to the adder.
    EXPECT_DEATH(
        callOffThread([&] { adder.add({path(QStringLiteral("b.mp3"))}, nullptr, {}); }),
        AllOf(HasSubstr("ASSERT: \"QThread::currentThread() == thread()\""), HasSubstr("BackgroundTrackAdder.cpp")));
}

} // namespace
