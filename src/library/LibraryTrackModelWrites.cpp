// What the track model does when the database refuses its writes: the records take their stored values again, so
// that nothing shows as stored that is not, and the user is told what was not stored.

#include "library/LibraryTrack.h"
#include "library/LibraryTrackModel.h"
#include "library/LibraryTrackRows.h"

#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>

#include <cmath>

namespace
{

// The stored fields whose values the record shows differently, as the user names them.
QStringList differences(const TrackRow& shown, const TrackRow& stored)
{
    // The persistent id is not compared, though setData can change it. If it alone was refused,
    // the list stays empty and putBackStored speaks of "changes" instead.
    QStringList fields;
    if (shown.rating != stored.rating)
        fields << QStringLiteral("rating");
    if (shown.playCount != stored.playCount)
        fields << QStringLiteral("play count");
    // The stored side was rounded when read: a column value of 127.5 arrives as 128 and equals a
    // record at 128.
    if (std::abs(shown.tempo - stored.tempo) > 1e-9)
        fields << QStringLiteral("tempo");
    if (shown.key != stored.key)
        fields << QStringLiteral("key");
    if (shown.artist != stored.artist || shown.title != stored.title || shown.album != stored.album ||
        shown.year != stored.year || shown.comment != stored.comment || shown.trackNumber != stored.trackNumber ||
        shown.genre != stored.genre || shown.length != stored.length)
        fields << QStringLiteral("tags");
    return fields;
}

// "a", "a and b", "a, b and c".
QString joined(const QStringList& words)
{
    // value(0) gives an empty string for an empty list, where first() would not be allowed.
    if (words.size() <= 1)
        return words.value(0);
    return words.mid(0, words.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + words.last();
}

QString nameOf(const TrackRow& row)
{
    // Falls back from the title to the file name and then to the id, as in "track 7", so the
    // message has a name for the track in any case.
    if (!row.title.isEmpty())
        return row.title;
    const QString file = QFileInfo(row.path).fileName();
    return file.isEmpty() ? QStringLiteral("track %1").arg(row.id) : file;
}

} // namespace

// Reads each track's stored row again, notes which fields of its record differ, overwrites the
// record and has the views redraw the row. One message for all tracks follows at the end.
void LibraryTrackModel::putBackStored(const QVector<int>& writes, const QSqlError& error)
{
    // Tracks, not writes: a track edited twice before its first write was refused stands once.
    QVector<int> ids;
    // Keeps the order of first appearance: writes of 5, 3, 5 become 5, 3.
    QSet<int> seen;
    for (int id : writes) {
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    if (ids.isEmpty())
        return;
    QStringList names;
    QStringList fields;
    QSqlQuery query;
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM library_tracks WHERE id = :id").arg(trackRowColumns()));
    for (int id : ids) {
        // Must come before dataChanged: a track without a record is drawn from the cache and would
        // otherwise show the refused value again.
        cache_.forget(id);
        LibraryTrack* track = records_.value(id);
        query.bindValue(QStringLiteral(":id"), id);
        if (query.exec() && query.next()) {
            const TrackRow stored = trackRowFrom(query);
            if (track != nullptr) {
                // Compared before fillTrack, which makes both sides equal and would leave nothing
                // to name.
                for (const QString& field : differences(trackRowOf(*track), stored)) {
                    if (!fields.contains(field))
                        fields.append(field);
                }
                // This also clears the changed mark, so the refused edit no longer counts as
                // waiting to be saved.
                fillTrack(*track, stored);
            }
            names.append(nameOf(stored));
        } else {
            // Gone from the table meanwhile: nothing stored to show.
            names.append(track != nullptr ? nameOf(trackRowOf(*track)) : QStringLiteral("track %1").arg(id));
        }
        // Releases the result, so the prepared query can be bound to the next id and no read stays
        // open while views react to the signal.
        query.finish();
        // A negative row means the model does not show the track at present, so there is nothing
        // to redraw.
        if (const int row = rowOf(id); row >= 0)
            emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
    }
    QString what;
    if (names.size() == 1) {
        const bool several = fields.size() != 1;
        // One arg() call fills all four places in a single pass, so a title that itself contains
        // "%3" stays as it is. With only the rating refused it reads "The rating of “X” was not
        // stored; the library shows the stored value again".
        what = QStringLiteral("The %1 of \u201c%2\u201d %3 not stored; the library shows the stored %4 again")
                   .arg(fields.isEmpty() ? QStringLiteral("changes") : joined(fields), names.first(),
                        several ? QStringLiteral("were") : QStringLiteral("was"),
                        several ? QStringLiteral("values") : QStringLiteral("value"));
    } else {
        what = QStringLiteral("Changes to %1 tracks%2 were not stored; the library shows their stored values again")
                   .arg(names.size())
                   .arg(fields.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(joined(fields)));
    }
    emit writeRefused(what, error);
}

void LibraryTrackModel::reportKept(int inserts, int removals, const QSqlError& error)
{
    QStringList parts;
    if (inserts > 0)
        parts << (inserts == 1 ? QStringLiteral("1 new track") : QStringLiteral("%1 new tracks").arg(inserts));
    if (removals > 0)
        parts << (removals == 1 ? QStringLiteral("the removal of 1 track")
                                : QStringLiteral("the removal of %1 tracks").arg(removals));
    // Nothing was kept back, so no signal goes out; this also ensures that what[0] below exists.
    if (parts.isEmpty())
        return;
    QString what = joined(parts);
    what[0] = what[0].toUpper();
    // Singular only for one part with a count of 1. One insert plus one removal makes two parts
    // and takes "were".
    const bool one = parts.size() == 1 && (inserts == 1 || removals == 1);
    what += one ? QStringLiteral(" was not stored; it is tried again with the next change")
                : QStringLiteral(" were not stored; they are tried again with the next change");
    emit writeRefused(what, error);
}
