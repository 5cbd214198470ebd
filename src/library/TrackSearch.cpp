#include "library/TrackSearch.h"

#include "common/FileNames.h"
#include "library/LibraryTrack.h"

#include <algorithm>
#include <cstring>

namespace TrackSearch
{

FieldMask fieldMask(const QStringList& names)
{
    static const struct
    {
        const char* name;
        Field field;
    } known[] = {
        {"artist", Artist}, {"title", Title},       {"album", Album},       {"comment", Comment},
        {"genre", Genre},   {"tempo", Tempo},       {"bpm", Tempo},         {"remixer", Remixer},
        {"composer", Composer}, {"label", Label},   {"year", Year},         {"track", Track},
        {"key", Key},       {"grouping", Grouping}, {"path", Path},
    };
    FieldMask mask = 0;
    for (const QString& name : names) {
        for (const auto& entry : known) {
            if (name == QLatin1String(entry.name))
                mask |= entry.field;
        }
    }
    return mask;
}

Values valuesOf(const LibraryTrack& track)
{
    Values v;
    v.artist = track.artist();
    v.title = track.title();
    v.album = track.album();
    v.comment = track.comment();
    v.genre = track.genre();
    v.tempo = track.tempo();
    v.remixer = track.remixer();
    v.composer = track.composer();
    v.label = track.label();
    v.year = track.year();
    v.trackNumber = track.trackNumber();
    v.key = track.key();
    v.grouping = track.grouping();
    v.path = common::displayFileName(track.path());
    return v;
}

namespace
{

bool isAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// A mark that rides on the letter before it: what an accent-insensitive comparison leaves out.
bool isDroppedMark(char32_t codePoint)
{
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing;
}

void append(QString& out, const QString& value)
{
    // A 0 inside a value would let a query reach into the next field.
    if (value.contains(QChar(0)))
        out += QString(value).replace(QChar(0), QChar(QChar::ReplacementCharacter));
    else
        out += value;
    out += QChar(0);
}

} // namespace

QString fold(const QString& text)
{
    // Most library text is ASCII: nothing to decompose and no marks.
    if (isAscii(text))
        return text.toCaseFolded();
    // Decomposed first, so that a composed letter and its decomposed spelling both leave their base letter; the
    // compatibility forms too (ligatures, full-width letters), so that they match what is typed.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString bare;
    bare.reserve(decomposed.size());
    const qsizetype size = decomposed.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = decomposed.at(i);
        if (c.isHighSurrogate() && i + 1 < size && decomposed.at(i + 1).isLowSurrogate()) {
            const char32_t codePoint = QChar::surrogateToUcs4(c, decomposed.at(i + 1));
            if (!isDroppedMark(codePoint)) {
                bare += c;
                bare += decomposed.at(i + 1);
            }
            ++i;
            continue;
        }
        if (!isDroppedMark(c.unicode()))
            bare += c;
    }
    // Case folded last: the decomposition can give capitals (a "MHz" sign) that were none before.
    return bare.toCaseFolded();
}

std::string foldedText(const Values& v)
{
    // The rule's order: the field number of a hit is the number of 0 bytes before it.
    QString text;
    text.reserve(v.path.size() + v.title.size() + v.artist.size() + v.album.size() + v.comment.size() + 64);
    append(text, v.artist);
    append(text, v.title);
    append(text, v.album);
    append(text, v.comment);
    append(text, v.genre);
    append(text, QString::asprintf("%g", v.tempo));
    append(text, v.remixer);
    append(text, v.composer);
    append(text, v.label);
    append(text, QString::number(v.year));
    append(text, QString::number(v.trackNumber));
    append(text, v.key);
    append(text, v.grouping);
    append(text, v.path);
    return fold(text).toStdString();
}

std::string foldedQuery(const QString& text)
{
    return fold(text).toStdString();
}

bool contains(std::string_view text, std::string_view query, FieldMask fields)
{
    if (query.empty())
        return true;
    if (query.find('\0') != std::string_view::npos)
        return false; // it could only match across two fields
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* from = begin;
    const char* counted = begin;
    int field = 0;
    while (from < end) {
        const auto* hit = static_cast<const char*>(::memmem(from, size_t(end - from), query.data(), query.size()));
        if (hit == nullptr)
            return false;
        while (const auto* zero = static_cast<const char*>(::memchr(counted, '\0', size_t(hit - counted)))) {
            ++field;
            counted = zero + 1;
        }
        counted = hit;
        if (fields & (FieldMask(1) << field))
            return true;
        from = hit + 1;
    }
    return false;
}

void Index::clear()
{
    keys_.clear();
    texts_.clear();
    slotOfKey_.clear();
    maxKey_ = -1;
}

void Index::set(int key, const Values& values)
{
    if (key < 0)
        return;
    std::string text = foldedText(values);
    const auto it = slotOfKey_.constFind(key);
    if (it != slotOfKey_.constEnd()) {
        texts_[static_cast<size_t>(it.value())] = std::move(text);
        return;
    }
    slotOfKey_.insert(key, static_cast<int>(keys_.size()));
    maxKey_ = std::max(maxKey_, key);
    keys_.push_back(key);
    texts_.push_back(std::move(text));
}

QBitArray Index::matches(std::string_view foldedQuery, FieldMask fields) const
{
    QBitArray found(maxKey_ + 1);
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (contains(texts_[i], foldedQuery, fields))
            found.setBit(keys_[i]);
    }
    return found;
}

} // namespace TrackSearch
