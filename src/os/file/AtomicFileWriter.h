#pragma once

#include <QByteArray>
#include <QString>

// The one way the program writes a file the user keeps (layouts, mappings, device files, settings files of our own,
// the deployed configuration): the bytes go to a sibling temporary file in the same folder, which is flushed to disk
// and then renamed over the target in one step. A crash, a full disk or a failed write at any point leaves either
// the old file or the new one whole, never a mix; a failed write removes its sibling. Any thread.
namespace os::file
{

// Writes `bytes` to `path`. The new file keeps the old file's permissions (new files get the usual 0644 less the
// umask). False, with `error` set when given, when any step failed; the old file is then untouched.
// Writes all of `size` bytes to `fd`, again after an interrupted call; false on a write error.
bool writeAll(int fd, const char* data, qsizetype size);

bool writeFileAtomically(const QString& path, const QByteArray& bytes, QString* error = nullptr);

// Copies the file `from` to `to` the same way (an existing `to` is replaced only when the copy is complete).
bool copyFileAtomically(const QString& from, const QString& to, QString* error = nullptr);

// For tests: called with the sibling's path once it is complete and synced, just before the rename. Returning false
// abandons the write as a failure. Null (the default) renames at once.
using AtomicWriteHook = bool (*)(const QString& siblingPath);
void setAtomicWriteHookForTests(AtomicWriteHook hook);

} // namespace os::file
