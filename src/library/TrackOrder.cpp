/*
 * Holds one sorting rule in two forms: compare works on displayed values in memory, and
 * libraryExpression has SQLite do the same inside a query. In compare, the column first picks a
 * kind, and the kind picks how the two values are converted and compared. A change to one form
 * needs the matching change in the other, or the library would sort differently from the other
 * sources.
 */
#include "library/TrackOrder.h"

#include "library/TrackColumns.h"

#include <QByteArray>
#include <QDateTime>

namespace TrackOrder
{

namespace
{

enum class Kind
{
    None,
    Text,
    Number,
    Length,
    Bytes,
    Time,
};

Kind kindOf(int column)
{
    switch (column) {
    case TRACKCOLUMN_TITLE:
    case TRACKCOLUMN_ARTIST:
    case TRACKCOLUMN_ALBUM:
    case TRACKCOLUMN_COMMENT:
    case TRACKCOLUMN_GENRE:
    case TRACKCOLUMN_KEY:
    case TRACKCOLUMN_PATH:
        return Kind::Text;
    case TRACKCOLUMN_YEAR:
    case TRACKCOLUMN_TRACK:
    case TRACKCOLUMN_BPM:
    case TRACKCOLUMN_PLAYCOUNT:
    case TRACKCOLUMN_RATING:
    case TRACKCOLUMN_ID:
        return Kind::Number;
    case TRACKCOLUMN_LENGTH:
        return Kind::Length;
    case TRACKCOLUMN_PERSISTENTID:
        return Kind::Bytes;
    case TRACKCOLUMN_ADDED:
        return Kind::Time;
    default:
        return Kind::None;
    }
}

// The next code point of `text` from `i` (a lone surrogate stands for itself).
char32_t next(const QString& text, qsizetype& i)
{
    // Needs i below the text's size; moves it by one unit, or by two over a surrogate pair.
    const char16_t c = text.at(i++).unicode();
    if (QChar::isHighSurrogate(c) && i < text.size() && QChar::isLowSurrogate(text.at(i).unicode()))
        return QChar::surrogateToUcs4(c, text.at(i++).unicode());
    return c;
}

char32_t asciiLower(char32_t c)
{
    // Letters beyond ASCII keep their case, as under NOCASE, so U+00C9 and U+00E9 stay different.
    // Folding down rather than up matters for the characters between Z and a: "_" (0x5F) sorts
    // before "A", which counts as 0x61.
    return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
}

// Compares whole code points because that is also the byte order of UTF-8. By UTF-16 units
// U+1F3B5, which starts with 0xD83C, would wrongly sort before U+FF5E.
int compareText(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        const char32_t x = asciiLower(next(a, i));
        const char32_t y = asciiLower(next(b, j));
        if (x != y)
            return x < y ? -1 : 1;
    }
    // One text is a prefix of the other here, and the shorter sorts first: "ab" before "abc".
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

template <typename T>
int three(T a, T b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

} // namespace

int lengthSeconds(const QString& text)
{
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    // Covers both a missing colon (-1) and a text with nothing before it, such as ":30".
    if (colon <= 0)
        return 0;
    bool minutesOk = false;
    bool secondsOk = false;
    const int minutes = text.left(colon).toInt(&minutesOk);
    const int seconds = text.mid(colon + 1).toInt(&secondsOk);
    // "3:25" gives 3 * 60 + 25 = 205. "1:02:03" leaves "02:03" as the seconds, which toInt
    // refuses, so it gives 0.
    return minutesOk && secondsOk ? minutes * 60 + seconds : 0;
}

int compare(int column, const QVariant& a, const QVariant& b)
{
    switch (kindOf(column)) {
    case Kind::Text:
        return compareText(a.toString(), b.toString());
    case Kind::Number:
        // A value that does not convert counts as 0, in line with the coalesce to 0 in the SQL.
        return three(a.toDouble(), b.toDouble());
    case Kind::Length:
        return three(lengthSeconds(a.toString()), lengthSeconds(b.toString()));
    case Kind::Bytes: {
        const int c = a.toByteArray().compare(b.toByteArray());
        return three(c, 0);
    }
    case Kind::Time: {
        // A missing time sorts first.
        const QDateTime x = a.toDateTime();
        const QDateTime y = b.toDateTime();
        // False sorts before true, so a missing time precedes a valid one and two missing times
        // are equal.
        if (!x.isValid() || !y.isValid())
            return three(x.isValid(), y.isValid());
        return three(x.toMSecsSinceEpoch(), y.toMSecsSinceEpoch());
    }
    case Kind::None:
        break;
    }
    return 0;
}

QString libraryExpression(int column)
{
    // What the library track model shows: NULL texts and numbers as empty and 0, the tempo to the nearest whole
    // number, the creation time (missing ones first).
    switch (column) {
    case TRACKCOLUMN_TITLE:
        return QStringLiteral("coalesce(title, '') COLLATE NOCASE");
    case TRACKCOLUMN_ARTIST:
        return QStringLiteral("coalesce(artist, '') COLLATE NOCASE");
    case TRACKCOLUMN_ALBUM:
        return QStringLiteral("coalesce(album, '') COLLATE NOCASE");
    case TRACKCOLUMN_COMMENT:
        return QStringLiteral("coalesce(comment, '') COLLATE NOCASE");
    case TRACKCOLUMN_GENRE:
        return QStringLiteral("coalesce(genre, '') COLLATE NOCASE");
    case TRACKCOLUMN_KEY:
        return QStringLiteral("coalesce(key, '') COLLATE NOCASE");
    case TRACKCOLUMN_PATH:
        return QStringLiteral("coalesce(url, '') COLLATE NOCASE");
    case TRACKCOLUMN_YEAR:
        return QStringLiteral("coalesce(year, 0)");
    case TRACKCOLUMN_TRACK:
        return QStringLiteral("coalesce(track, 0)");
    case TRACKCOLUMN_LENGTH:
        return QStringLiteral("coalesce(length, 0)");
    case TRACKCOLUMN_BPM:
        // The cast cuts off the fraction, so adding 0.5 first rounds: 127.5 becomes 128, and 127.4
        // becomes 127.9 and then 127.
        return QStringLiteral("CAST(coalesce(tempo, 0) + 0.5 AS INTEGER)");
    case TRACKCOLUMN_PLAYCOUNT:
        return QStringLiteral("coalesce(play_count, 0)");
    case TRACKCOLUMN_RATING:
        return QStringLiteral("coalesce(rating, 0)");
    case TRACKCOLUMN_ID:
        return QStringLiteral("id");
    case TRACKCOLUMN_PERSISTENTID:
        // As blobs the ids compare byte by byte, like the QByteArray comparison in compare; a NULL
        // becomes the empty blob and sorts first.
        return QStringLiteral("CAST(coalesce(persistent_id, X'') AS BLOB)");
    case TRACKCOLUMN_ADDED:
        // The smallest signed 64-bit integer places a missing time before every other stored
        // integer, even negative ones.
        return QStringLiteral("coalesce(creation_time, -9223372036854775808)");
    default:
        return {};
    }
}

} // namespace TrackOrder
