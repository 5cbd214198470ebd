/*
 * Tests Library's lookups, edits, settings and additions against a database prepared by the
 * fixture. Each test gets its library from makeLibrary() and compares what the library or its
 * model says with what SQL, the settings or the disk hold. Edits are stored on a worker thread
 * while the model changes at once, so stored values are polled with the event loop running. Some
 * tests forbid library writes on the GUI thread meanwhile, to prove that the worker does them.
 * Destroying the library is part of several tests, since pending edits and the folder setting must
 * be written by then.
 */
#include "LibraryFixture.h"
#include "LibraryTestApplication.h"

#include "common/FileNames.h"
#include "engine/cache/TrackDataWriteFailure.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace
{

using kestro::test::eventuallyWithEvents;
using kestro::test::LibraryFixture;
using kestro::test::SeedTrack;

class LibraryTest : public LibraryFixture
{
  protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Sends settings of both formats to the fixture's folder, so that the user's own are
        // neither read nor cleared. This has to come before the first QSettings object, as a path
        // change does not affect existing ones.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path(QStringLiteral("settings")));
        QSettings().clear();
    }
    void TearDown() override
    {
        // The ban on GUI-thread writes is global to the tests. A test that stops at a failed
        // assertion, or never lifts the ban itself, would otherwise pass it on to the next one.
        forbidGuiThreadLibraryWrites(false);
        LibraryFixture::TearDown();
    }
    // Returns an initialised library that the test owns and may destroy early. Rows seeded before
    // the call are in it; a second call in one test starts over from the same database and
    // settings.
    std::unique_ptr<Library> makeLibrary(TagReader reader = {})
    {
        auto library = std::make_unique<Library>(std::move(reader), path(QStringLiteral("ids.dat")));
        library->init();
        return library;
    }
};

TEST_F(LibraryTest, LookupsOfUnknownTracks)
{
    const int id = seed({.url = QStringLiteral("/m/a.mp3"), .persistentId = "{a}"});
    auto library = makeLibrary();
    EXPECT_EQ(library->trackId(QStringLiteral("/m/a.mp3")), id);
    EXPECT_EQ(library->trackPersistentId(id), "{a}");
    EXPECT_EQ(library->trackId(QStringLiteral("/m/none.mp3")), -1);
    // Only one row is seeded, so the next id is certain to be unknown. Lookups answer with -1, an
    // empty id or null according to their type, and add nothing.
    EXPECT_TRUE(library->trackPersistentId(id + 1).isEmpty());
    EXPECT_EQ(library->track(id + 1), nullptr);
    EXPECT_TRUE(library->trackExists(id));
    EXPECT_TRUE(library->trackExists(QStringLiteral("/m/a.mp3")));
    EXPECT_TRUE(library->trackExists(library->track(id)));
    // The cast picks the pointer overload, as trackExists() also takes an id or a path.
    EXPECT_FALSE(library->trackExists(static_cast<LibraryTrack*>(nullptr)));
    EXPECT_EQ(library->track(library->trackModel()->index(0, 4)), library->track(QByteArray("{a}")));
    EXPECT_EQ(library->track(QModelIndex()), nullptr);
    EXPECT_EQ(library->trackCount(), 1);

    const QList<LibraryTrack*> copies = library->tracks();
    ASSERT_EQ(copies.size(), 1);
    EXPECT_NE(copies.first(), library->track(id)) << "new records, the caller's";
    EXPECT_EQ(copies.first()->path(), "/m/a.mp3");
    // tracks() returns copies that belong to the caller, so they must be deleted here, unlike the
    // pointer from track().
    qDeleteAll(copies);
}

TEST_F(LibraryTest, RemoveTrackTakesTheRowAndTrackDataFileButNotTheAudioOffTheGuiThread)
{
    const QString audio = path(QStringLiteral("music/a.mp3"));
    ASSERT_TRUE(writeFile(audio, "audio"));
    ASSERT_TRUE(writeTrackData(audio, 120.0f));
    // Track data lies beside the audio under the same base name: music/a.mp3 goes with
    // music/a.kestrodb.
    const QString trackData = path(QStringLiteral("music/a.kestrodb"));
    ASSERT_TRUE(QFileInfo::exists(trackData));
    const int id = seed({.url = audio});
    const int other = seed({.url = QStringLiteral("/m/b.mp3")});
    auto library = makeLibrary();

    // Comparing the database's change counter catches a write of any kind, even one that would
    // leave the values as they were.
    const int changes = totalChanges();
    library->removeTrack(9999);
    library->removeTrack(static_cast<LibraryTrack*>(nullptr));
    library->increasePlayCount(QStringLiteral("/m/none.mp3"));
    library->setRating(9999, 3);
    EXPECT_EQ(totalChanges(), changes) << "unknown tracks change nothing";

    // Deleted off the GUI thread (its writes are forbidden here); the row leaves the model once it is.
    forbidGuiThreadLibraryWrites(true);
    library->removeTrack(id);
    // Removal finishes later, so the count is polled while events run. The row must leave the
    // model only after its deletion, which is why the database can be checked straight afterwards.
    ASSERT_TRUE(eventuallyWithEvents([&] { return library->trackCount() == 1; }));
    forbidGuiThreadLibraryWrites(false);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks")).toInt(), 1);
    EXPECT_FALSE(library->trackExists(id));
    EXPECT_FALSE(QFileInfo::exists(trackData));
    EXPECT_TRUE(QFileInfo::exists(audio));
    EXPECT_TRUE(library->trackExists(other));
}

// A track's cues and grid that the cache could not write to its track-data file (reported on the thread that let go
// of the track) are told to the user as the database's refusals are, naming the track and the file; once the
// library is gone a report reaches nothing.
TEST_F(LibraryTest, CuesTheCacheCouldNotWriteAreTold)
{
    const QString audio = path(QStringLiteral("music/a.mp3"));
    seed({.url = audio, .title = QStringLiteral("Song")});
    auto library = makeLibrary();
    QSignalSpy told(library.get(), &Library::writeRefused);
    // Reports from another thread, as the cache may. The join ends the report before the wait
    // starts, so the signal has to arrive through the event loop.
    std::thread([&] { engine::cache::reportTrackDataWriteFailure(common::fileNameToString(audio)); }).join();
    ASSERT_TRUE(told.wait(5000));
    ASSERT_EQ(told.size(), 1);
    // The message names the track by its title, not its file name, and gives the path of the
    // track-data file in the platform's own form.
    EXPECT_EQ(
        told.first().at(0).toString(),
        QStringLiteral("The cues and beat grid of \u201cSong\u201d were not stored; the track shows the stored ones "
                       "when it is loaded again: its track-data file \u201c%1\u201d could not be written (the "
                       "disk may be full, or writing beside the track not allowed).")
            .arg(QDir::toNativeSeparators(path(QStringLiteral("music/a.kestrodb")))));
    library.reset();
    engine::cache::reportTrackDataWriteFailure(common::fileNameToString(audio));
    // Gives a report still queued for the destroyed library its chance to run, so that a stale
    // delivery would show up inside this test.
    flushEvents();
}

// Ratings and play counts are committed on the library's worker, never on the GUI thread (its writes are forbidden
// here), in the order given; the model shows them at once, and an edit handed over just before the library goes is
// written all the same.
TEST_F(LibraryTest, RatingsAndPlayCountsAreStoredOffTheGuiThreadInOrder)
{
    const int id = seed({.url = QStringLiteral("/m/a.mp3"), .playCount = 2});
    const int other = seed({.url = QStringLiteral("/m/b.mp3")});
    auto library = makeLibrary();
    LibraryTrackModel* model = library->trackModel();
    const auto shown = [&](int row, int column) { return model->data(model->index(row, column)).toInt(); };
    // Reads the column with SQL, past the model, because the model shows an edit before it is
    // stored.
    const auto stored = [&](int track, const char* column) {
        return scalar(
                   QStringLiteral("SELECT %1 FROM library_tracks WHERE id = %2").arg(QLatin1String(column)).arg(track))
            .toInt();
    };
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    forbidGuiThreadLibraryWrites(true);
    library->setRating(id, 4);
    EXPECT_EQ(shown(0, LibraryTrackModel::ColumnRating), 4) << "shown before it is stored";
    library->increasePlayCount(QStringLiteral("/m/a.mp3"));
    library->increasePlayCount(QStringLiteral("/m/a.mp3"));
    library->setRating(id, -1);
    // Four edits, four announcements. The rating of -1 is among them although it leaves the stored
    // rating at 4. The play count goes from 2 to 4 through the two increases.
    EXPECT_EQ(changed.size(), 4);
    EXPECT_EQ(shown(0, LibraryTrackModel::ColumnPlayCount), 4);
    // Five edits of one value in a row: only if they are stored in the order given does 5 remain.
    for (int rating = 1; rating <= 5; ++rating)
        library->setRating(other, rating);
    EXPECT_TRUE(eventuallyWithEvents([&] {
        return stored(id, "rating") == 4 && stored(id, "play_count") == 4 && stored(other, "rating") == 5;
    })) << "rating "
        << stored(id, "rating") << ", plays " << stored(id, "play_count") << ", the other's rating "
        << stored(other, "rating");
    EXPECT_EQ(shown(1, LibraryTrackModel::ColumnRating), 5);

    library->setRating(other, 2);
    // No events run between the edit and this line, so the destructor itself has to see the write
    // through.
    library.reset();
    EXPECT_EQ(stored(other, "rating"), 2) << "the last edit is written before the library goes";
}

TEST_F(LibraryTest, LocationAndSettings)
{
    const QString absoluteMusic = QDir::currentPath() + QStringLiteral("/music");
    {
        auto library = makeLibrary();
        EXPECT_TRUE(library->location().isEmpty());
        QSignalSpy spy(library.get(), &Library::locationChanged);
        // A relative path with a detour: the signal repeats it unchanged, while the setting holds
        // it made absolute and cleaned, here the working folder plus "/music".
        const QString relative = QStringLiteral("music/../music");
        library->setLocation(relative);
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy.first().at(0).toString(), relative) << "the argument as given";
        EXPECT_EQ(QSettings().value(QStringLiteral("library/location")).toString(), absoluteMusic);
        // Spoils the stored value on purpose. Finding the right folder after the block shows that
        // the destructor writes it again.
        QSettings().setValue(QStringLiteral("library/location"), QStringLiteral("/elsewhere"));
    }
    EXPECT_EQ(QSettings().value(QStringLiteral("library/location")).toString(), absoluteMusic)
        << "the destructor writes the folder";
    {
        auto library = makeLibrary();
        EXPECT_EQ(library->location(), absoluteMusic);
        // An empty path made absolute would become the working folder, so the empty value has to
        // be kept as it is.
        library->setLocation(QString());
    }
    EXPECT_TRUE(QSettings().value(QStringLiteral("library/location")).toString().isEmpty())
        << "no folder stays no folder, not the working folder";

    QSettings().setValue(QStringLiteral("librarySearchFields"), QStringList{"artist", "bpm", "Genre"});
    auto library = makeLibrary();
    struct Case
    {
        const char* field;
        bool enabled;
    };
    // The name asked for is matched in lower case, the stored list as it stands: "ARTIST" finds
    // "artist", but "genre" does not find the stored "Genre". An empty name is never enabled.
    for (const Case& c : {Case{"artist", true}, Case{"ARTIST", true}, Case{"bpm", true}, Case{"genre", false},
                          Case{"title", false}, Case{"", false}})
        EXPECT_EQ(library->isSearchFieldEnabled(QString::fromLatin1(c.field)), c.enabled) << c.field;
}

TEST_F(LibraryTest, AddTrackGivesThePersistentIdOrNothing)
{
    const QString file = path(QStringLiteral("music/a.wav"));
    ASSERT_TRUE(writeWav(file, 1));
    auto library = makeLibrary();
    const QByteArray id = library->addTrack(file);
    ASSERT_EQ(id.size(), 38);
    // Looks the track up by path and then by id, so the id returned by the addition is the one the
    // library really keeps.
    EXPECT_EQ(library->trackPersistentId(library->trackId(file)), id);
    EXPECT_TRUE(library->addTrack(file).isEmpty()) << "already in the library";
    EXPECT_EQ(library->trackCount(), 1);
}

// A single addition follows the one rule for what is audio: a file under an audio name that no decoder opens, a macOS
// resource copy and a file that is not there become no track.
TEST_F(LibraryTest, AddTrackTakesOnlyAudio)
{
    const QString audio = path(QStringLiteral("music/a.wav"));
    ASSERT_TRUE(writeWav(audio, 1));
    // The write flag marks files made from the given bytes. The other two are the copy made below
    // and a file that never exists.
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool write;
    } cases[] = {
        {"empty.mp3", QByteArray(), true},
        {"text.flac", QByteArray("this is a text file, not audio\n"), true},
        {"noise.wav", QByteArray(2048, '\x5a'), true},
        {"._a.wav", QByteArray(), false}, // a copy of the real file, made below
        {"gone.wav", QByteArray(), false},
    };
    // The contents are real audio that would decode, so this file can only be turned away because
    // of its name.
    ASSERT_TRUE(QFile::copy(audio, path(QStringLiteral("music/._a.wav"))));
    auto library = makeLibrary();
    for (const auto& c : cases) {
        const QString file = path(QStringLiteral("music/%1").arg(QLatin1String(c.name)));
        if (c.write)
            ASSERT_TRUE(writeFile(file, c.bytes)) << c.name;
        EXPECT_TRUE(library->addTrack(file).isEmpty()) << c.name;
        EXPECT_FALSE(library->trackExists(file)) << c.name;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks")).toInt(), 0);
    // The genuine file is still accepted afterwards, so the refusals above do not come from a
    // library that takes nothing.
    EXPECT_EQ(library->addTrack(audio).size(), 38);
}

} // namespace
