#pragma once

#include <QBitArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

#include <string>
#include <string_view>
#include <vector>

class LibraryTrack;

// The browser's search rule: a track matches a text when the text is empty, or when one of the enabled fields of the
// track contains it, letter case, accents and the Unicode normalisation form ignored (both sides folded by `fold`:
// "cafe", "Café" and "Cafe" followed by a combining acute accent are one text). The fields, by their names
// in the setting "librarySearchFields" (compared case-sensitively; "bpm" is taken as "tempo"): artist, title, album,
// comment, genre, tempo (written like %g), remixer, composer, label, year and track (decimal), key, grouping, path
// (as it is shown: a name that is not UTF-8 in readable letters, common::displayFileName).
namespace TrackSearch
{

using FieldMask = quint32;

enum Field : FieldMask
{
    Artist = 1u << 0,
    Title = 1u << 1,
    Album = 1u << 2,
    Comment = 1u << 3,
    Genre = 1u << 4,
    Tempo = 1u << 5,
    Remixer = 1u << 6,
    Composer = 1u << 7,
    Label = 1u << 8,
    Year = 1u << 9,
    Track = 1u << 10,
    Key = 1u << 11,
    Grouping = 1u << 12,
    Path = 1u << 13,
};

// The fields named in the setting's list; unknown names are ignored.
[[nodiscard]] FieldMask fieldMask(const QStringList& names);

// The text as the search compares it: compatibility decomposition (NFKD), the marks it leaves (non-spacing and
// enclosing: accents, diacritics) dropped, then case folded. Any thread.
[[nodiscard]] QString fold(const QString& text);

// The values of one track the search reads.
struct Values
{
    QString artist;
    QString title;
    QString album;
    QString comment;
    QString genre;
    double tempo = 0.0;
    QString remixer;
    QString composer;
    QString label;
    int year = 0;
    int trackNumber = 0;
    QString key;
    QString grouping;
    QString path;
};

[[nodiscard]] Values valuesOf(const LibraryTrack& track);

// The folded text of every field in the rule's order, UTF-8, each field followed by a 0 byte (a 0 inside a value
// becomes U+FFFD), so that a folded query never matches across two fields.
[[nodiscard]] std::string foldedText(const Values& values);
// The folded query, UTF-8.
[[nodiscard]] std::string foldedQuery(const QString& text);
// Whether one of the `fields` of the folded text holds the folded query (an empty query matches everything).
[[nodiscard]] bool contains(std::string_view foldedText, std::string_view foldedQuery, FieldMask fields);

// The folded texts of a set of tracks, each under a key of the caller's (a library id, a source row; never negative). Finding the
// keys of a query is one pass over memory; entries can be replaced one at a time; the fields to look at are chosen
// per query. Not thread-safe.
class Index
{
  public:
    [[nodiscard]] bool isEmpty() const { return keys_.empty(); }
    [[nodiscard]] int size() const { return static_cast<int>(keys_.size()); }
    void clear();
    // Adds or replaces the entry of `key` (a negative key is ignored).
    void set(int key, const Values& values);
    // A bit per key, set for the keys whose text holds the folded query in one of the fields (a key beyond the array
    // has no entry).
    [[nodiscard]] QBitArray matches(std::string_view foldedQuery, FieldMask fields) const;

  private:
    std::vector<int> keys_;
    std::vector<std::string> texts_;
    QHash<int, int> slotOfKey_;
    int maxKey_ = -1;
};

} // namespace TrackSearch
