// The deck and the track library: saved timelines and their way back onto a deck, clip tempos, captions and play
// counts, on a real timeline and a library database in a temporary home.

#include "../library/TagFixtures.h"
#include "DeckFixture.h"

#include "common/TextHelpers.h"
#include "deck/DeckDrops.h"
#include "deck/timeline/Timeline.h"
#include "deck/timeline/TimelineCollections.h"
#include "deck/timeline/TimelinePaintMath.h"
#include "engine/DoubleBufferedList.h"
#include "engine/fx/AudioEffectIf.h"
#include "engine/fx/AutomationCurve.h"
#include "engine/fx/EffectParameter.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "engine/timeline/TimelineContainer.h"
#include "engine/timeline/TimelineItem.h"
#include "library/CollectionTrack.h"
#include "library/Library.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/TrackCollection.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace
{

using engine::timeline::TimelineItem;

class DeckLibraryTest : public kestro::test::DeckFixture
{
  protected:
    DeckLibraryTest()
    {
        FxFactoryRegistry::instance()->addStandardFactories();
        const QString data = QString::fromStdString(home.file("library"));
        opened_ = openLibraryDatabaseIn(data);
        libraryOwner_ = std::make_unique<Library>(TagReader{}, data + QStringLiteral("/ids.dat"));
        libraryOwner_->init();
        library = libraryOwner_.get();
        // A deck that knows the library.
        device.reset();
        gear = makeGear();
        device = std::make_unique<engine::timeline::test::FakeDevice>(deck());
        settle();
        take();
    }
    ~DeckLibraryTest() override
    {
        deck().removeAllItems();
        device.reset();
        gear.reset();
        libraryOwner_.reset();
        QCoreApplication::processEvents();
        closeLibraryDatabase();
    }

    // A clip of a new track on the deck, its facts read. Effects join the process's connection manager: a clip that
    // gets effects is registered there too.
    TimelineItem* place(const std::string& name, int64_t frames, int64_t position, int row, bool effects = false)
    {
        auto* item =
            new TimelineItem(writeTrack(name, frames), position, row, cache.get(), effects ? nullptr : &manager);
        EXPECT_TRUE(kestro::test::eventually([&] { return item->isReady(); }));
        deck().addItem(item, false);
        return item;
    }
    QString pathOf(const TimelineItem* item) const { return common::stringToQString(item->path()); }
    static int count(const QString& statement, const QVariant& value)
    {
        QSqlQuery query;
        query.prepare(statement);
        query.addBindValue(value);
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    }
    // The collection's rows once the background additions are written.
    QList<CollectionTrack*> rowsOf(int collectionId, int expected)
    {
        EXPECT_TRUE(pump([&] {
            const QList<CollectionTrack*> rows = library->collectionTracks(collectionId);
            const bool done = rows.size() == expected;
            qDeleteAll(rows);
            return done;
        }));
        return library->collectionTracks(collectionId);
    }
    // Automation of the clip's first parameter of `effect`: two points.
    static std::vector<CurvePoint> automate(TimelineItem& item, const char* effect)
    {
        engine::fx::AudioEffectIf* made = item.addEffect(String(effect));
        EXPECT_NE(made, nullptr);
        if (made == nullptr)
            return {};
        std::vector<EffectParameter> parameters;
        made->getParameters(parameters);
        AutomationCurve* curve = made->automation(parameters.front());
        const std::vector<CurvePoint> points = {{.value = 0.25f, .position = 100}, {.value = 0.75f, .position = 9000}};
        curve->beginEdit() = points;
        curve->commit();
        return points;
    }

    bool opened_ = false;
    std::unique_ptr<Library> libraryOwner_;
};

// The clips of the deck that are not repeats, in list order.
std::vector<TimelineItem*> clipsOf(engine::timeline::TimelineContainer& deck)
{
    std::vector<TimelineItem*> clips;
    ::DoubleBufferedList<TimelineItem*>::Reader reader(deck.items());
    for (TimelineItem* item : reader.list()) {
        if (item->repeatSource() == nullptr)
            clips.push_back(item);
    }
    return clips;
}

TEST_F(DeckLibraryTest, SavingWritesOneRowPerClipAddsMissingFilesAndKeepsEffectsWithoutAutomation)
{
    ASSERT_TRUE(opened_);
    TimelineItem* looped = place("looped", 44100, 44100, 0, true);
    looped->setLeftRepeatLength(44100);
    looped->setRightRepeatLength(88200);
    looped->updateRepeats(&deck());
    ASSERT_EQ(looped->leftRepeats().size() + looped->rightRepeats().size(), 3u);
    ASSERT_NE(looped->addEffect(String("Eq")), nullptr);
    ASSERT_FALSE(library->trackExists(pathOf(looped)));

    // The name from the skin is stored as it stands.
    const QString name = QStringLiteral("Set'); DROP TABLE collections; --");
    const int id = gear->saveTimelineAs(name);
    ASSERT_GE(id, 0);
    EXPECT_TRUE(library->collection(id)->isTimeline());
    EXPECT_EQ(library->collection(id)->name(), name);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM collections WHERE name = ?"), name), 1);
    const QList<CollectionTrack*> rows = rowsOf(id, 1);
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(library->trackExists(pathOf(looped)));
    EXPECT_EQ(library->track(rows[0]->trackId)->path(), pathOf(looped));
    EXPECT_EQ(rows[0]->position, 44100);
    EXPECT_EQ(rows[0]->leftLoopLength, 44100);
    EXPECT_EQ(rows[0]->rightLoopLength, 88200);
    const FxParameterData effects = rows[0]->fxParameterData();
    ASSERT_TRUE(effects.contains(QStringLiteral("Eq")));
    EXPECT_TRUE(effects.value(QStringLiteral("Eq")).isEmpty());
    qDeleteAll(rows);
}

TEST_F(DeckLibraryTest, SavingAgainReplacesTheRowsAndKeepsTheCollection)
{
    ASSERT_TRUE(opened_);
    TimelineItem* first = place("first", 44100, 0, 0);
    const int id = gear->saveTimelineAs(QStringLiteral("Set"));
    qDeleteAll(rowsOf(id, 1));

    place("second", 44000, 44100, 1);
    gear->saveTimeline(id);
    const QList<CollectionTrack*> rows = rowsOf(id, 2);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(library->track(rows[0]->trackId)->path(), pathOf(first));
    EXPECT_EQ(rows[1]->timelineTrack, 1);
    EXPECT_EQ(library->collectionCount(), 1);
    qDeleteAll(rows);

    // Saving into a plain collection makes it a saved timeline.
    const int crate = library->collection(library->addCollection(QStringLiteral("Crate"), false))->id();
    gear->saveTimeline(crate);
    qDeleteAll(rowsOf(crate, 2));
    EXPECT_EQ(count(QStringLiteral("SELECT is_timeline FROM collections WHERE id = ?"), crate), 1);

    // An id no collection has writes nothing anywhere.
    const int before = count(QStringLiteral("SELECT count(*) FROM collections_tracks WHERE collection_id >= ?"), 0);
    gear->saveTimeline(id + 100);
    settle();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM collections_tracks WHERE collection_id >= ?"), 0), before);
}

TEST_F(DeckLibraryTest, ASavedTimelineComesBackWithItsCutsRatiosRepeatsAndCurves)
{
    ASSERT_TRUE(opened_);
    TimelineItem* cut = place("cut", 88200, 0, 0);
    cut->setCutIn(1000);
    cut->setCutOut(30000);
    TimelineItem* stretched = place("stretched", 88000, 50000, 1);
    stretched->setStretchRatio(1.25);
    TimelineItem* looped = place("looped", 44100, 200000, 0, true);
    looped->setLeftRepeatLength(44100);
    looped->setRightRepeatLength(44100);
    looped->updateRepeats(&deck());
    const std::vector<CurvePoint> points = automate(*looped, "Eq");
    const QString cutPath = pathOf(cut), stretchedPath = pathOf(stretched), loopedPath = pathOf(looped);

    const int id = gear->saveTimelineAs(QStringLiteral("Round trip"));
    qDeleteAll(rowsOf(id, 3));
    deck().removeAllItems();
    ASSERT_TRUE(clipsOf(deck()).empty());

    // The rows are read on this (the GUI) thread; the clips are built on another.
    const std::vector<CollectionClip> described = readCollectionClips(*library, *library->collection(id), 0);
    ASSERT_EQ(described.size(), 3u);
    std::vector<TimelineItem*> built;
    bool builtOnGui = false;
    std::thread worker([&] {
        builtOnGui = QThread::currentThread() == QCoreApplication::instance()->thread();
        for (const CollectionClip& clip : described)
            built.push_back(buildCollectionClip(clip, cache.get(), clip.effects.isEmpty() ? &manager : nullptr));
    });
    worker.join();
    EXPECT_FALSE(builtOnGui);
    for (TimelineItem* item : built) {
        deck().addItem(item, false);
        item->updateRepeats(&deck());
    }

    const std::vector<TimelineItem*> clips = clipsOf(deck());
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(pathOf(clips[0]), cutPath);
    EXPECT_EQ(clips[0]->cutIn(), 1000);
    EXPECT_EQ(clips[0]->cutOut(), 30000);
    EXPECT_EQ(pathOf(clips[1]), stretchedPath);
    EXPECT_EQ(clips[1]->position(), 50000);
    EXPECT_EQ(clips[1]->row(), 1);
    EXPECT_DOUBLE_EQ(clips[1]->stretchRatio(), 1.25);
    EXPECT_EQ(clips[1]->cutIn(), 0);
    EXPECT_EQ(clips[1]->cutOut(), 88000);
    EXPECT_EQ(pathOf(clips[2]), loopedPath);
    EXPECT_EQ(clips[2]->position(), 200000);
    EXPECT_EQ(clips[2]->leftRepeats().size(), 1u);
    EXPECT_EQ(clips[2]->rightRepeats().size(), 1u);
    ASSERT_EQ(clips[2]->effects().size(), 1u);
    engine::fx::AudioEffectIf& eq = *clips[2]->effects().front();
    std::vector<EffectParameter> parameters;
    eq.getParameters(parameters);
    ASSERT_TRUE(eq.hasAutomation(parameters.front()));
    AutomationCurve::Reader reader(*eq.automation(parameters.front()));
    EXPECT_EQ(reader.list(), points);
    // Only the automated parameter has a curve.
    EXPECT_FALSE(eq.hasAutomation(parameters.back()));
}

TEST_F(DeckLibraryTest, APlainCollectionStepsDownItsRowsAndSkipsMissingTracks)
{
    ASSERT_TRUE(opened_);
    QStringList paths;
    // Tracks of different lengths: the library tells equal files apart only by their content.
    for (int i = 0; i < 4; ++i)
        paths.append(QString::fromUtf8(writeTrack("p" + std::to_string(i), 4410 + i).c_str()));
    for (const QString& path : paths)
        ASSERT_FALSE(library->addTrack(path).isEmpty());
    const int id = library->collection(library->addCollection(QStringLiteral("Crate"), false))->id();
    library->addTrackToCollection(paths[0], id);
    library->addTrackToCollection(paths[1], id);
    library->addTrackToCollection(QByteArray("{no such track}"), id);
    library->addTrackToCollection(paths[2], id);
    library->addTrackToCollection(paths[3], id);

    const std::vector<CollectionClip> clips = readCollectionClips(*library, *library->collection(id), 2);
    ASSERT_EQ(clips.size(), 4u);
    const int rows[] = {2, 3, 3, 4};
    for (size_t i = 0; i < clips.size(); ++i) {
        EXPECT_EQ(clips[i].path, paths[static_cast<qsizetype>(i)]);
        EXPECT_EQ(clips[i].row, rows[i]) << i;
        EXPECT_FALSE(clips[i].restore);
    }
}

TEST_F(DeckLibraryTest, ADropAddsTheAudioFilesTheLibraryLacks)
{
    ASSERT_TRUE(opened_);
    const QString known = QString::fromUtf8(writeTrack("known", 4400).c_str());
    ASSERT_FALSE(library->addTrack(known).isEmpty());
    const QString dropped = QString::fromUtf8(writeTrack("dropped", 4410).c_str());
    const QString text = QString::fromStdString(home.file("notes.txt"));
    const QStringList added = deck_drops::addDroppedFiles(
        library, {QUrl::fromLocalFile(known), QUrl::fromLocalFile(dropped), QUrl::fromLocalFile(text)}, gear.get());
    EXPECT_EQ(added, QStringList({dropped}));
    // Stored, then shown as a row of the library's model a moment later.
    EXPECT_TRUE(pump([&] { return library->trackExists(dropped) && library->trackCount() == 2; }));
    EXPECT_FALSE(library->trackExists(text));
    EXPECT_EQ(library->trackCount(), 2);

    // The collection a drag names is found by its id.
    const int id = library->collection(library->addCollection(QStringLiteral("Crate"), false))->id();
    QMimeData mime;
    mime.setText(QString::number(id));
    EXPECT_EQ(deck_drops::draggedCollection(library, &mime), library->collection(id));
    mime.setText(QString::number(id + 50));
    EXPECT_EQ(deck_drops::draggedCollection(library, &mime), nullptr);
}

// A drop on a deck follows the one rule for what is audio: files under audio names that no decoder opens (empty,
// text, a macOS resource copy) become no tracks; the audio file dropped with them does.
TEST_F(DeckLibraryTest, ADropAddsNoFileThatIsNotAudio)
{
    ASSERT_TRUE(opened_);
    const QString dropped = QString::fromUtf8(writeTrack("dropped", 4410).c_str());
    QList<QUrl> urls;
    QStringList notAudio;
    const struct
    {
        const char* name;
        QByteArray bytes;
    } files[] = {
        {"empty.mp3", QByteArray()},
        {"notes.flac", QByteArray("this is a text file, not audio\n")},
        {"noise.wav", QByteArray(2048, '\x5a')},
    };
    for (const auto& file : files) {
        const QString path = QString::fromStdString(home.file(file.name));
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(file.bytes) == file.bytes.size()) << file.name;
        out.close();
        urls << QUrl::fromLocalFile(path);
        notAudio << path;
    }
    const QString resource = QFileInfo(dropped).absolutePath() + QStringLiteral("/._") + QFileInfo(dropped).fileName();
    ASSERT_TRUE(QFile::copy(dropped, resource));
    urls << QUrl::fromLocalFile(resource);
    notAudio << resource;
    // Last: the files are handled in their order, so once it is a track the others were handled.
    urls << QUrl::fromLocalFile(dropped);

    deck_drops::addDroppedFiles(library, urls, gear.get());
    // Known as a track first, then shown as a row of the table, which the count counts.
    EXPECT_TRUE(pump([&] { return library->trackExists(dropped) && library->trackCount() > 0; }));
    for (const QString& path : std::as_const(notAudio))
        EXPECT_FALSE(library->trackExists(path)) << qPrintable(path);
    EXPECT_EQ(library->trackCount(), 1);
}

TEST_F(DeckLibraryTest, ADetectedTempoReachesTheTracksRow)
{
    ASSERT_TRUE(opened_);
    const QString path = QString::fromUtf8(writeTrack("tempo", 4410).c_str());
    ASSERT_FALSE(library->addTrack(path).isEmpty());
    gear->onItemBpmChange(126.5, common::qStringToString(path));
    // Also a path the library lacks, which changes nothing.
    gear->onItemBpmChange(99.0, String("/nowhere/else.wav"));
    ASSERT_TRUE(pump([&] { return library->track(path)->tempo() == 126.5; }));
    // Committed by the library's worker.
    const auto stored = [&] {
        QSqlQuery query;
        query.prepare(QStringLiteral("SELECT tempo FROM library_tracks WHERE url = ?"));
        query.addBindValue(path);
        return query.exec() && query.next() ? query.value(0).toDouble() : -1.0;
    };
    EXPECT_TRUE(pump([&] { return stored() == 126.5; })) << stored();
}

TEST_F(DeckLibraryTest, ACaptionReadsArtistAndTitleFromTheLibrary)
{
    ASSERT_TRUE(opened_);
    const QString path = QString::fromUtf8(writeTrack("caption", 4410).c_str());
    ASSERT_FALSE(library->addTrack(path).isEmpty());
    LibraryTrack* track = library->track(path);
    track->setArtist(QStringLiteral("Nina"));
    track->setTitle(QStringLiteral("Night Drive"));
    const QString title = libraryCaptionTitle(library, path);
    EXPECT_EQ(title, QStringLiteral("Nina - Night Drive"));
    EXPECT_EQ(sw::application::paint::captionText(title, 124.0, 1.02),
              QStringLiteral("Nina - Night Drive (124 bpm) (pitch: 2 %)"));
    track->setArtist(QString());
    EXPECT_EQ(libraryCaptionTitle(library, path), QStringLiteral("Night Drive")) << "no bare dash without an artist";
    EXPECT_TRUE(libraryCaptionTitle(library, QStringLiteral("/not/in/library.wav")).isEmpty());
    EXPECT_TRUE(libraryCaptionTitle(nullptr, path).isEmpty());
}

// A file whose decoder reads no tags (FLAC, WAV, AIFF) is named on the deck by the library's tags, as the browser
// names it; an empty timeline leaves the title empty, which the skin shows as no track loaded.
TEST_F(DeckLibraryTest, TheDeckTitleOfAnUntaggedFileIsTheLibrarysArtistAndTitle)
{
    ASSERT_TRUE(opened_);
    sw::application::Timeline view;
    view.setLibrary(library);
    view.setContainer(&deck());
    TimelineItem* clip = place("machine_wars", 44100, 0, 0);
    ASSERT_TRUE(pump([&] { return view.title() == QStringLiteral("machine_wars.wav"); }))
        << "a file the library lacks: " << view.title().toStdString();

    const QString path = pathOf(clip);
    ASSERT_FALSE(library->addTrack(path).isEmpty());
    LibraryTrack* track = library->track(path);
    track->setArtist(QStringLiteral("Nina"));
    track->setTitle(QStringLiteral("Machine Wars"));
    library->trackModel()->trackChanged(track);
    EXPECT_TRUE(pump([&] { return view.title() == QStringLiteral("Nina - Machine Wars"); }))
        << view.title().toStdString();

    deck().removeAllItems();
    EXPECT_TRUE(pump([&] { return view.title().isEmpty(); })) << view.title().toStdString();
    view.setContainer(nullptr);
}

// The deck names a track as the browser does, by the tags the library's reader reads, whatever the file's format:
// for a file the library lacks (loaded from a folder) its own tags, for a track the library has its record.
TEST_F(DeckLibraryTest, TheDeckTitleIsTheLibrarysTagsInEveryFormat)
{
    ASSERT_TRUE(opened_);
    sw::application::Timeline view;
    view.setLibrary(library);
    view.setContainer(&deck());
    // What the deck window shows: the view's title signal, taken queued as the window takes it.
    QObject window;
    QString shown;
    QObject::connect(
        &view, &sw::application::Timeline::onTitleChanged, &window, [&shown](const QString& title) { shown = title; },
        Qt::QueuedConnection);
    using kestro::test::TaggedFormat;
    const struct
    {
        const char* file;
        TaggedFormat format;
        const char* artist;
        const char* title; // empty: the file has no tags
        bool inLibrary;
        const char* shown;
    } cases[] = {
        {"mw_tagged.flac", TaggedFormat::Flac, "Kay", "Machine Wars (Tagged)", false, "Kay - Machine Wars (Tagged)"},
        {"drive.mp3", TaggedFormat::Mp3, "Kay", "Night Drive", false, "Kay - Night Drive"},
        {"vorbis.ogg", TaggedFormat::Ogg, "", "Ogg Title", false, "Ogg Title"},
        {"aac.m4a", TaggedFormat::M4a, "Mo", "Aac Title", false, "Mo - Aac Title"},
        {"untagged.wav", TaggedFormat::Wav, "", "", false, "untagged.wav"},
        {"untagged.flac", TaggedFormat::Flac, "", "", false, "untagged.flac"},
        // The library's record wins over the file's tags (it may have been edited since).
        {"known.flac", TaggedFormat::Flac, "Kay", "Machine Wars (Tagged)", true, "Nina - Machine Wars (Edit)"},
        {"known.mp3", TaggedFormat::Mp3, "Kay", "Night Drive", true, "Nina - Machine Wars (Edit)"},
    };
    for (const auto& c : cases) {
        const std::string name = c.file;
        const std::string path = home.file(name);
        if (c.title[0] != '\0')
            ASSERT_TRUE(kestro::test::writeTaggedAudio(path, c.format, {.artist = c.artist, .title = c.title})) << name;
        else
            ASSERT_TRUE(kestro::test::writeUntaggedAudio(path, c.format)) << name;
        const QString file = QString::fromStdString(path);
        if (c.inLibrary) {
            ASSERT_FALSE(library->addTrack(file).isEmpty());
            LibraryTrack* track = library->track(file);
            track->setArtist(QStringLiteral("Nina"));
            track->setTitle(QStringLiteral("Machine Wars (Edit)"));
            library->trackModel()->trackChanged(track);
        }
        auto* item = new TimelineItem(String(path.c_str()), 0, 0, cache.get(), &manager);
        ASSERT_TRUE(kestro::test::eventually([&] { return item->isReady(); })) << name;
        deck().addItem(item, false);
        EXPECT_TRUE(pump([&] { return view.title() == QString::fromUtf8(c.shown); }))
            << name << ": the view names " << view.title().toStdString() << ", not " << c.shown;
        // Every title on its way to the window arrives, the last one last. The notification thread sets the view's
        // title before it posts the announcement, so the window may hear of it a little after the view names it:
        // wait for it, then let whatever else is on its way arrive and check that none of it was older.
        EXPECT_TRUE(pump([&] { return shown == QString::fromUtf8(c.shown); }))
            << name << ": the deck shows " << shown.toStdString();
        for (int drain = 0; drain < 2; ++drain) {
            bool drained = false;
            QMetaObject::invokeMethod(
                &window, [&drained] { drained = true; }, Qt::QueuedConnection);
            ASSERT_TRUE(pump([&] { return drained; }));
        }
        EXPECT_EQ(shown, QString::fromUtf8(c.shown)) << name << ": a late announcement left " << shown.toStdString();
        deck().removeAllItems();
        ASSERT_TRUE(pump([&] { return view.title().isEmpty() && shown.isEmpty(); })) << shown.toStdString();
    }
    view.setContainer(nullptr);
}

// A change of the library that leaves every shown caption as it is (another track added or retitled, the shown
// track's rating) does not redraw the timeline; a shown track's new title redraws it.
TEST_F(DeckLibraryTest, OnlyAChangedCaptionRedrawsTheTimeline)
{
    ASSERT_TRUE(opened_);
    sw::application::Timeline view;
    view.setLibrary(library);
    view.setContainer(&deck());
    TimelineItem* clip = place("machine_wars", 44100, 0, 0);
    const QString path = pathOf(clip);
    ASSERT_FALSE(library->addTrack(path).isEmpty());
    LibraryTrack* track = library->track(path);
    LibraryTrackModel* tracks = library->trackModel();
    track->setTitle(QStringLiteral("Machine Wars"));
    tracks->trackChanged(track);
    ASSERT_TRUE(pump([&] { return view.title() == QStringLiteral("Machine Wars"); })) << view.title().toStdString();
    // Runs what was posted to the GUI thread so far (a caption look among it).
    auto drain = [&] {
        bool ran = false;
        QMetaObject::invokeMethod(
            &view, [&ran] { ran = true; }, Qt::QueuedConnection);
        return pump([&] { return ran; });
    };
    ASSERT_TRUE(drain());
    const int before = view.viewportRef()->changeCount();

    const QString otherPath = QString::fromUtf8(writeTrack("other", 4410).c_str());
    ASSERT_FALSE(library->addTrack(otherPath).isEmpty());
    LibraryTrack* other = library->track(otherPath);
    other->setTitle(QStringLiteral("Other"));
    tracks->trackChanged(other);
    ASSERT_TRUE(drain());
    ASSERT_TRUE(tracks->setData(tracks->index(tracks->rowOfTrack(track->id()), LibraryTrackModel::ColumnRating), 3));
    ASSERT_TRUE(drain());
    EXPECT_EQ(view.viewportRef()->changeCount(), before);
    EXPECT_EQ(view.title(), QStringLiteral("Machine Wars"));

    track->setTitle(QStringLiteral("Machine Wars II"));
    tracks->trackChanged(track);
    EXPECT_TRUE(pump([&] { return view.title() == QStringLiteral("Machine Wars II"); })) << view.title().toStdString();
    EXPECT_GT(view.viewportRef()->changeCount(), before);
    view.setContainer(nullptr);
}

TEST_F(DeckLibraryTest, PlayingAClipCountsOnePlay)
{
    ASSERT_TRUE(opened_);
    loadOne(4 * 44100);
    const QString path = pathOf(clipsOf(deck()).front());
    ASSERT_TRUE(library->trackExists(path) || !library->addTrack(path).isEmpty());
    const QString plays = QStringLiteral("SELECT play_count FROM library_tracks WHERE url = ?");
    ASSERT_EQ(count(plays, path), 0);
    gear->play();
    ASSERT_TRUE(runUntil([&] { return count(plays, path) == 1; }));
    // Playing on, stopping and playing again count nothing more.
    ASSERT_TRUE(runUntil([&] { return deck().playPosition() > 44100; }));
    gear->stop();
    settle();
    gear->play();
    runUntil([] { return false; }, 200);
    EXPECT_EQ(count(plays, path), 1);
}

} // namespace
