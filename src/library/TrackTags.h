#pragma once

#include <QString>

#include <optional>

// What the tag reader found in one audio file. A field without a value was not found (no tag, no audio properties,
// no such ID3v2 frame, a read that failed before it) and leaves the record's field as it was; a field with a value,
// even an empty text, replaces it. A plain value: made on any thread, applied on the record's thread
// (LibraryTrack::applyTags).
struct TrackTags
{
    // From the file's tag, in the order they are read.
    std::optional<QString> artist;
    std::optional<QString> title;
    std::optional<QString> album;
    std::optional<int> year;
    std::optional<QString> comment;
    std::optional<int> trackNumber;
    std::optional<QString> genre;
    // From the audio properties: whole seconds.
    std::optional<int> length;
    // From an existing ID3v2 tag of an ".mp3" file: the first frame of "TPE4", "TCOM", "TPUB" and "TIT1".
    std::optional<QString> remixer;
    std::optional<QString> composer;
    std::optional<QString> label;
    std::optional<QString> grouping;
    // The file's name with its extension when the path names an existing regular file, else empty: the title of a
    // track whose title is still empty after the tags. As it is shown (common::displayFileName).
    QString fileName;
};

// The longest tag text kept, in UTF-16 units: a longer field (a damaged tag, megabytes of lyrics in a comment) is cut
// there, before a whole character; the file keeps its tag whole.
inline constexpr int kMaxTagTextLength = 4096;

// Reads the tags of the file at `path` with TagLib (the path given as the system's 8-bit file name). Texts keep every
// character (taken through UTF-8) up to kMaxTagTextLength. A file TagLib cannot open or read, and a tag with no value
// at all (a damaged file, an untagged one), give no tag fields, so that a record keeps what it stored; audio properties
// without a sample rate give no length. An empty path gives an empty result. Any thread; touches nothing but the file.
[[nodiscard]] TrackTags readTrackTags(const QString& path);
