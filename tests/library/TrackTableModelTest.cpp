#include "TrackTableFixture.h"

#include "common/FileNames.h"
#include "library/ITunesTracksModel.h"
#include "library/LibraryDatabase.h"
#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/TrackColumns.h"
#include "library/TrackOrder.h"
#include "library/TrackTableModel.h"

#include <QHash>
#include <QItemSelectionModel>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

namespace
{

using kestro::test::TableTrack;
using kestro::test::TrackTableFixture;

struct FilterCase
{
    const char* name;
    int flags;
    int minimumPlayCount;
    int minimumRating;
    bool analysedWanted;
    int collectionId;
    int playlistId;
    QStringList expected;
};

// Sets the case's filter and checks that the rows change at the refresh and not before.
void applyCase(TrackTableFixture& f, TrackTableModel& table, const FilterCase& c)
{
    SCOPED_TRACE(c.name);
    const QStringList before = [&] {
        QStringList titles;
        for (int row = 0; row < table.rowCount(); ++row)
            titles << table.index(row, 0).data().toString();
        return titles;
    }();
    table.resetFilter();
    table.setFilterFlags(c.flags);
    table.setMinimumPlayCount(c.minimumPlayCount);
    table.setMinimumRating(c.minimumRating);
    table.setAnalysedWanted(c.analysedWanted);
    table.setCollectionId(c.collectionId);
    table.setPlaylistId(c.playlistId);
    QStringList now;
    for (int row = 0; row < table.rowCount(); ++row)
        now << table.index(row, 0).data().toString();
    EXPECT_EQ(now, before) << "rows changed before the refresh";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !table.isRefreshPending(); }, 5000));
    now.clear();
    for (int row = 0; row < table.rowCount(); ++row)
        now << table.index(row, 0).data().toString();
    EXPECT_EQ(now, c.expected);
    Q_UNUSED(f);
}

class TrackTableModelTest : public TrackTableFixture
{};

TEST_F(TrackTableModelTest, FiltersOnTheLibrarySourceTakeEffectAtTheRefresh)
{
    const int a = add({.title = "A", .playCount = 0, .rating = 0, .analysed = 0, .persistentId = "{a}"});
    add({.title = "B", .playCount = 2, .rating = 1, .analysed = 1, .persistentId = "{b}"});
    const int c = add({.title = "C", .playCount = 1, .rating = 4, .analysed = 1, .persistentId = "{c}"});
    add({.title = "D", .playCount = 0, .rating = 5, .analysed = 0, .persistentId = "{d}"});
    add({.title = "Gone", .playCount = 9, .rating = 5, .analysed = 1, .persistentId = "{g}", .missing = 1});
    addToCollection(7, "{b}");
    addToCollection(7, "{d}");
    addToCollection(7, "{g}");
    addToCollection(8, "{a}");
    // On the library source the playlist test reads the library ids (column 19).
    makeModels({}, {}, {ITunesPlaylist{3, "Set", {a, c}}});
    EXPECT_EQ(titles(), (QStringList{"A", "B", "C", "D"}));

    const FilterCase cases[] = {
        {"nothing", TRACKFILTER_NOTHING, -1, -1, true, -1, -1, {}},
        {"everything", 0, -1, -1, true, -1, -1, {"A", "B", "C", "D"}},
        {"played once", TRACKFILTER_PLAYCOUNT, 1, -1, true, -1, -1, {"B", "C"}},
        {"rated 4", TRACKFILTER_RATING, -1, 4, true, -1, -1, {"C", "D"}},
        {"analysed", TRACKFILTER_ANALYSED, -1, -1, true, -1, -1, {"B", "C"}},
        {"not analysed", TRACKFILTER_ANALYSED, -1, -1, false, -1, -1, {"A", "D"}},
        {"collection 7", TRACKFILTER_COLLECTION, -1, -1, true, 7, -1, {"B", "D"}},
        {"collection 7 rated 5", TRACKFILTER_COLLECTION | TRACKFILTER_RATING, -1, 5, true, 7, -1, {"D"}},
        {"played twice and analysed", TRACKFILTER_PLAYCOUNT | TRACKFILTER_ANALYSED, 2, -1, true, -1, -1, {"B"}},
        {"playlist", TRACKFILTER_ITUNESPLAYLIST, -1, -1, true, -1, 3, {"A", "C"}},
        {"playlist replaces collection", TRACKFILTER_ITUNESPLAYLIST | TRACKFILTER_COLLECTION, -1, -1, true, 7, 3,
         {"A", "C"}},
        {"unknown collection", TRACKFILTER_COLLECTION, -1, -1, true, 99, -1, {}},
        {"nothing above a byte", 0x100 | TRACKFILTER_NOTHING, -1, -1, true, -1, -1, {}},
    };
    for (const FilterCase& c : cases)
        applyCase(*this, *table, c);

    // A rating changed in the library counts at the next refresh, also for a filter used before.
    const FilterCase rated = {"rated 4 again", TRACKFILTER_RATING, -1, 4, true, -1, -1, {"C", "D"}};
    applyCase(*this, *table, rated);
    ASSERT_TRUE(library->setData(library->index(0, LibraryTrackModel::ColumnRating), 4));
    ASSERT_TRUE(library->submit());
    applyCase(*this, *table, {"rated 4 after the edit", TRACKFILTER_RATING, -1, 4, true, -1, -1, {"A", "C", "D"}});
}

TEST_F(TrackTableModelTest, FiltersOnTheITunesSourceReadItsOwnRows)
{
    const QString analysedPath = path("music/x.mp3");
    ASSERT_TRUE(writeFile(analysedPath, "audio"));
    ASSERT_TRUE(writeTrackData(analysedPath, 120.0f));
    add({.title = "Library", .playCount = 5, .rating = 5, .persistentId = "{l}"});
    addToCollection(7, "{l}");
    makeModels({{.title = "X", .path = analysedPath}, {.title = "Y"}, {.title = "Z"}}, {11, 12, 13},
               {ITunesPlaylist{3, "Old", {11, 13}}, ITunesPlaylist{4, "Other", {11}}, ITunesPlaylist{3, "New", {12, 13}}});

    // Settings made before a source change hold at once with it.
    table->setFilterFlags(TRACKFILTER_ITUNESPLAYLIST);
    table->setPlaylistId(3);
    table->setSourceModel(iTunes.get());
    EXPECT_EQ(titles(), (QStringList{"Y", "Z"})) << "the last playlist with the id";

    const FilterCase cases[] = {
        {"nothing", TRACKFILTER_NOTHING, -1, -1, true, -1, -1, {}},
        {"everything", 0, -1, -1, true, -1, -1, {"X", "Y", "Z"}},
        {"playlist 4", TRACKFILTER_ITUNESPLAYLIST, -1, -1, true, -1, 4, {"X"}},
        {"unknown playlist", TRACKFILTER_ITUNESPLAYLIST, -1, -1, true, -1, 5, {}},
        // iTunes rows have no play counts, ratings or persistent ids.
        {"played once", TRACKFILTER_PLAYCOUNT, 1, -1, true, -1, -1, {}},
        {"no minimum", TRACKFILTER_PLAYCOUNT | TRACKFILTER_RATING, -1, -1, true, -1, -1, {"X", "Y", "Z"}},
        {"collection", TRACKFILTER_COLLECTION, -1, -1, true, 7, -1, {}},
        {"analysed", TRACKFILTER_ANALYSED, -1, -1, true, -1, -1, {"X"}},
        {"not analysed", TRACKFILTER_ANALYSED, -1, -1, false, -1, -1, {"Y", "Z"}},
        {"playlist and analysed", TRACKFILTER_ITUNESPLAYLIST | TRACKFILTER_ANALYSED, -1, -1, false, -1, 3, {"Y", "Z"}},
    };
    for (const FilterCase& c : cases)
        applyCase(*this, *table, c);

    // Back on the library: its own rows under the settings taken at the change.
    table->resetFilter();
    table->setSourceModel(library.get());
    EXPECT_EQ(titles(), (QStringList{"Library"}));
}

// The titles of the rows when the table is sorted by `column`.
QStringList sortedTitles(TrackTableModel& table, int column, Qt::SortOrder order)
{
    table.sort(column, order);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !table.isRefreshPending(); }, 5000));
    QStringList titles;
    for (int row = 0; row < table.rowCount(); ++row)
        titles << table.index(row, 0).data().toString();
    return titles;
}

TEST_F(TrackTableModelTest, SortingEveryColumnAgreesAcrossSourcesAndWithTheRule)
{
    const QList<TableTrack> tracks = {
        {.title = "banana", .artist = "Zed", .album = "", .year = 2001, .comment = "b", .track = 3, .genre = "House",
         .length = 600, .tempo = 128, .key = "8A", .playCount = 3, .rating = 2, .persistentId = "{3}"},
        {.title = "Apple", .artist = "zed", .album = "Émile", .year = 1999, .comment = "", .track = 10,
         .genre = "house", .length = 120, .tempo = 95, .key = "10B", .playCount = 1, .rating = 5,
         .persistentId = "{1}"},
        {.title = "Émile", .artist = "Abba", .album = "zoo", .year = 2001, .comment = "a", .track = 2,
         .genre = "Techno", .length = 59, .tempo = 174, .key = "8A", .playCount = 0, .rating = 0,
         .persistentId = "{2}"},
        {.title = "cherry", .artist = "", .album = "Zoo", .year = 0, .comment = "a", .track = 2, .genre = "",
         .length = 3599, .tempo = 0, .key = "", .playCount = 3, .rating = 2, .persistentId = ""},
        {.title = "date", .artist = "abba", .album = "apple", .year = 2010, .comment = "B", .track = 0,
         .genre = "Ambient", .length = 61, .tempo = 128, .key = "1A", .playCount = 7, .rating = 1,
         .persistentId = "{0}"},
    };
    QList<int> ids;
    for (const TableTrack& t : tracks)
        ids << add(t);
    makeModels(tracks, ids);

    // What the rule says, written out for a few columns.
    struct Expected
    {
        int column;
        Qt::SortOrder order;
        QStringList titles;
    };
    const Expected expected[] = {
        {TRACKCOLUMN_TITLE, Qt::AscendingOrder, {"Apple", "banana", "cherry", "date", "Émile"}},
        {TRACKCOLUMN_TITLE, Qt::DescendingOrder, {"Émile", "date", "cherry", "banana", "Apple"}},
        // "0:59" < "1:01" < "2:00" < "10:00" < "59:59": seconds, not text.
        {TRACKCOLUMN_LENGTH, Qt::AscendingOrder, {"Émile", "date", "Apple", "banana", "cherry"}},
        // Ties keep the source order in both directions.
        {TRACKCOLUMN_YEAR, Qt::DescendingOrder, {"date", "banana", "Émile", "Apple", "cherry"}},
        {TRACKCOLUMN_ARTIST, Qt::AscendingOrder, {"cherry", "Émile", "date", "banana", "Apple"}},
        {TRACKCOLUMN_ART, Qt::DescendingOrder, {"banana", "Apple", "Émile", "cherry", "date"}},
    };
    for (const Expected& e : expected)
        EXPECT_EQ(sortedTitles(*table, e.column, e.order), e.titles) << e.column << " " << e.order;

    // Every column both ways: the library's statement agrees with the rule applied to the shown values, and the
    // iTunes source with the library where both show the column.
    const QList<int> bothShow = {0, 1, 2, 6, 7, 8, 9, 10, 12, 13, 17, 19};
    for (int column = 0; column < kTrackColumnCount; ++column) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            SCOPED_TRACE(testing::Message() << "column " << column << " order " << order);
            table->setSourceModel(library.get());
            const QStringList fromLibrary = sortedTitles(*table, column, order);
            QList<int> reference(library->rowCount());
            std::iota(reference.begin(), reference.end(), 0);
            std::stable_sort(reference.begin(), reference.end(), [&](int x, int y) {
                const QVariant a = library->index(x, column).data();
                const QVariant b = library->index(y, column).data();
                return order == Qt::AscendingOrder ? TrackOrder::compare(column, a, b) < 0
                                                   : TrackOrder::compare(column, b, a) < 0;
            });
            QStringList referenceTitles;
            for (int row : reference)
                referenceTitles << library->index(row, 0).data().toString();
            EXPECT_EQ(fromLibrary, referenceTitles);
            if (bothShow.contains(column)) {
                table->setSourceModel(iTunes.get());
                EXPECT_EQ(sortedTitles(*table, column, order), fromLibrary);
            }
        }
    }
}

TEST_F(TrackTableModelTest, SearchLooksAtTheEnabledFieldsIgnoringCase)
{
    add({.title = "Night Drive", .artist = "ÅSA Berg", .album = "Roads", .year = 1999, .comment = "vinyl rip",
         .track = 7, .genre = "Synthwave", .tempo = 127.6, .key = "8A", .path = "/music/abc/one.mp3"});
    add({.title = "Morning", .artist = "Kay", .album = "ABCs", .year = 2012, .comment = "", .track = 12,
         .genre = "House", .tempo = 128, .key = "11B", .path = "/music/two.mp3"});
    add({.title = "Noon", .artist = "Lee", .album = "", .year = 128, .genre = "Techno", .tempo = 140,
         .path = "/music/three.mp3"});
    makeModels();
    const QStringList all = {"artist", "title", "album", "comment", "genre", "tempo", "remixer", "composer",
                             "label", "year", "track", "key", "grouping", "path"};
    struct Case
    {
        QStringList fields;
        QString text;
        QStringList expected;
    };
    const Case cases[] = {
        {all, "", {"Night Drive", "Morning", "Noon"}},
        {all, "abc", {"Night Drive", "Morning"}},        // the path of one, the album of the other
        {{"artist", "title"}, "abc", {}},
        {{"album"}, "aBc", {"Morning"}},
        {{"artist"}, "åsa", {"Night Drive"}},            // folded beyond ASCII
        {{"tempo"}, "128", {"Night Drive", "Morning"}},  // 127.6 is shown, and searched, as 128
        {{"bpm"}, "128", {"Night Drive", "Morning"}},    // the name the default fields use
        {{"year"}, "128", {"Noon"}},
        {{"track"}, "12", {"Morning"}},
        {{"key"}, "8a", {"Night Drive"}},
        {{}, "a", {}},                                   // no field enabled: nothing matches
        {{"Title"}, "noon", {}},                         // names are compared as written
        {all, "drive\nroads", {}},
        {{"title", "album"}, "driveroads", {}},          // never across two fields
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields.join(',').toStdString() + " / " + c.text.toStdString());
        table->setSearch(c.text, c.fields);
        EXPECT_EQ(titles(), c.expected);
    }

    // Edits made through the library are found at the next search.
    LibraryTrack* morning = library->trackAt(1);
    morning->setTitle(QStringLiteral("Evening"));
    library->submitChangedData(library->index(1, 0));
    table->setSearch(QStringLiteral("even"), all);
    EXPECT_EQ(titles(), (QStringList{"Evening"}));
}

// Names copied from some volumes are decomposed (a letter, then its accent as a combining mark): the search finds a
// track whatever the accents, the letter case and the normalisation form of its text or of the query.
TEST_F(TrackTableModelTest, SearchIgnoresAccentsAndNormalisationForms)
{
    const QString composedCafe = QStringLiteral("Caf\u00e9");    // é as one character (NFC)
    const QString decomposedCafe = QStringLiteral("Cafe\u0301"); // e, then the combining acute accent (NFD)
    const QList<TableTrack> tracks = {
        {.title = composedCafe + QStringLiteral(" del Mar"), .path = "/music/1.mp3"},
        {.title = decomposedCafe + QStringLiteral(" Noir"), .path = "/music/2.mp3"},
        {.title = QStringLiteral("Cafeteria"), .path = "/music/3.mp3"},
        {.title = QStringLiteral("Tea Room"), .artist = QStringLiteral("\u00c5ngstr\u00f6m"), .path = "/music/4.mp3"},
        {.title = QStringLiteral("\ufb01re Walk"), .path = "/music/5.mp3"}, // the "fi" ligature
        {.title = QStringLiteral("\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1"), .path = "/music/6.mp3"},
        {.title = QStringLiteral("Plain"), .path = QStringLiteral("/music/Bj\u00f6rk/7.mp3")},
        // A name that is not UTF-8 (Latin-1): found as it is shown, "caf\u00e9 latin1 00.mp3".
        {.title = QStringLiteral("Old Archive"),
         .path = common::decodeFileName(QByteArray("/music/caf\xe9 latin1 00.mp3"))},
    };
    for (const TableTrack& t : tracks)
        add(t);
    makeModels(tracks);
    const QString noir = decomposedCafe + QStringLiteral(" Noir");
    const QString delMar = composedCafe + QStringLiteral(" del Mar");
    struct Case
    {
        QString text;
        QStringList expected;
    };
    const Case cases[] = {
        {"cafe", {delMar, noir, "Cafeteria", "Old Archive"}},
        {composedCafe, {delMar, noir, "Cafeteria", "Old Archive"}},   // composed query, decomposed row
        {decomposedCafe, {delMar, noir, "Cafeteria", "Old Archive"}}, // decomposed query, composed row
        {QStringLiteral("CAF\u00c9 N"), {noir}},
        {QStringLiteral("cafe\u0301 del"), {delMar}},
        {QStringLiteral("angstrom"), {"Tea Room"}},
        {QStringLiteral("A\u030angstro\u0308m"), {"Tea Room"}}, // both letters decomposed
        {QStringLiteral("fire"), {tracks[4].title}},            // the ligature is two letters
        {QStringLiteral("\u03ba\u03b1\u03bb\u03b7\u03bc\u03b5\u03c1\u03b1"), {tracks[5].title}},
        {QStringLiteral("bjork"), {"Plain"}},
        {QStringLiteral("tea rooms"), {}},
        {QStringLiteral("caf\u00e9 latin1"), {"Old Archive"}},
        {QStringLiteral("CAFE LATIN1 00"), {"Old Archive"}},
    };
    const QStringList fields = {"artist", "title", "path"};
    for (QAbstractItemModel* source :
         {static_cast<QAbstractItemModel*>(library.get()), static_cast<QAbstractItemModel*>(iTunes.get())}) {
        table->setSourceModel(source);
        for (const Case& c : cases) {
            table->setSearch(c.text, fields);
            EXPECT_EQ(titles(), c.expected)
                << c.text.toStdString() << (source == iTunes.get() ? " (iTunes)" : " (library)");
        }
        table->setSearch(QString(), {});
    }

    // A title edited to a decomposed spelling is found by the composed query at the next search.
    table->setSourceModel(library.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->librarySearchReady(); }, 5000));
    LibraryTrack* plain = library->trackAt(6);
    ASSERT_NE(plain, nullptr);
    plain->setTitle(QStringLiteral("Ole\u0301"));
    library->submitChangedData(library->index(6, 0));
    table->setSearch(QStringLiteral("Ol\u00c9"), {"title"});
    EXPECT_EQ(titles(), QStringList{QStringLiteral("Ole\u0301")});
}

TEST_F(TrackTableModelTest, SearchSkipsHitsInFieldsThatAreNotEnabled)
{
    const QList<TableTrack> tracks = {
        {.title = "Abc", .artist = "Kay", .path = "/x/abc.mp3"},
        {.title = "Abc", .artist = "Lee", .path = "/x/other.mp3"},
        {.title = "Zed", .artist = "abc", .path = "/x/zed.mp3"},
    };
    for (const TableTrack& t : tracks)
        add(t);
    makeModels(tracks);
    struct Case
    {
        QStringList fields;
        QStringList expected;
    };
    const Case cases[] = {
        {{"path"}, {"Abc"}}, // the first hit of the first row is in its title
        {{"title"}, {"Abc", "Abc"}},
        {{"artist", "path"}, {"Abc", "Zed"}},
        {{"genre"}, {}},
    };
    for (QAbstractItemModel* source : {static_cast<QAbstractItemModel*>(library.get()),
                                       static_cast<QAbstractItemModel*>(iTunes.get())}) {
        table->setSourceModel(source);
        for (const Case& c : cases) {
            table->setSearch(QStringLiteral("abc"), c.fields);
            EXPECT_EQ(titles(), c.expected) << c.fields.join(',').toStdString()
                                            << (source == iTunes.get() ? " (iTunes)" : " (library)");
        }
        table->setSearch(QString(), {});
    }

    // The library's text read in idle turns finds the same, and tracks added later too.
    table->setSourceModel(library.get());
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->librarySearchReady(); }, 5000));
    const int added = add({.title = "Late abc", .path = "/x/late.mp3"});
    library->showTrack(added);
    table->setSearch(QStringLiteral("ABC"), {"title"});
    EXPECT_EQ(titles(), (QStringList{"Abc", "Abc", "Late abc"}));
}

TEST_F(TrackTableModelTest, SearchOnTheITunesSourceReadsItsRecords)
{
    add({.title = "Library 128.5", .tempo = 128.5});
    makeModels({{.title = "Half", .tempo = 128.5}, {.title = "Whole", .tempo = 128}, {.title = "Other", .tempo = 90}});
    table->setSourceModel(iTunes.get());
    struct Case
    {
        QString text;
        QStringList expected;
    };
    for (const Case& c : {Case{"128.5", {"Half"}}, Case{"128", {"Half", "Whole"}}, Case{"9", {"Other"}},
                          Case{"", {"Half", "Whole", "Other"}}}) {
        table->setSearch(c.text, {"tempo"});
        EXPECT_EQ(titles(), c.expected) << c.text.toStdString();
    }
}

TEST_F(TrackTableModelTest, SelectionFollowsItsTrackThroughSortSearchAndRemoval)
{
    for (const char* title : {"Bravo", "Alpha", "Delta", "Charlie"})
        add({.title = title});
    makeModels();
    QItemSelectionModel selection(table.get());
    selection.setCurrentIndex(table->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    auto selectedTitle = [&] { return selection.currentIndex().data().toString(); };
    ASSERT_EQ(selectedTitle(), "Delta");

    table->sort(TRACKCOLUMN_TITLE, Qt::AscendingOrder);
    waitForRefresh();
    EXPECT_EQ(selection.currentIndex().row(), 3);
    EXPECT_EQ(selectedTitle(), "Delta");
    table->setSearch(QStringLiteral("ta"), {"title"});
    EXPECT_EQ(titles(), (QStringList{"Delta"}));
    EXPECT_EQ(selectedTitle(), "Delta");
    EXPECT_EQ(selection.selectedRows().size(), 1);
    table->setSearch(QString(), {"title"});
    EXPECT_EQ(selectedTitle(), "Delta");

    // A track taken out of the library leaves the table at once; one added appears after the turn.
    const int alpha = library->trackByPath(QStringLiteral("/music/Alpha.mp3"))->id();
    ASSERT_TRUE(library->removeTrack(alpha));
    EXPECT_EQ(titles(), (QStringList{"Bravo", "Charlie", "Delta"}));
    EXPECT_EQ(selectedTitle(), "Delta");
    const int echo = add({.title = "Echo"});
    library->showTrack(echo);
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 4; }, 5000));
    EXPECT_EQ(titles(), (QStringList{"Bravo", "Charlie", "Delta", "Echo"}));
    EXPECT_EQ(selectedTitle(), "Delta");
}

// The rows of a large library move without a walk over all of them through a look-up: a selection finds its row
// again after each layout change without the look-up of rows by key being built, and removed tracks leave without
// every shown row being looked up in the library model.
TEST_F(TrackTableModelTest, ASelectionFollowsSortsAndRemovalsWithoutALookUpOverEveryRow)
{
    QHash<QString, int> ids;
    for (int i = 0; i < 40; ++i) {
        const QString title = QStringLiteral("T%1").arg(i, 2, 10, QLatin1Char('0'));
        ids.insert(title, add({.title = title, .rating = i % 5}));
    }
    makeModels();
    QItemSelectionModel selection(table.get());
    selection.setCurrentIndex(table->index(17, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    auto selectedTitle = [&] { return selection.currentIndex().data().toString(); };
    ASSERT_EQ(selectedTitle(), "T17");
    const int lookUps = table->rowLookupBuilds();

    table->sort(TRACKCOLUMN_TITLE, Qt::DescendingOrder);
    waitForRefresh();
    EXPECT_EQ(selection.currentIndex().row(), 22);
    table->sort(TRACKCOLUMN_RATING, Qt::AscendingOrder);
    waitForRefresh();
    EXPECT_EQ(selectedTitle(), "T17");
    table->setSearch(QStringLiteral("t1"), {"title"});
    EXPECT_EQ(titles().size(), 10);
    EXPECT_EQ(selectedTitle(), "T17");
    table->setSearch(QString(), {"title"});
    table->sort(TRACKCOLUMN_TITLE, Qt::AscendingOrder);
    waitForRefresh();
    EXPECT_EQ(selection.currentIndex().row(), 17);

    // Taken out as a deletion does (a batch) and one by one: the library model's own look-up is built before each.
    ASSERT_GE(library->rowOfTrack(ids.value("T03")), 0);
    int libraryLookUps = library->rowIndexBuilds();
    library->hideTracks({ids.value("T03"), ids.value("T05"), ids.value("T06")});
    EXPECT_EQ(library->rowIndexBuilds(), libraryLookUps) << "the shown rows were looked up in the library model";
    ASSERT_GE(library->rowOfTrack(ids.value("T04")), 0);
    libraryLookUps = library->rowIndexBuilds();
    ASSERT_TRUE(library->removeTrack(ids.value("T04")));
    EXPECT_EQ(library->rowIndexBuilds(), libraryLookUps) << "the shown rows were looked up in the library model";
    EXPECT_EQ(table->rowCount(), 36);
    EXPECT_EQ(titles().mid(2, 3), (QStringList{"T02", "T07", "T08"}));
    EXPECT_EQ(selectedTitle(), "T17");
    EXPECT_EQ(selection.currentIndex().row(), 13);
    EXPECT_EQ(table->rowLookupBuilds(), lookUps) << "a layout change built the look-up over every row";
}

// Tracks the library model appends (a scan's batches) extend the rows in its order without its whole order being
// read again; other changes read it again.
TEST_F(TrackTableModelTest, TracksAppendedToTheLibraryExtendItsOrderWithoutReadingItWhole)
{
    add({.title = "A"});
    const int b = add({.title = "B"});
    makeModels();
    ASSERT_EQ(titles(), (QStringList{"A", "B"}));
    const int reads = table->sourceOrderReads();
    const QList<QStringList> batches = {{"C", "D"}, {"E"}, {"F", "G", "H"}};
    QStringList expected{"A", "B"};
    for (const QStringList& batch : batches) {
        QVector<int> added;
        for (const QString& title : batch)
            added.append(add({.title = title}));
        library->showTracks(added);
        expected += batch;
        EXPECT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == expected.size(); }, 5000));
        EXPECT_EQ(titles(), expected);
    }
    EXPECT_EQ(table->sourceOrderReads(), reads);

    library->hideTrack(b);
    const int c = library->trackByPath(QStringLiteral("/music/C.mp3"))->id();
    ASSERT_TRUE(library->removeTrack(c));
    const int i = add({.title = "I"});
    library->showTrack(i);
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 7; }, 5000));
    EXPECT_EQ(titles(), (QStringList{"A", "D", "E", "F", "G", "H", "I"}));
}

// The titles of the rows as they are now (no waiting).
QStringList shownTitles(const TrackTableModel& table)
{
    QStringList titles;
    for (int row = 0; row < table.rowCount(); ++row)
        titles << table.index(row, 0).data().toString();
    return titles;
}

// Over the library a sort's statement runs on a worker (a whole-table read on this thread fails): the rows stay as
// they are until it answers, the newest sort wins, and what changed meanwhile is in the rows it brings.
TEST_F(TrackTableModelTest, LibrarySortsReadOnAWorkerAndTheNewestWins)
{
    add({.title = "Alpha", .rating = 1});
    add({.title = "Bravo", .rating = 2});
    const int charlie = add({.title = "Charlie", .rating = 0});
    const int delta = add({.title = "Delta", .rating = 4});
    add({.title = "Echo", .rating = 3});
    makeModels();
    ASSERT_EQ(titles(), (QStringList{"Alpha", "Bravo", "Charlie", "Delta", "Echo"}));
    QItemSelectionModel selection(table.get());
    selection.setCurrentIndex(table->index(1, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    auto selectedTitle = [&] { return selection.currentIndex().data().toString(); };
    forbidGuiThreadLibraryBulkReads(true);

    table->sort(TRACKCOLUMN_TITLE, Qt::DescendingOrder);
    table->sort(TRACKCOLUMN_RATING, Qt::DescendingOrder);
    EXPECT_TRUE(table->isRefreshPending());
    EXPECT_EQ(table->sortColumn(), TRACKCOLUMN_RATING);
    EXPECT_EQ(shownTitles(*table), (QStringList{"Alpha", "Bravo", "Charlie", "Delta", "Echo"}));
    // Meanwhile a rating edit and a removal reach the rows shown.
    QSignalSpy changed(table.get(), &QAbstractItemModel::dataChanged);
    ASSERT_TRUE(library->setData(library->index(library->rowOfTrack(charlie), LibraryTrackModel::ColumnRating), 5));
    ASSERT_TRUE(library->submit());
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(table->index(2, TRACKCOLUMN_RATING).data().toInt(), 5);
    ASSERT_TRUE(library->removeTrack(delta));
    EXPECT_EQ(shownTitles(*table), (QStringList{"Alpha", "Bravo", "Charlie", "Echo"}));
    EXPECT_EQ(selectedTitle(), "Bravo");

    EXPECT_EQ(titles(), (QStringList{"Charlie", "Echo", "Bravo", "Alpha"}));
    EXPECT_EQ(selectedTitle(), "Bravo");
    EXPECT_EQ(selection.currentIndex().row(), 2);

    // A sort read before applies at once.
    table->sort(TRACKCOLUMN_TITLE, Qt::AscendingOrder);
    EXPECT_EQ(titles(), (QStringList{"Alpha", "Bravo", "Charlie", "Echo"}));
    table->sort(TRACKCOLUMN_RATING, Qt::DescendingOrder);
    EXPECT_FALSE(table->isRefreshPending());
    EXPECT_EQ(shownTitles(*table), (QStringList{"Charlie", "Echo", "Bravo", "Alpha"}));
}

// A table closed while its workers read (a sort, the search text) lets them go.
TEST_F(TrackTableModelTest, ATableClosedWhileItsWorkersReadGoesAtOnce)
{
    for (const char* title : {"One", "Two", "Three"})
        add({.title = title});
    makeModels();
    table->sort(TRACKCOLUMN_ARTIST, Qt::AscendingOrder);
    table->setSearch(QStringLiteral("o"), {"title"});
    EXPECT_TRUE(table->isRefreshPending());
    tester.reset();
    table.reset();
    // Answers that were on their way are not delivered to the closed table.
    QTest::qWait(10);
}

// The library's search text is read on a worker: a search typed before it is read leaves the rows until it is, the
// last text counting; once read, a keystroke applies at once.
TEST_F(TrackTableModelTest, ASearchBeforeTheLibrarysTextIsReadComesWithIt)
{
    for (const char* title : {"Night", "Morning", "Noon"})
        add({.title = title});
    makeModels();
    forbidGuiThreadLibraryBulkReads(true);
    ASSERT_FALSE(table->librarySearchReady());

    table->setSearch(QStringLiteral("o"), {"title"});
    EXPECT_TRUE(table->isRefreshPending());
    EXPECT_EQ(shownTitles(*table), (QStringList{"Night", "Morning", "Noon"}));
    table->setSearch(QStringLiteral("oo"), {"title"});
    EXPECT_EQ(titles(), QStringList{"Noon"});
    EXPECT_TRUE(table->librarySearchReady());

    table->setSearch(QStringLiteral("n"), {"title"});
    EXPECT_FALSE(table->isRefreshPending());
    EXPECT_EQ(shownTitles(*table), (QStringList{"Night", "Morning", "Noon"}));
}

// What the table keeps of the library (its sorts, its search text) is not used after the library changed while
// another source was shown.
TEST_F(TrackTableModelTest, TracksAddedWhileAnotherSourceIsShownAreThereOnReturn)
{
    add({.title = "Old"});
    makeModels({{.title = "Tune"}});
    table->sort(TRACKCOLUMN_TITLE, Qt::AscendingOrder);
    EXPECT_EQ(titles(), QStringList{"Old"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return table->librarySearchReady(); }, 5000));

    table->setSourceModel(iTunes.get());
    library->showTrack(add({.title = "New"}));
    table->setSourceModel(library.get());
    EXPECT_EQ(titles(), (QStringList{"New", "Old"}));
    table->setSearch(QStringLiteral("new"), {"title"});
    EXPECT_EQ(titles(), QStringList{"New"});
}

// A reset of the library model (another of its selections) under a sort reads the new rows on a worker: the rows
// stay until they are found and move in one layout change, the selection following its track; the newest request
// wins.
TEST_F(TrackTableModelTest, TheLibraryModelsOwnSelectionIsFollowed)
{
    add({.title = "Rated", .rating = 2});
    add({.title = "Plain"});
    add({.title = "Top", .rating = 5});
    makeModels();
    table->sort(TRACKCOLUMN_TITLE, Qt::AscendingOrder);
    ASSERT_EQ(titles(), (QStringList{"Plain", "Rated", "Top"}));
    QItemSelectionModel selection(table.get());
    selection.setCurrentIndex(table->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    forbidGuiThreadLibraryBulkReads(true);
    QSignalSpy resets(table.get(), &QAbstractItemModel::modelReset);

    library->selectDynamicCollection(QStringLiteral("Hot"));
    EXPECT_TRUE(table->isRefreshPending());
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(selection.currentIndex().row(), 2);
    EXPECT_EQ(titles(), (QStringList{"Rated", "Top"}));
    EXPECT_EQ(selection.currentIndex().data().toString(), "Top");
    EXPECT_EQ(selection.currentIndex().row(), 1);

    // The newest wins: the answer read against the "Hot" rows is not shown after the selection changed again.
    library->selectDynamicCollection(QStringLiteral("Most played"));
    library->selectDynamicCollection(QStringLiteral("All tracks"));
    table->sort(TRACKCOLUMN_RATING, Qt::DescendingOrder);
    EXPECT_EQ(titles(), (QStringList{"Top", "Rated", "Plain"}));
    EXPECT_EQ(selection.currentIndex().data().toString(), "Top");
    EXPECT_EQ(selection.currentIndex().row(), 0);

    // A selected track that leaves takes its selection with it.
    selection.setCurrentIndex(table->index(2, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    library->selectDynamicCollection(QStringLiteral("Hot"));
    EXPECT_EQ(titles(), (QStringList{"Top", "Rated"}));
    EXPECT_FALSE(selection.currentIndex().isValid());
    EXPECT_FALSE(selection.hasSelection());
    EXPECT_TRUE(resets.isEmpty());
}

// Changing the source to the library under a sort or a filter reads its rows on a worker: none is shown until they
// are found, and the newest request wins.
TEST_F(TrackTableModelTest, ASourceChangeToTheLibraryUnderASortOrFilterReadsOnAWorker)
{
    add({.title = "Alpha", .rating = 3});
    add({.title = "Bravo", .rating = 1});
    add({.title = "Charlie", .rating = 2});
    makeModels({{.title = "Tune"}});
    forbidGuiThreadLibraryBulkReads(true);
    struct Case
    {
        const char* name;
        int flags;
        int minimumRating;
        int column;
        Qt::SortOrder order;
        int newestColumn; // a sort asked right after the change, or -2
        QStringList expected;
    };
    const Case cases[] = {
        {"a sort", 0, -1, TRACKCOLUMN_TITLE, Qt::DescendingOrder, -2, {"Charlie", "Bravo", "Alpha"}},
        {"a filter", TRACKFILTER_RATING, 2, -1, Qt::AscendingOrder, -2, {"Alpha", "Charlie"}},
        {"both", TRACKFILTER_RATING, 2, TRACKCOLUMN_RATING, Qt::AscendingOrder, -2, {"Charlie", "Alpha"}},
        {"two sorts", 0, -1, TRACKCOLUMN_TITLE, Qt::AscendingOrder, TRACKCOLUMN_RATING, {"Bravo", "Charlie", "Alpha"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table->setSourceModel(iTunes.get());
        table->sort(c.column, c.order);
        table->resetFilter();
        table->setFilterFlags(c.flags);
        table->setMinimumRating(c.minimumRating);
        table->setSourceModel(library.get());
        EXPECT_TRUE(table->isRefreshPending());
        EXPECT_EQ(table->rowCount(), 0);
        if (c.newestColumn != -2)
            table->sort(c.newestColumn, Qt::AscendingOrder);
        EXPECT_EQ(titles(), c.expected);
    }
}

// A sort's answer holds the tracks the library model shows, checked on the worker against its rows at the request
// (a walk over every row on this thread fails): not a track stored but not shown, nor one taken out while the
// statement ran; one shown meanwhile comes with the statement after it.
TEST_F(TrackTableModelTest, ASortsAnswerHoldsTheShownTracksCheckedOnTheWorker)
{
    const int alpha = add({.title = "Alpha", .rating = 1});
    const int bravo = add({.title = "Bravo", .rating = 2});
    add({.title = "Charlie", .rating = 3});
    makeModels();
    const int stored = add({.title = "Stored", .rating = 4}); // not shown by the library model yet
    forbidGuiThreadLibraryBulkReads(true);
    struct Case
    {
        const char* name;
        int column;
        std::function<void()> meanwhile;
        QStringList answered; // the rows its answer shows
        QStringList later;    // the rows once the statement after it answered
    };
    const Case cases[] = {
        {"nothing meanwhile", TRACKCOLUMN_RATING, [] {}, {"Charlie", "Bravo", "Alpha"}, {"Charlie", "Bravo", "Alpha"}},
        {"one taken out",
         TRACKCOLUMN_TITLE,
         [&] { EXPECT_TRUE(library->removeTrack(bravo)); },
         {"Charlie", "Alpha"},
         {"Charlie", "Alpha"}},
        {"one hidden", TRACKCOLUMN_RATING, [&] { library->hideTrack(alpha); }, {"Charlie"}, {"Charlie"}},
        {"one shown", TRACKCOLUMN_TITLE, [&] { library->showTrack(stored); }, {"Charlie"}, {"Stored", "Charlie"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table->sort(c.column, Qt::DescendingOrder);
        ASSERT_TRUE(table->isRefreshPending());
        c.meanwhile();
        const QStringList answered = titles();
        if (answered != c.later)
            EXPECT_EQ(answered, c.answered);
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownTitles(*table) == c.later; }, 5000))
            << shownTitles(*table).join(',').toStdString();
    }
}

TEST_F(TrackTableModelTest, ASourceThatGoesAwayEmptiesTheTable)
{
    makeModels({{.title = "One"}, {.title = "Two"}});
    table->setSourceModel(iTunes.get());
    QItemSelectionModel selection(table.get());
    selection.select(table->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(table->rowCount(), 2);
    iTunes.reset();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(table->sourceModel(), nullptr);
    EXPECT_FALSE(selection.hasSelection());
    EXPECT_FALSE(table->index(0, 0).data().isValid());
    // The library is still there to go back to.
    table->setSourceModel(library.get());
    EXPECT_EQ(table->rowCount(), 0);
}

TEST_F(TrackTableModelTest, DragDataCountsEachRowOnceAndOnlyExistingFiles)
{
    const QString kept = path("music/kept.mp3");
    const QString deleted = path("music/deleted.mp3");
    ASSERT_TRUE(writeFile(kept, "audio"));
    ASSERT_TRUE(writeFile(deleted, "audio"));
    makeModels({{.title = "Kept", .path = kept}, {.title = "Deleted", .path = deleted}});
    table->setSourceModel(iTunes.get());
    ASSERT_TRUE(QFile::remove(deleted));

    struct Case
    {
        const char* name;
        QList<QPair<int, int>> cells; // (row, column)
        int urls;
        QString text;
    };
    const Case cases[] = {
        {"three cells of one row", {{0, 0}, {0, 1}, {0, 17}}, 1, "1 track"},
        {"a deleted file", {{1, 0}, {1, 2}}, 0, "0 tracks"},
        {"both rows", {{0, 0}, {1, 0}}, 1, "1 track"},
        {"a row's cells apart", {{0, 0}, {1, 0}, {0, 3}}, 1, "1 track"},
        {"nothing", {}, 0, "0 tracks"},
    };
    for (const Case& c : cases) {
        QModelIndexList indexes;
        for (const auto& [row, column] : c.cells)
            indexes << table->index(row, column);
        std::unique_ptr<QMimeData> mime(table->mimeData(indexes));
        ASSERT_NE(mime, nullptr) << c.name;
        EXPECT_EQ(mime->urls().size(), c.urls) << c.name;
        EXPECT_EQ(mime->text(), c.text) << c.name;
    }
    EXPECT_EQ(table->mimeTypes(), QStringList{"text/uri-list"});
    EXPECT_EQ(table->headerData(TRACKCOLUMN_BPM, Qt::Horizontal).toString(), "BPM");
}

} // namespace
