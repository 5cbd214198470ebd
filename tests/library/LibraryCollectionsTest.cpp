/*
 * Exercises the library's collections against a real database: rows are added, removed, dropped
 * in, exported, imported and read back after a restart. Each test works on one Library over two
 * seeded tracks, {a} and {b}, and checks both what the Library returns and the rows counted
 * directly in collections_tracks. The tracks are seeded before the Library is made, and the
 * Library is released before the base fixture tears down. Direct calls are checked at once, while
 * drops and folder imports finish off the GUI thread and are awaited with eventuallyWithEvents().
 */
#include "LibraryFixture.h"
#include "LibraryTestApplication.h"

#include "library/CollectionModel.h"
#include "library/CollectionTrack.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrackModel.h"
#include "library/TrackCollection.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QSettings>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>

namespace
{

using kestro::test::LibraryFixture;

// GoogleTest builds a new fixture object for each test, so ids, collections and the Library do not
// carry over from one test to the next.
class LibraryCollectionsTest : public LibraryFixture
{
  protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        // Both formats point into the test's folder, so user-scope settings are not read from or
        // written to the real user's files. setPath() does not affect QSettings objects that
        // already exist, so it has to come before the Library is made.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, path(QStringLiteral("settings")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, path(QStringLiteral("settings")));
        a_ = seed({.url = QStringLiteral("/m/a.mp3"), .persistentId = "{a}"});
        // The colon in this path is deliberate: the exported text file separates its fields with
        // colons, so the path must survive being split.
        b_ = seed({.url = QStringLiteral("/m/b:remix.mp3"), .persistentId = "{b}"});
        library_ = makeLibrary();
    }
    void TearDown() override
    {
        library_.reset();
        LibraryFixture::TearDown();
    }
    // Also called a second time by the restart test, which needs a new Library over the same
    // database and the same ids.dat.
    std::unique_ptr<Library> makeLibrary()
    {
        auto library = std::make_unique<Library>(TagReader{}, path(QStringLiteral("ids.dat")));
        library->init();
        return library;
    }
    // Makes a plain collection, not a timeline, and returns its database id, or -1 when the model
    // refuses it. Without a parent it goes to the top level.
    int add(const QString& name, const QModelIndex& parent = {})
    {
        const QModelIndex index = library_->collectionModel()->addCollection(name, false, parent);
        return index.isValid() ? library_->collection(index)->id() : -1;
    }
    // The condition is pasted into the SQL as it stands; "1" is true for every row and so counts
    // the whole table.
    int rows(const QString& where)
    {
        return scalar(QStringLiteral("SELECT count(*) FROM collections_tracks WHERE ") + where).toInt();
    }
    // Goes through the library's tracks, so a row whose track is unknown does not show up here;
    // collectionTracks() and rows() do see it.
    QStringList trackPaths(int collectionId)
    {
        QStringList paths;
        for (const LibraryTrack* track : library_->tracks(collectionId))
            paths.append(track->path());
        return paths;
    }
    static QByteArray readAll(const QString& file)
    {
        QFile in(file);
        // The marker keeps a file that cannot be opened distinct from an empty one, which a test
        // below expects to read as no bytes.
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
    }

    int a_ = 0;
    int b_ = 0;
    std::unique_ptr<Library> library_;
};

// A collection may hold the same track twice, and a row may name a track the library does not
// know. Of the four rows a, b, a, gone, collectionTracks() returns all four but tracks() only
// three.
TEST_F(LibraryCollectionsTest, PlainRowsAddAndRemove)
{
    const int set = add(QStringLiteral("Set"));
    const int other = add(QStringLiteral("Other"));
    // The argument type picks the lookup: a QByteArray is a persistent id, a QString (as for the
    // other collection below) is a path.
    library_->addTrackToCollection(QByteArray("{a}"), set);
    library_->addTrackToCollection(QByteArray("{b}"), set);
    library_->addTrackToCollection(QByteArray("{a}"), set);
    library_->addTrackToCollection(QByteArray("{gone}"), set);
    library_->addTrackToCollection(QStringLiteral("/m/a.mp3"), other);

    const QList<CollectionTrack*> clips = library_->collectionTracks(set);
    ASSERT_EQ(clips.size(), 4);
    EXPECT_EQ(clips[0]->trackId, "{a}");
    // A row added without timeline values reads -1 for position and duration and 1.0 for stretch.
    // That differs from NULL columns, which read 0.
    EXPECT_EQ(clips[0]->position, -1);
    EXPECT_EQ(clips[0]->stretch, 1.0);
    EXPECT_EQ(clips[0]->duration, -1);
    EXPECT_EQ(clips[0]->timelineTrack, 0);
    EXPECT_TRUE(clips[0]->fxParameterData().isEmpty());
    // The caller owns the clips that collectionTracks() returns and has to delete them.
    qDeleteAll(clips);
    EXPECT_EQ(trackPaths(set), (QStringList{"/m/a.mp3", "/m/b:remix.mp3", "/m/a.mp3"})) << "unknown tracks skipped";

    library_->removeTrackFromCollection(QByteArray("{a}"), set);
    EXPECT_EQ(trackPaths(set), (QStringList{"/m/b:remix.mp3", "/m/a.mp3"})) << "the first of two rows goes";
    library_->removeTrackFromAllCollections(QByteArray("{a}"));
    EXPECT_EQ(trackPaths(set), QStringList{"/m/b:remix.mp3"});
    EXPECT_TRUE(trackPaths(other).isEmpty());
    // Two rows are left at this point, {b} and the unknown {gone}; the count of 0 shows that
    // clearing also takes the row tracks() skips.
    library_->clearCollection(set);
    EXPECT_EQ(rows(QStringLiteral("1")), 0);
}

// An empty persistent id is refused, unlike the non-empty but unknown {gone} above, which is
// stored.
TEST_F(LibraryCollectionsTest, RowsForNoCollectionOrNoTrackAreNotWritten)
{
    const int set = add(QStringLiteral("Set"));
    library_->addTrackToCollection(QByteArray("{a}"), set + 100);
    library_->addTrackToCollection(QByteArray(), set);
    EXPECT_EQ(rows(QStringLiteral("1")), 0);

    // A drop on the tree's root adds nothing; a drop on the collection adds the file (and the library learns it).
    const QString file = path(QStringLiteral("drop/c.wav"));
    ASSERT_TRUE(writeWav(file, 1));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(file)});
    CollectionModel* model = library_->collectionModel();
    // Row and column -1 mean, in Qt, a drop onto the parent itself rather than between its rows;
    // the invalid index as parent is the root.
    model->dropMimeData(&data, Qt::CopyAction, -1, -1, QModelIndex());
    EXPECT_EQ(rows(QStringLiteral("1")), 0);
    model->dropMimeData(&data, Qt::CopyAction, -1, -1, model->index(0, 0));
    EXPECT_TRUE(kestro::test::eventuallyWithEvents([&] { return trackPaths(set) == QStringList{file}; }))
        << "written off the GUI thread";

    // A collection the tree does not hold: the row goes to the collection made in its place.
    TrackCollection detached(QStringLiteral("Elsewhere"), false, nullptr, 999);
    // The detached collection carries id 999, but the row must use the id of the collection made
    // under the same name, or it would belong to nothing in the tree.
    library_->addTrackToCollection(library_->track(a_), &detached);
    const TrackCollection* made = library_->collection(QStringLiteral("Elsewhere"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(trackPaths(made->id()), QStringList{"/m/a.mp3"});
    EXPECT_EQ(rows(QStringLiteral("collection_id = 999")), 0);
}

// The track model's slots, as QML and connections reach them by name: by database id and by a pair of indexes.
TEST_F(LibraryCollectionsTest, TheTrackModelAddsTracksToCollections)
{
    const int set = add(QStringLiteral("Set"));
    LibraryTrackModel* model = library_->trackModel();
    // invokeMethod() returns false when no invokable method fits the name and argument types, so
    // this checks the exact spelling as well as the effect. The Q_ARG types choose between the
    // overloads.
    ASSERT_TRUE(QMetaObject::invokeMethod(model, "addTrackToCollecion", Q_ARG(int, b_), Q_ARG(int, set)));
    EXPECT_EQ(trackPaths(set), QStringList{"/m/b:remix.mp3"});

    const QModelIndex trackIndex = model->index(model->rowOfTrack(a_), 0);
    const QModelIndex setIndex = library_->collectionIndex(set);
    ASSERT_TRUE(QMetaObject::invokeMethod(model, "addTrackToCollecion", Q_ARG(QModelIndex, trackIndex),
                                          Q_ARG(QModelIndex, setIndex)));
    EXPECT_EQ(trackPaths(set), (QStringList{"/m/b:remix.mp3", "/m/a.mp3"}));

    // Nothing for an unknown track or collection, an invalid index, or a record not stored yet.
    model->addTrackToCollecion(a_ + b_ + 100, set);
    model->addTrackToCollecion(a_, set + 100);
    model->addTrackToCollecion(QModelIndex(), setIndex);
    model->addTrackToCollecion(trackIndex, QModelIndex());
    // Appends an empty record that has no database row yet; the call below addresses it as the
    // last row.
    ASSERT_TRUE(model->insertRows(model->rowCount(), 1));
    model->addTrackToCollecion(model->index(model->rowCount() - 1, 0), setIndex);
    // Still the two rows from the successful calls above.
    EXPECT_EQ(rows(QStringLiteral("1")), 2);

    // A model that no library owns has nowhere to write.
    LibraryTrackModel standalone;
    standalone.addTrackToCollecion(a_, set);
    EXPECT_EQ(rows(QStringLiteral("1")), 2);
}

TEST_F(LibraryCollectionsTest, LookupsOverTheTree)
{
    const int top = add(QStringLiteral("Top"));
    // collectionIndex() returns the index in the id column, so it is moved to column 0 before it
    // serves as a parent.
    const int nested = add(QStringLiteral("Nested"), library_->collectionIndex(top).siblingAtColumn(0));
    // Two collections exist, but only Top is counted: collectionCount() and collections() cover
    // the top level, while a lookup by id reaches nested ones.
    EXPECT_EQ(library_->collectionCount(), 1);
    EXPECT_EQ(library_->collections().size(), 1);
    EXPECT_EQ(library_->collection(QStringLiteral("Nested")), nullptr) << "names are looked up at the top level";
    ASSERT_NE(library_->collection(nested), nullptr);
    EXPECT_EQ(library_->collection(nested)->name(), QStringLiteral("Nested"));
    EXPECT_EQ(library_->collectionIndex(nested).data().toInt(), nested);
    EXPECT_FALSE(library_->collectionIndex(nested + 10).isValid());
    EXPECT_TRUE(library_->collectionExists(library_->collection(nested)));
    // The cast selects the pointer overload among those taking a pointer, a name or an id.
    EXPECT_FALSE(library_->collectionExists(static_cast<TrackCollection*>(nullptr)));
    EXPECT_TRUE(library_->collectionExists(QStringLiteral("Top")));
    EXPECT_FALSE(library_->collectionExists(nested + 10));

    library_->addTrackToCollection(QByteArray("{a}"), nested);
    // The only row belongs to Nested, not to Top, so removing Top has to reach down the tree to
    // delete it.
    library_->removeCollection(top);
    EXPECT_EQ(library_->collectionCount(), 0);
    EXPECT_EQ(rows(QStringLiteral("1")), 0) << "the nested collection's rows went with it";
}

TEST_F(LibraryCollectionsTest, NullColumnsReadZero)
{
    const int set = add(QStringLiteral("Set"));
    // Written with plain SQL on the default connection to get NULL into the columns. The timeline
    // row and the effect data are left out of the statement altogether.
    ASSERT_TRUE(QSqlQuery().exec(
        QStringLiteral(
            "INSERT INTO collections_tracks (collection_id, track_id, timeline_position, clip_duration, start_cut, "
            "end_cut, stretch, left_loop_length, right_loop_length) VALUES (%1, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL)")
            .arg(set)));
    const QList<CollectionTrack*> clips = library_->collectionTracks(set);
    ASSERT_EQ(clips.size(), 1);
    const CollectionTrack& clip = *clips.first();
    EXPECT_TRUE(clip.trackId.isEmpty());
    for (const qint64 value :
         {clip.position, clip.duration, clip.startCut, clip.endCut, clip.leftLoopLength, clip.rightLoopLength})
        EXPECT_EQ(value, 0);
    EXPECT_EQ(clip.stretch, 0.0);
    EXPECT_EQ(clip.timelineTrack, 0);
    EXPECT_TRUE(clip.fxParameterData().isEmpty());
    qDeleteAll(clips);
}

TEST_F(LibraryCollectionsTest, ASavedTimelineReadsBackAfterARestart)
{
    const QModelIndex saved = library_->addCollection(QStringLiteral("Timeline"), true);
    const int id = library_->collection(saved)->id();
    FxParameterData automation;
    // Automation is keyed by effect, then by parameter. The second point has a non-zero value in
    // each field, so a field lost in storage shows up in the comparison.
    automation[QStringLiteral("Eq")][QStringLiteral("GainLow")] = {
        CurvePoint{0.5f, 0, 0, 0.f, 0, 0, 0.f, 0}, CurvePoint{0.1f, 44100, 1, 0.3f, 40000, 1, 0.2f, 50000}};
    struct Clip
    {
        const char* track;
        qint64 position, duration, startCut, endCut;
        double stretch;
        qint64 left, right;
        int row;
        bool automated;
    };
    // In each clip the duration equals the end cut minus the start cut, for example 441100 - 100 =
    // 441000. The loops cover none, both and only the left one set, with -1 for no loop.
    const Clip clips[] = {
        {"{a}", 0, 441000, 100, 441100, 1.0, -1, -1, 0, false},
        {"{b}", 220500, 88200, 0, 88200, 0.97, 44100, 22050, 1, true},
        {"{a}", 500000, 1000, 5, 1005, 1.5, 2000, -1, 0, false},
    };
    for (const Clip& c : clips)
        EXPECT_TRUE(library_->addTrackToCollection(id, c.track, c.position, c.duration, c.startCut, c.endCut, c.stretch,
                                                   c.left, c.right, c.row,
                                                   c.automated ? automation : FxParameterData()));
    // The deck marks a collection it saves over as a timeline through column 3.
    const int plain = add(QStringLiteral("Plain"));
    CollectionModel* model = library_->collectionModel();
    // Plain was made as an ordinary collection, so its timeline flag after the restart can only
    // come from this setData().
    ASSERT_TRUE(
        model->setData(library_->collectionIndex(plain).siblingAtColumn(CollectionModel::TimelineColumn), true));

    // The Library goes first, then its database is closed and opened again from the same folder.
    // What is read below therefore comes from storage and not from objects kept in memory.
    library_.reset();
    closeLibraryDatabase();
    ASSERT_TRUE(openLibraryDatabaseIn(dataFolder()));
    library_ = makeLibrary();

    ASSERT_NE(library_->collection(id), nullptr);
    EXPECT_TRUE(library_->collection(id)->isTimeline());
    EXPECT_TRUE(library_->collection(plain)->isTimeline());
    const QList<CollectionTrack*> read = library_->collectionTracks(id);
    // Clips come back in the order they were added, which here is also the order of their
    // positions, so index i pairs each with its source.
    ASSERT_EQ(read.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const Clip& c = clips[i];
        const CollectionTrack& r = *read[i];
        EXPECT_EQ(r.trackId, c.track);
        EXPECT_EQ(r.collectionId, id);
        EXPECT_EQ(
            (std::array<qint64, 6>{r.position, r.duration, r.startCut, r.endCut, r.leftLoopLength, r.rightLoopLength}),
            (std::array<qint64, 6>{c.position, c.duration, c.startCut, c.endCut, c.left, c.right}))
            << i;
        // Compared exactly: 0.97 has to return as the same double, with no rounding on the way.
        EXPECT_EQ(r.stretch, c.stretch);
        EXPECT_EQ(r.timelineTrack, c.row);
        EXPECT_EQ(r.fxParameterData(), c.automated ? automation : FxParameterData());
    }
    qDeleteAll(read);
}

// Each exported line is path:position:duration. The path may itself contain colons, so the last
// two fields are the numbers and all before them is the path: "/m/b:remix.mp3:-5:1000" gives
// position -5 and duration 1000.
TEST_F(LibraryCollectionsTest, ExportAndImportTheTextFile)
{
    const int empty = add(QStringLiteral("Empty"));
    const QString emptyFile = path(QStringLiteral("empty.txt"));
    // A collection without rows still exports successfully and leaves a file of zero bytes.
    ASSERT_TRUE(library_->exportCollection(empty, emptyFile));
    EXPECT_TRUE(QFile::exists(emptyFile));
    EXPECT_EQ(readAll(emptyFile), QByteArray());

    const int set = add(QStringLiteral("Set"));
    library_->addTrackToCollection(set, "{b}", -5, 1000, 0, 0, 1.0, -1, -1, 0, {});
    // This row has no known track and so no path to write; it is left out of the file.
    library_->addTrackToCollection(set, "{gone}", 1, 2, 0, 0, 1.0, -1, -1, 0, {});
    library_->addTrackToCollection(set, "{a}", 7, 8, 0, 0, 1.0, -1, -1, 0, {});
    // The two dots matter: the import names the collection after the part before the first dot, so
    // "Set.b.txt" becomes "Set" and not "Set.b".
    const QString file = path(QStringLiteral("Set.b.txt"));
    ASSERT_TRUE(library_->exportCollection(library_->collection(set), file));
    EXPECT_EQ(readAll(file), QByteArray("/m/b:remix.mp3:-5:1000\n/m/a.mp3:7:8\n"));

    // The file as written, and as a Windows editor saves it (carriage return and line feed): the same rows.
    const QByteArray written = readAll(file);
    for (const bool crlf : {false, true}) {
        SCOPED_TRACE(crlf ? "CRLF" : "LF");
        QByteArray bytes = written;
        if (crlf)
            bytes.replace("\n", "\r\n");
        ASSERT_TRUE(writeFile(file, bytes));
        // The existing collection has to go first, or the lookup by name could find it instead of
        // the imported one. The second pass removes what the first one imported.
        library_->removeCollection(library_->collection(QStringLiteral("Set")));
        ASSERT_FALSE(library_->collectionExists(QStringLiteral("Set")));
        EXPECT_TRUE(library_->importCollection(file));
        const TrackCollection* imported = library_->collection(QStringLiteral("Set"));
        ASSERT_NE(imported, nullptr);
        const QList<CollectionTrack*> clips = library_->collectionTracks(imported->id());
        ASSERT_EQ(clips.size(), 2);
        EXPECT_EQ(clips[0]->trackId, "{b}");
        EXPECT_EQ(clips[0]->position, -5);
        EXPECT_EQ(clips[0]->duration, 1000);
        EXPECT_EQ(clips[1]->trackId, "{a}");
        EXPECT_EQ(clips[1]->duration, 8);
        qDeleteAll(clips);
    }
}

TEST_F(LibraryCollectionsTest, ImportSkipsWhatItCannotRead)
{
    const QString file = path(QStringLiteral("Odd.txt"));
    // Only two of these lines give a row. The first reads as 1 and 2. "/m/a.mp3:x:9" is kept with
    // position 0 and duration 9. The line without colons, the unknown track, ":5", the blank line
    // and the last line with a single number give none.
    ASSERT_TRUE(writeFile(file, QByteArray("/m/a.mp3:1:2\n"
                                           "no fields\n"
                                           "/m/unknown.mp3:3:4\n"
                                           ":5\n"
                                           "\n"
                                           "/m/a.mp3:x:9\n"
                                           "/m/a.mp3:3")));
    library_->importCollection(file);
    const TrackCollection* imported = library_->collection(QStringLiteral("Odd"));
    ASSERT_NE(imported, nullptr);
    const QList<CollectionTrack*> clips = library_->collectionTracks(imported->id());
    ASSERT_EQ(clips.size(), 2);
    EXPECT_EQ((std::pair{clips[0]->position, clips[0]->duration}), (std::pair<qint64, qint64>{1, 2}));
    EXPECT_EQ((std::pair{clips[1]->position, clips[1]->duration}), (std::pair<qint64, qint64>{0, 9}))
        << "a field that is no number reads 0";
    qDeleteAll(clips);
}

// A file that cannot be read, or one over the cap, is refused with a message and leaves no collection behind.
TEST_F(LibraryCollectionsTest, ARefusedFileMakesNoCollection)
{
    const QString huge = path(QStringLiteral("Huge.txt"));
    {
        // The block closes the file, and so flushes it, before the import opens it.
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.write("/m/a.mp3:1:2\n") > 0);
        // One byte over the cap is the smallest size to be refused. The valid first line would
        // make a row, so the refusal has to come from the size and not the content.
        ASSERT_TRUE(file.resize(Library::kMaxCollectionFileBytes + 1)); // sparse: no time, no disk
    }
    // A folder exists under its path, so a check for existence alone would let it through.
    const QString folder = path(QStringLiteral("Folder.txt")); // a folder, not a file
    ASSERT_TRUE(QDir().mkpath(folder));
    // The expected text spells out 64 MB, so a change to kMaxCollectionFileBytes has to be matched
    // here.
    const struct
    {
        const char* what;
        QString file;
        QString name;
        QString message;
    } cases[] = {
        {"missing", path(QStringLiteral("missing.txt")), QStringLiteral("missing"),
         QStringLiteral("could not be read")},
        {"a folder", folder, QStringLiteral("Folder"), QStringLiteral("could not be read")},
        {"over the cap", huge, QStringLiteral("Huge"), QStringLiteral("is larger than 64 MB")},
    };
    const int before = library_->collectionCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        EXPECT_FALSE(library_->importCollection(c.file, &error));
        EXPECT_TRUE(error.contains(c.message)) << error.toStdString();
        // The message has to name the file as well as the reason.
        EXPECT_TRUE(error.contains(c.file)) << error.toStdString();
        EXPECT_FALSE(library_->collectionExists(c.name));
    }
    // Also catches a collection left behind under some other name.
    EXPECT_EQ(library_->collectionCount(), before);
}

TEST_F(LibraryCollectionsTest, AFailedExportReportsAndKeepsTheOldFile)
{
    const int set = add(QStringLiteral("Set"));
    // Each row exports as "/m/a.mp3:-1:-1" and a line feed, 15 bytes, so the file would need 1500
    // bytes, well over the limit set below.
    for (int i = 0; i < 100; ++i)
        library_->addTrackToCollection(QByteArray("{a}"), set);
    const QString file = path(QStringLiteral("out.txt"));
    ASSERT_TRUE(writeFile(file, "old"));
    // Writing more than 64 bytes fails here, whoever runs the test.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Ignored, the write fails with an error that the export
    // can report. It is ignored before the limit is lowered and restored after the limit is
    // raised.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; a process may raise it again up to the hard limit without
    // privileges.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = library_->exportCollection(set, file);
    // The limit holds for the whole process, so it is lifted before any check can write output or
    // touch other files.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(file), QByteArray("old"));
    // With the limit lifted, this export can fail only because the target folder does not exist.
    EXPECT_FALSE(library_->exportCollection(set, path(QStringLiteral("no/such/folder/out.txt"))));
}

// A drop on a collection follows the one rule for what is audio: files under audio names that no decoder opens (empty,
// text, a macOS resource copy) become neither tracks nor rows; the audio files dropped with them do, in their order.
TEST_F(LibraryCollectionsTest, ADropOnACollectionAddsOnlyAudio)
{
    const int set = add(QStringLiteral("Set"));
    const QString folder = path(QStringLiteral("drop"));
    const QString first = folder + QStringLiteral("/first.wav");
    const QString last = folder + QStringLiteral("/z/last.wav");
    ASSERT_TRUE(writeWav(first, 1));
    ASSERT_TRUE(writeWav(last, 2));
    const struct
    {
        const char* name;
        QByteArray bytes;
    } notAudio[] = {
        {"empty.mp3", QByteArray()},
        {"notes.flac", QByteArray("this is a text file, not audio\n")},
        {"noise.wav", QByteArray(2048, '\x5a')},
        {"._first.wav", QByteArray()}, // filled below: a resource copy of a real file
    };
    QList<QUrl> urls = {QUrl::fromLocalFile(first)};
    for (const auto& file : notAudio) {
        const QString name = folder + QLatin1Char('/') + QLatin1String(file.name);
        // Both conditions are needed: empty.mp3 also has no bytes but has to stay an empty file.
        // The "._" file is a full copy of playable audio, so only its name tells it apart.
        ASSERT_TRUE(file.bytes.isEmpty() && QLatin1String(file.name).startsWith(QLatin1String("._"))
                        ? QFile::copy(first, name)
                        : writeFile(name, file.bytes))
            << file.name;
        urls << QUrl::fromLocalFile(name);
    }
    // Last: files are handled in their order, so once it is in the collection the others were handled.
    urls << QUrl::fromLocalFile(last);
    QMimeData data;
    data.setUrls(urls);
    CollectionModel* model = library_->collectionModel();
    model->dropMimeData(&data, Qt::CopyAction, -1, -1, model->index(0, 0));
    EXPECT_TRUE(kestro::test::eventuallyWithEvents([&] { return trackPaths(set).contains(last); }));
    // The exact list shows that nothing came in between the two audio files.
    EXPECT_EQ(trackPaths(set), (QStringList{first, last}));
    for (const auto& file : notAudio) {
        const QString name = folder + QLatin1Char('/') + QLatin1String(file.name);
        EXPECT_EQ(library_->track(name), nullptr) << file.name;
    }
    // Asks the database as well, so a refused file stored under another form of its path would be
    // counted. The seeded tracks under /m do not match the pattern.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_tracks WHERE url LIKE '%/drop/%'")).toInt(), 2);
}

// The folder is searched with its subfolders, the upper-case suffix counts as audio and the text
// file is passed over. The list may mix a URL and a plain path, and their order is kept.
TEST_F(LibraryCollectionsTest, ACollectionFromAFolderTakesItsAudioFiles)
{
    const QString folder = path(QStringLiteral("new"));
    ASSERT_TRUE(writeWav(folder + QStringLiteral("/2.wav"), 2));
    ASSERT_TRUE(writeWav(folder + QStringLiteral("/sub/1.WAV"), 1));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/notes.txt"), "text"));
    library_->createCollectionFromTracks({QUrl::fromLocalFile(folder), QStringLiteral("/m/a.mp3")},
                                         QStringLiteral("Fresh"));
    // The collection itself exists as soon as the call returns; its rows follow later, hence the
    // wait below.
    const TrackCollection* fresh = library_->collection(QStringLiteral("Fresh"));
    ASSERT_NE(fresh, nullptr);
    const QStringList expected = {folder + QStringLiteral("/2.wav"), folder + QStringLiteral("/sub/1.WAV"), "/m/a.mp3"};
    EXPECT_TRUE(kestro::test::eventuallyWithEvents([&] { return trackPaths(fresh->id()) == expected; }))
        << trackPaths(fresh->id()).join(' ').toStdString();
    // Two seeded tracks plus the two found in the folder; /m/a.mp3 was known already and is not
    // added again.
    EXPECT_EQ(library_->trackCount(), 4);
}

} // namespace
