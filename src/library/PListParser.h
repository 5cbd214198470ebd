#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

class QIODevice;
class QXmlStreamReader;

// Takes chosen values of a property list's root dict entry by entry while the file is read, so that a large value
// (an iTunes library's "Tracks") is never held whole. Called on the parsing thread.
class PListEntrySink
{
  public:
    virtual ~PListEntrySink() = default;
    // A value of the root dict starts under `rootKey`: what was handed over for that key before no longer counts (a
    // later value replaces an earlier one).
    virtual void restart(const QString& rootKey) = 0;
    // Whether the value (a "dict" or "array" element, `tag`) is handed over entry by entry instead of being kept in
    // the root map.
    [[nodiscard]] virtual bool streams(const QString& rootKey, QStringView tag) const = 0;
    // Whether a field of a streamed entry that is a dict is read; the others are passed over unread (and so cost
    // no values). All by default.
    [[nodiscard]] virtual bool readsField(const QString& rootKey, const QString& field) const
    {
        Q_UNUSED(rootKey);
        Q_UNUSED(field);
        return true;
    }
    // One entry of a streamed value: a dict's key and value, or an array's value with an empty key.
    virtual void entry(const QString& rootKey, const QString& key, QVariant&& value) = 0;
    // Asked between entries: true ends the reading, which then gives an empty map and no messages.
    [[nodiscard]] virtual bool stopRequested() const { return false; }
};

// Reads an XML property list into nested QVariant values, streamed (QXmlStreamReader, never a document tree):
// "dict" a QVariantMap, "array" a QVariantList, "string" a QString, "data" the Base64-decoded QByteArray, "integer" an
// int (0 when the text is not one), "real" a float (single precision), "true"/"false" a bool, "date" a QDateTime from
// ISO 8601; any other tag an invalid value and a debug line. In a dict a value belongs to the last "key" before it:
// values before the first key are dropped and a second value after one key replaces the first.
//
// The file is outside input: nesting deeper than kMaxDepth elements, entity declarations and references to entities
// that are not XML's own are refused as malformed, and nothing outside the file is ever fetched. A malformed file
// gives four debug lines (the message, line and column of the fault) and an empty map.
//
// A malformed file's fault: what the reader found, and where (lines and columns counted from 1).
struct PListError
{
    QString message;
    qint64 line = 0;
    qint64 column = 0;
};

// Where the text a reading is given stands in the file: its first `prefixChars` characters (ASCII, on its first
// line) are not the file's, and the file's text follows them at `line` and `column`. A fault is reported at its place
// in the file.
struct PListOrigin
{
    qint64 prefixChars = 0;
    qint64 line = 1;
    qint64 column = 1;
};

// Holds no state; any thread.
class PListParser
{
  public:
    static constexpr int kMaxDepth = 256;

    // The value of the root element's first child element (for an iTunes library a QVariantMap). Values that `sink`
    // streams are handed to it and left out of the map: the entries it was given before a fault stay given. `ok`
    // (when given) says whether the whole file was read; `error` (when given) receives the fault of a malformed file.
    // `origin`, when given, places the device's text in a file (a reading that goes on after a damaged part).
    [[nodiscard]] QVariant parse(QIODevice* device, PListEntrySink* sink = nullptr, bool* ok = nullptr,
                                 PListError* error = nullptr, const PListOrigin* origin = nullptr) const;
    // The value element at which the reader stands (just read as a StartElement); the reader ends on its end tag.
    [[nodiscard]] QVariant parseElement(QXmlStreamReader& reader) const;
    [[nodiscard]] QVariantMap parseDict(QXmlStreamReader& reader) const;
    [[nodiscard]] QVariantList parseArray(QXmlStreamReader& reader) const;
};
