/*
 * Gives library tests an open database and ways to plant data in it without going through the
 * library's own code. The database opens in a data folder under the temporary home before each
 * test and closes after it. Rows are written and read as plain SQL on Qt's default connection, so
 * the row helpers work only while that database is open. The file helpers all end in a Boolean the
 * test can assert, and audio is built in memory before one shared writer puts it on disk.
 */
#include "LibraryFixture.h"

#include "common/TextHelpers.h"
#include "engine/cache/IxoFileContainer.h"
#include "engine/cache/IxoFileParser.h"
#include "engine/cache/TrackDataPath.h"
#include "library/LibraryDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

namespace kestro::test
{

void LibraryFixture::SetUp()
{
    ASSERT_TRUE(openLibraryDatabaseIn(dataFolder()));
}

void LibraryFixture::TearDown()
{
    // Runs before the close, so that objects waiting for deletion and queued calls still find the
    // database open.
    flushEvents();
    closeLibraryDatabase();
}

QString LibraryFixture::dataFolder() const
{
    return QString::fromStdString(home.file("data"));
}

QString LibraryFixture::path(const QString& relative) const
{
    return QString::fromStdString(home.path()) + QLatin1Char('/') + relative;
}

int LibraryFixture::seed(const SeedTrack& track)
{
    QSqlQuery query;
    query.prepare(QStringLiteral(
        "INSERT INTO library_tracks (id, url, persistent_id, tempo, rating, play_count, creation_time, analysed, "
        "missing, title) VALUES (:id, :url, :pid, :tempo, :rating, :plays, :created, :analysed, :missing, :title)"));
    // An id of 0 or less is bound as a typed null, which leaves the choice to the database;
    // lastInsertId() then reads back what it chose.
    query.bindValue(QStringLiteral(":id"), track.id > 0 ? QVariant(track.id) : QVariant(QMetaType::fromType<int>()));
    query.bindValue(QStringLiteral(":url"), track.url);
    query.bindValue(QStringLiteral(":pid"), persistentIdValue(track.persistentId));
    query.bindValue(QStringLiteral(":tempo"), track.tempo);
    query.bindValue(QStringLiteral(":rating"), track.rating);
    query.bindValue(QStringLiteral(":plays"), track.playCount);
    query.bindValue(QStringLiteral(":created"), QVariant::fromValue<qint64>(track.creationTime));
    query.bindValue(QStringLiteral(":analysed"), track.analysed);
    query.bindValue(QStringLiteral(":missing"), track.missing);
    query.bindValue(QStringLiteral(":title"), track.title);
    if (!query.exec())
        return 0;
    return query.lastInsertId().toInt();
}

QVariant LibraryFixture::scalar(const QString& statement)
{
    QSqlQuery query;
    // A failed statement and an empty result both give an invalid QVariant, which toInt() turns
    // into 0.
    if (!query.exec(statement) || !query.next())
        return {};
    return query.value(0);
}

int LibraryFixture::totalChanges()
{
    return scalar(QStringLiteral("SELECT total_changes()")).toInt();
}

bool LibraryFixture::writeFile(const QString& path, const QByteArray& bytes)
{
    // The result is not checked here: if the folder could not be made, opening the file fails and
    // returns false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool LibraryFixture::writeWav(const QString& path, int seed)
{
    QByteArray samples;
    for (int i = 0; i < 64; ++i) {
        // The remainder stays below 30000 and so fits a qint16: seed 1 gives 131, then 1108, and
        // at i = 31 the sum 30418 wraps to 418.
        const auto value = static_cast<qint16>((seed * 131 + i * 977) % 30000);
        samples.append(reinterpret_cast<const char*>(&value), 2);
    }
    QByteArray header;
    const auto u32 = [&header](quint32 v) { header.append(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&header](quint16 v) { header.append(reinterpret_cast<const char*>(&v), 2); };
    header.append("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 36 header bytes plus 128 sample bytes make
    // 164, in a file of 172.
    u32(36 + static_cast<quint32>(samples.size()));
    header.append("WAVEfmt ");
    u32(16);
    u16(1);         // PCM
    u16(1);         // mono
    u32(44100);     // rate
    u32(44100 * 2); // bytes per second
    u16(2);         // block
    u16(16);        // bits
    header.append("data");
    u32(static_cast<quint32>(samples.size()));
    return writeFile(path, header + samples);
}

bool LibraryFixture::writeTrackData(const QString& audioPath, float bpm)
{
    engine::tools::IxoFileParser parser;
    auto container = std::make_unique<engine::tools::IxoFileContainer>();
    container->setGuid(common::qStringToString(QStringLiteral("0f8b2c1e-3d4a-4b5c-8d6e-7f8091a2b3c4")));
    auto beat = std::make_unique<engine::tools::IxoFileBeat>();
    beat->setBpm(bpm);
    container->beatBlocks().push_back(std::move(beat));
    parser.blocks().push_back(std::move(container));
    return parser.write(engine::tools::trackDataPath(common::qStringToString(audioPath)), false);
}

void LibraryFixture::flushEvents()
{
    // Repeated because a deletion or handler may queue more work; processEvents() alone can leave
    // deferred deletions pending, hence the explicit send.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace kestro::test
