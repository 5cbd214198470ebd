#include "library/TrackSearch.h"

#include "library/LibraryTrack.h"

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
    v.path = track.path();
    return v;
}

namespace
{

void append(std::string& out, const QString& value)
{
    QByteArray folded = value.toCaseFolded().toUtf8();
    out.append(folded.constData(), static_cast<size_t>(folded.size()));
    // A 0 inside a value would let a query reach into the next field.
    for (size_t i = out.size() - static_cast<size_t>(folded.size()); i < out.size(); ++i) {
        if (out[i] == '\0')
            out.replace(i, 1, "\xEF\xBF\xBD");
    }
    out.push_back('\0');
}

} // namespace

std::string foldedText(const Values& v, FieldMask fields)
{
    std::string out;
    out.reserve(160);
    // The fixed order of the rule.
    if (fields & Artist)
        append(out, v.artist);
    if (fields & Title)
        append(out, v.title);
    if (fields & Album)
        append(out, v.album);
    if (fields & Comment)
        append(out, v.comment);
    if (fields & Genre)
        append(out, v.genre);
    if (fields & Tempo)
        append(out, QString::asprintf("%g", v.tempo));
    if (fields & Remixer)
        append(out, v.remixer);
    if (fields & Composer)
        append(out, v.composer);
    if (fields & Label)
        append(out, v.label);
    if (fields & Year)
        append(out, QString::number(v.year));
    if (fields & Track)
        append(out, QString::number(v.trackNumber));
    if (fields & Key)
        append(out, v.key);
    if (fields & Grouping)
        append(out, v.grouping);
    if (fields & Path)
        append(out, v.path);
    return out;
}

std::string foldedQuery(const QString& text)
{
    return text.toCaseFolded().toStdString();
}

bool contains(std::string_view foldedText, std::string_view foldedQuery)
{
    if (foldedQuery.empty())
        return true;
    return ::memmem(foldedText.data(), foldedText.size(), foldedQuery.data(), foldedQuery.size()) != nullptr;
}

void Index::reset(FieldMask fields)
{
    fields_ = fields;
    keys_.clear();
    texts_.clear();
    slotOfKey_.clear();
}

void Index::set(int key, const Values& values)
{
    std::string text = foldedText(values, fields_);
    const auto it = slotOfKey_.constFind(key);
    if (it != slotOfKey_.constEnd()) {
        texts_[static_cast<size_t>(it.value())] = std::move(text);
        return;
    }
    slotOfKey_.insert(key, static_cast<int>(keys_.size()));
    keys_.push_back(key);
    texts_.push_back(std::move(text));
}

QSet<int> Index::matches(std::string_view foldedQuery) const
{
    QSet<int> found;
    for (size_t i = 0; i < keys_.size(); ++i) {
        if (contains(texts_[i], foldedQuery))
            found.insert(keys_[i]);
    }
    return found;
}

} // namespace TrackSearch
