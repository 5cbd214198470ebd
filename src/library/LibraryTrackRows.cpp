/*
 * Carries track data between a database row, the plain TrackRow and the LibraryTrack record, and
 * gathers from a file what a new row needs. Rows are read through TrackRowReader, which looks the
 * columns up by name once and then addresses them by their place in kColumns; fillTrack and
 * trackRowOf lead from there into a record and back. For a file, prepareTrack lets the probe
 * decide first, then collects the persistent id, the tempo of the track data, the tags and the
 * fingerprint. Failures come back as zero, empty or invalid values, not as errors.
 */
#include "library/LibraryTrackRows.h"

#include "common/FileNames.h"
#include "common/TextHelpers.h"
#include "engine/cache/IxoFileContainer.h"
#include "engine/cache/IxoFileParser.h"
#include "engine/cache/TrackDataPath.h"
#include "engine/decoder/AudioStream.h"
#include "engine/decoder/DecoderFactory.h"
#include "library/AudioFileUrls.h"
#include "library/LibraryTrack.h"
#include "library/PersistentIdProgressive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The columns in TrackRow's order.
const char* const kColumns[] = {"id",      "persistent_id", "url",    "tempo",  "key",         "play_count",
                                "rating",  "creation_time", "artist", "title",  "album",       "year",
                                "comment", "track",         "genre",  "length", "modified_at", "analysed"};
// The same 18 is the size of TrackRowReader::columns_, and row() uses the places 0 to 17. A new
// column needs all of them changed together, and the text in trackRowColumns too.
static_assert(std::size(kColumns) == 18);

} // namespace

QString trackRowColumns()
{
    // A column left out here raises no error: the reader does not find its name and the field
    // silently becomes zero or empty.
    return QStringLiteral(
        "id, persistent_id, url, tempo, key, play_count, rating, creation_time, artist, title, album, "
        "year, comment, track, genre, length, modified_at, analysed");
}

// Build it after the query was executed, since the column names come from its result. The reader
// keeps only a reference, so the query must outlive it; the caller moves the query on and calls
// row() for each record.
TrackRowReader::TrackRowReader(const QSqlQuery& query)
    : query_(query)
{
    const QSqlRecord record = query.record();
    for (size_t i = 0; i < std::size(kColumns); ++i)
        columns_[i] = record.indexOf(QLatin1String(kColumns[i]));
}

QVariant TrackRowReader::value(int column) const
{
    // indexOf gave -1 for a column the query did not select; the null value returned for it turns
    // into 0 or an empty string in row().
    const int index = columns_[column];
    return index < 0 ? QVariant() : query_.value(index);
}

TrackRow TrackRowReader::row() const
{
    TrackRow row;
    row.id = value(0).toInt();
    row.persistentId = value(1).toByteArray();
    row.path = value(2).toString();
    row.tempo = roundedTempo(value(3));
    row.key = value(4).toString();
    row.playCount = value(5).toInt();
    row.rating = value(6).toInt();
    const QVariant created = value(7);
    // Without this test a NULL would convert to 0 and show as a track added on 1 January 1970.
    if (!created.isNull())
        row.creationTime = QDateTime::fromSecsSinceEpoch(created.toLongLong(), Qt::UTC);
    row.artist = value(8).toString();
    row.title = value(9).toString();
    row.album = value(10).toString();
    row.year = value(11).toInt();
    row.comment = value(12).toString();
    row.trackNumber = value(13).toInt();
    row.genre = value(14).toString();
    row.length = value(15).toInt();
    row.modifiedAt = value(16);
    row.analysed = value(17).toInt() != 0;
    return row;
}

TrackRow trackRowFrom(const QSqlQuery& query)
{
    // Looks up all the names again on each call, which is why a loop over many rows should keep
    // one reader.
    return TrackRowReader(query).row();
}

void fillTrack(LibraryTrack& track, const TrackRow& row)
{
    track.setId(row.id);
    track.setPersistentId(row.persistentId);
    track.setPath(row.path);
    track.setTempo(row.tempo);
    track.setKey(row.key);
    track.setPlayCount(row.playCount);
    track.setRating(row.rating);
    track.setCreationTime(row.creationTime);
    track.setArtist(row.artist);
    track.setTitle(row.title);
    track.setAlbum(row.album);
    track.setYear(row.year);
    track.setComment(row.comment);
    track.setTrackNumber(row.trackNumber);
    track.setGenre(row.genre);
    track.setLength(row.length);
    track.setModificationTime(row.modifiedAt.toDateTime());
    track.setAnalysed(row.analysed);
    // Has to stay last: a setter that marks the record as changed would otherwise make a freshly
    // loaded track look edited, and it would be written back.
    track.setChanged(false);
}

TrackRow trackRowOf(const LibraryTrack& track)
{
    TrackRow row;
    row.id = track.id();
    row.persistentId = track.persistentId();
    row.path = track.path();
    row.tempo = track.tempo();
    row.key = track.key();
    row.playCount = track.playCount();
    row.rating = track.rating();
    row.creationTime = track.creationTime();
    row.artist = track.artist();
    row.title = track.title();
    row.album = track.album();
    row.year = track.year();
    row.comment = track.comment();
    row.trackNumber = track.trackNumber();
    row.genre = track.genre();
    row.length = track.length();
    row.modifiedAt = track.modificationTime();
    row.analysed = track.isAnalysed();
    return row;
}

double roundedTempo(const QVariant& value)
{
    const double tempo = value.toDouble();
    // NaN and infinity would pass through floor unchanged; as 0 they count as no tempo, and
    // comparisons and display get a finite number.
    return std::isfinite(tempo) ? std::floor(tempo + 0.5) : 0.0;
}

double trackDataTempo(const QString& path)
{
    if (path.isEmpty() || !common::fileStatus(path).exists)
        return 0.0;
    engine::tools::IxoFileParser parser;
    if (!parser.parse(common::fileNameToString(path)))
        return 0.0;
    for (auto& block : parser.blocks()) {
        auto* container = dynamic_cast<engine::tools::IxoFileContainer*>(block.get());
        if (container == nullptr)
            continue;
        // Only the first container counts.
        if (container->beatBlocks().empty())
            return 0.0;
        // Cut off, not rounded: 127.9 gives 127 here, while roundedTempo would give 128.
        return std::trunc(static_cast<double>(container->beatBlocks().front()->bpm()));
    }
    return 0.0;
}

bool decodersOpen(const QString& path)
{
    // The decoder lives only for this check; leaving the function destroys it on every path.
    const std::unique_ptr<engine::decoder::DecoderIf> decoder =
        engine::decoder::createDecoder(common::fileNameToString(path), nullptr);
    // A header without samples (a file cut off after it) opens but holds nothing to play.
    return decoder != nullptr && decoder->audioStream() != nullptr && decoder->audioStream()->length() > 0;
}

// Takes the file's state, hashes the content in pieces and takes the state again; only if both
// agree is the result filled in. Every early return hands back the untouched result, whose empty
// digest makes it invalid.
FileFingerprint fileFingerprint(const QString& path)
{
    FileFingerprint result;
    const int fd = common::openFileForReading(path);
    if (fd < 0)
        return result;
    // Whole milliseconds, the rest cut off: 12 s and 345678901 ns give 12345. The cast comes
    // before the multiplication, so a 32-bit time value cannot overflow.
    const auto modifiedOf = [](const struct stat& status) {
        return qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    };
    struct stat before = {};
    // Asks the open descriptor, not the path, so the state belongs to the very file being read
    // even if another takes its name meanwhile. Folders and pipes are turned away; reading a pipe
    // could block.
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode)) {
        ::close(fd);
        return result;
    }
    QCryptographicHash hash(QCryptographicHash::Blake2b_256);
    // One buffer serves the whole file, so memory use does not grow with the file's size. It needs
    // no initial content because read() fills it before it is used.
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 total = 0;
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), static_cast<size_t>(buffer.size()));
        // A signal interrupted the call before any data arrived; that is no fault of the file, so
        // the read is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            return result;
        }
        if (got == 0)
            break;
        // Only the bytes just read are hashed: a read may fill part of the buffer, and the
        // remainder still holds older data.
        hash.addData(QByteArrayView(buffer.constData(), got));
        total += got;
    }
    struct stat after = {};
    // Size and time must be the same before and after, and the bytes read must add up to that
    // size. A file that grows from 1000 to 1200 bytes during the read fails the size test; a
    // rewrite of equal length shows in the time.
    const bool steady = ::fstat(fd, &after) == 0 && after.st_size == before.st_size && total == before.st_size &&
                        modifiedOf(after) == modifiedOf(before);
    ::close(fd);
    if (!steady)
        return result; // written to while it was read
    // An empty file arrives here as well: its size is 0 and its digest, that of no data, still
    // counts as valid.
    result.size = total;
    result.modified = modifiedOf(before);
    result.digest = hash.result();
    return result;
}

bool isAudioFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // The name tests come first because they cost nothing; the decoders open only files whose
    // names pass both.
    return isAudioFilePath(name) && !name.startsWith(QLatin1String("._")) && decodersOpen(path);
}

// The maker, the reader and the probe may each be absent; the field they would fill then keeps its
// default, so without a probe the file counts as audio.
PreparedTrack prepareTrack(const QString& path, PersistentIdProgressive* maker, const TagReader& reader,
                           const AudioProbe& probe)
{
    PreparedTrack prepared;
    prepared.path = QDir::toNativeSeparators(path);
    // The path may hold bytes that are not UTF-8 (FileNames.h): the system is asked with the bytes themselves.
    const common::FileStatus status = common::fileStatus(prepared.path);
    if (status.isFile) {
        // Opening the file is the test itself, as it covers permissions and whatever else could
        // prevent reading. The descriptor is not kept; later steps open the file by its path.
        if (const int fd = common::openFileForReading(prepared.path); fd >= 0) {
            prepared.readable = true;
            ::close(fd);
        }
    }
    if (prepared.readable && probe && !probe(prepared.path)) {
        // The id, tags, tempo, fingerprint and modification time all stay at their defaults, so a
        // caller has to look at audio before using them.
        prepared.audio = false;
        return prepared;
    }
    if (maker != nullptr) {
        prepared.persistentId = maker->makeId(prepared.path, 0);
        // The content tells this file from no other (an equal copy holds its place, or there is no content): the
        // file still is a track of its own.
        if (prepared.persistentId.isEmpty() && prepared.readable)
            prepared.persistentId = QUuid::createUuid().toByteArray(QUuid::WithBraces);
    }
    // The name the analysis writes beside the track (the engine's rule, as LibraryTrack::trackDataFilePath).
    prepared.tempo = trackDataTempo(common::stringToQString(
        engine::tools::trackDataPath(common::fileNameToString(QFileInfo(prepared.path).absoluteFilePath()))));
    if (reader)
        prepared.tags = reader(prepared.path);
    // Reads the whole file, so it comes after the probe's early return: a rejected file never
    // costs a full read.
    if (prepared.readable && prepared.audio)
        prepared.fingerprint = fileFingerprint(prepared.path);
    // Read as UTC from the file system: a local-time conversion here would run the C library's time-zone code on a
    // worker thread while the GUI thread may run it too. The GUI thread turns it into local time.
    if (status.exists)
        prepared.modificationTime = status.modified;
    // A missing file gets a result too, with readable false, an invalid fingerprint and no
    // modification time.
    return prepared;
}
