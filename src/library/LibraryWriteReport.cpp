/*
 * Turns a refused database write into a sentence for the user and limits how often the user is
 * told. refused() logs each refusal but passes on only the first of a run with the same primary
 * SQLite code; stored() ends the run. The wording and the grouping both rest on primaryCode().
 */
#include "library/LibraryWriteReport.h"

#include "os/file/LogFile.h"

#include <QDir>
#include <QSqlDatabase>

#include <sqlite3.h>

namespace
{

// SQLite's primary result code of the error (the driver reports it, the extended codes keep it in their low byte).
// An error that carries no code (passed on as text) is known by SQLite's own text for the codes that matter here;
// -1 when it is none of them.
int primaryCode(const QSqlError& error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // For example 778 (SQLITE_IOERR_WRITE) & 0xff is 10, SQLITE_IOERR.
    if (ok)
        return code & 0xff;
    const QString text = error.text();
    for (const int known : {SQLITE_READONLY, SQLITE_FULL, SQLITE_BUSY, SQLITE_LOCKED, SQLITE_IOERR}) {
        if (text.contains(QLatin1String(sqlite3_errstr(known)), Qt::CaseInsensitive))
            return known;
    }
    return -1;
}

// Prefers the database's own text to the combined one and never returns an empty string, so the
// brackets in the messages always hold something.
QString detail(const QSqlError& error)
{
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.trimmed().isEmpty() ? QStringLiteral("no reason given") : text.trimmed();
}

} // namespace

QString libraryWriteRefusalReason(const QSqlError& error, const QString& file)
{
    const QString name = QStringLiteral("\u201c%1\u201d").arg(QDir::toNativeSeparators(file));
    switch (primaryCode(error)) {
    case SQLITE_READONLY:
        return QStringLiteral("the library database %1 is read-only").arg(name);
    case SQLITE_FULL:
        return QStringLiteral("the disk that holds the library database %1 is full").arg(name);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("another program kept the library database %1 locked").arg(name);
    case SQLITE_IOERR:
        // Both values go in through one arg() call, so a "%2" inside the file name is not taken
        // for a placeholder.
        return QStringLiteral("the library database %1 could not be written (a disk error: %2)")
            .arg(name, detail(error));
    case SQLITE_PERM:
    case SQLITE_CANTOPEN:
        return QStringLiteral("the library database %1 may not be written (%2)").arg(name, detail(error));
    default:
        return QStringLiteral("the library database %1 refused it (%2)").arg(name, detail(error));
    }
}

LibraryWriteReport::LibraryWriteReport(Tell tell)
    : tell_(std::move(tell))
{}

void LibraryWriteReport::refused(const QString& what, const QSqlError& error)
{
    // The false keeps this look-up from opening a closed connection; only its file name is wanted.
    const QString file = QSqlDatabase::database(QSqlDatabase::defaultConnection, false).databaseName();
    const QString reason = libraryWriteRefusalReason(error, file);
    log_message("Library: ", "%s: %s", qUtf8Printable(what), qUtf8Printable(reason));
    const int kind = primaryCode(error);
    // refusing_ is needed beside kind_, because -1 is also the kind of an unrecognised error:
    // without it the first such refusal would go untold. With codes 8, 8, 13 the first is told,
    // the second counted, and the third told with the count back at 0.
    if (refusing_ && kind == kind_) {
        ++untold_;
        return;
    }
    // The state is set before tell_ runs, so a refusal raised from within it already belongs to
    // this run.
    refusing_ = true;
    kind_ = kind;
    untold_ = 0;
    if (tell_)
        tell_(QStringLiteral("%1: %2. Further changes the database refuses for this reason are not told again until it "
                             "stores one.")
                  .arg(what, reason));
}

// Leaves untold_ as it is; the next refusal told resets it.
void LibraryWriteReport::stored()
{
    refusing_ = false;
    kind_ = -1;
}
