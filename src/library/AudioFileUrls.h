#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

// The extensions the decoders accept ("mp3", "ogg", "wav", "m4a", "flac", "aiff"), each with "*." in front when
// `withWildcard`. Any thread.
[[nodiscard]] QStringList audioFileNameFilters(bool withWildcard);

// Whether the path's extension is one the decoders accept, letter case ignored as the decoders ignore it.
[[nodiscard]] bool isAudioFilePath(const QString& path);

// Dropped or listed URLs as the files to add: a URL of an existing folder becomes the audio files below it, at any
// depth (each folder's files by name, then its subfolders by name; a folder reached twice through symbolic links is
// walked once); any other URL passes unchanged, whatever its extension. Holds no state: any thread.
[[nodiscard]] QList<QUrl> collectAudioFileUrls(const QList<QUrl>& urls);
