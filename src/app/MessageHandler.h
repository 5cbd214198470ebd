#pragma once

#include <QString>
#include <QtGlobal>

// The toolkit's messages (qDebug, qWarning, QML errors, ...) go to "debuglog.txt" in the per-user data folder, beside
// the log file: one flushed line per message, "Debug: ", "Info: ", "Warning: ", "Critical: " or "Fatal: " followed by
// the text. A fatal message aborts the process after its line is written. A file over 10 MB is moved to
// "debuglog.old.txt" when the handler is installed. Messages come from any thread; lines are serialised by a lock.
namespace app
{

// The line for one message, without its line end.
[[nodiscard]] QString messageLine(QtMsgType type, const QString& text);

// Opens "<folder>/debuglog.txt" for appending and installs the handler. False when the file cannot be opened (the
// toolkit's own handler stays then).
bool installMessageHandler(const QString& folder);
// Restores the toolkit's handler and closes the file.
void uninstallMessageHandler();

} // namespace app
