#pragma once

#include "base/primitives/String.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

// File names as the system gives them: bytes. Most are UTF-8 and read as such; a name whose bytes are not (a Latin-1
// or Windows-1252 name from an old archive or another system's disk) is still a file of the folder: it must reach the
// library, be stored, be opened again and be shown.
//
// The program holds a name as text in which each byte that is no part of a UTF-8 character stands as one character of
// U+EF80-U+EFFF (private use: the byte 0x80-0xFF plus U+EF00), and so do the bytes of a UTF-8 character of that very
// range, so that every byte sequence has exactly one text and the text gives the bytes back. A name that is UTF-8
// and holds no such character reads as plain UTF-8. The text is what the database stores and what paths are compared
// by; it becomes bytes again only to reach the system (encodeFileName, fileStatus, openFileForReading,
// fileNameToString for the engine's String), and readable letters only to be shown (displayFileName).
//
// Any thread; nothing is kept between calls.
namespace common
{

// The text of a name (or a path) of `size` bytes.
[[nodiscard]] QString decodeFileName(const char* bytes, qsizetype size);
[[nodiscard]] QString decodeFileName(const QByteArray& bytes);
// The bytes of a name (or a path) in the text form, as the system takes them.
[[nodiscard]] QByteArray encodeFileName(const QString& name);
// Whether the name holds bytes that are not UTF-8.
[[nodiscard]] bool hasRawBytes(const QString& name);
// The name as it is shown: each byte that is not UTF-8 read as Windows-1252 (Latin-1 with its letters at 0x80-0x9F;
// the five bytes that are no letter there show as U+FFFD). Never to be opened or stored.
[[nodiscard]] QString displayFileName(const QString& name);
// The engine's String of a path: its bytes that are not UTF-8 become the values String::kRawByteBase + byte, which
// String::c_str() writes as the bytes themselves (stringToQString turns them back into this text form).
[[nodiscard]] String fileNameToString(const QString& name);

// What the system says of a path in the text form (QFileInfo cannot reach a name that is not UTF-8). Links are
// followed.
struct FileStatus
{
    bool exists = false;
    bool isFile = false; // a regular file
    bool isDir = false;
    qint64 size = 0;
    QDateTime modified; // UTC, to the millisecond
};
[[nodiscard]] FileStatus fileStatus(const QString& path);
// A file descriptor open for reading (close-on-exec), or -1; the caller closes it.
[[nodiscard]] int openFileForReading(const QString& path);
// Removes the file; true when it was removed.
bool removeFile(const QString& path);
// Renames the file, replacing nothing: false when `to` exists or the rename failed.
bool renameFileIfFree(const QString& from, const QString& to);

} // namespace common
