/*
 * Keeps the values of one library track together with a mark for values still to be saved. Edits
 * come through the setters, most of which raise the mark, and whoever has saved the record lowers
 * it again with setChanged. Tags read from the file take another way: applyTags writes the fields
 * directly, leaves the mark alone and reports by signal once all fields are in place.
 */
#include "library/LibraryTrack.h"

#include "common/TextHelpers.h"
#include "engine/cache/TrackDataPath.h"
#include "library/TrackTags.h"

#include <QDir>
#include <QFileInfo>

LibraryTrack::LibraryTrack(QObject* parent)
    : QObject(parent)
{}

LibraryTrack::~LibraryTrack() = default;

void LibraryTrack::setId(int id)
{
    // A record starts at -1, so once it has an id this setter cannot take it away again.
    if (id < 0)
        return;
    id_ = id;
    markChanged();
}

void LibraryTrack::setPersistentId(const QByteArray& persistentId)
{
    persistentId_ = persistentId;
}

void LibraryTrack::setPath(const QString& path)
{
    path_ = path;
    markChanged();
}

void LibraryTrack::setArtist(const QString& artist)
{
    artist_ = artist;
    markChanged();
}

void LibraryTrack::setTitle(const QString& title)
{
    title_ = title;
    markChanged();
}

void LibraryTrack::setAlbum(const QString& album)
{
    album_ = album;
    markChanged();
}

void LibraryTrack::setComment(const QString& comment)
{
    comment_ = comment;
    markChanged();
}

void LibraryTrack::setGenre(const QString& genre)
{
    genre_ = genre;
    markChanged();
}

void LibraryTrack::setYear(int year)
{
    year_ = year;
    markChanged();
}

void LibraryTrack::setTrackNumber(int trackNumber)
{
    trackNumber_ = trackNumber;
    markChanged();
}

void LibraryTrack::setLength(int seconds)
{
    length_ = seconds;
    markChanged();
}

void LibraryTrack::setTempo(double tempo)
{
    tempo_ = tempo;
    markChanged();
}

void LibraryTrack::setKey(const QString& key)
{
    key_ = key;
}

void LibraryTrack::setPlayCount(int playCount)
{
    if (playCount < 0)
        return;
    playCount_ = playCount;
    markChanged();
}

void LibraryTrack::setRating(int rating)
{
    if (rating < 0)
        return;
    rating_ = rating;
    markChanged();
}

void LibraryTrack::setCreationTime(const QDateTime& time)
{
    creationTime_ = time;
}

void LibraryTrack::setModificationTime(const QDateTime& time)
{
    modificationTime_ = time;
}

void LibraryTrack::setChanged(bool changed)
{
    changed_ = changed;
}

bool LibraryTrack::claimForAnalysis()
{
    // The old value is returned, so false tells the caller that the claim is now theirs. There is
    // no lock: two threads calling at once could both read false.
    const bool was = claimedForAnalysis_;
    claimedForAnalysis_ = true;
    return was;
}

QString LibraryTrack::lengthText(int seconds)
{
    const auto total = static_cast<unsigned>(seconds);
    // 125 seconds leave a rest of 5 and 120 / 60 = 2 minutes, shown as "2:05".
    const unsigned rest = total % 60;
    const unsigned minutes = (total - rest) / 60;
    return QString::asprintf("%u:%02u", minutes, rest);
}

QString LibraryTrack::trackDataFilePath() const
{
    if (path_.isEmpty())
        return {};
    // The engine's own rule, so that the name is the one the analysis writes.
    const String absolute = common::qStringToString(QFileInfo(path_).absoluteFilePath());
    return QDir::toNativeSeparators(common::stringToQString(engine::tools::trackDataPath(absolute)));
}

void LibraryTrack::readMetadata()
{
    if (path_.isEmpty())
        return;
    applyTags(readTrackTags(path_));
}

// Assigns the fields directly because the setters would mark the record changed.
void LibraryTrack::applyTags(const TrackTags& tags)
{
    if (tags.artist)
        artist_ = *tags.artist;
    if (tags.title)
        title_ = *tags.title;
    if (tags.album)
        album_ = *tags.album;
    if (tags.year)
        year_ = *tags.year;
    if (tags.comment)
        comment_ = *tags.comment;
    if (tags.trackNumber)
        trackNumber_ = *tags.trackNumber;
    if (tags.genre)
        genre_ = *tags.genre;
    // Stands after the title tag, so a title tag that is present but empty also falls back to the
    // file name.
    if (title_.isEmpty() && !tags.fileName.isEmpty())
        title_ = tags.fileName;
    if (tags.length)
        length_ = *tags.length;
    if (tags.remixer)
        remixer_ = *tags.remixer;
    if (tags.composer)
        composer_ = *tags.composer;
    if (tags.label)
        label_ = *tags.label;
    if (tags.grouping)
        grouping_ = *tags.grouping;
    modificationTime_ = QDateTime::currentDateTime();
    // Sent last, so receivers see the complete set of new values. The track model answers it by
    // refreshing the row.
    emit metadataChanged();
}
