#pragma once

#include <QSqlError>
#include <QString>

#include <functional>

// Why the library database refused a write, in words for the user, naming the database file `file`: it is read-only,
// its disk is full, another program kept it locked past the wait, a disk error, or the driver's own text.
[[nodiscard]] QString libraryWriteRefusalReason(const QSqlError& error, const QString& file);

// Tells the user of the changes the library database refuses to store, once: the first refusal of a run of them is
// told (what was not stored, what the library shows instead, and why); the later ones of the run are not, until a
// write goes through again or the database refuses for another reason. Whoever reports a refusal has already put
// the view back to what is stored (or keeps the change to try again, and says so in `what`).
//
// GUI thread (the default connection's: the file is its database's).
class LibraryWriteReport
{
  public:
    using Tell = std::function<void(const QString& message)>;

    explicit LibraryWriteReport(Tell tell);

    // A change the database refused. `what` is a sentence of its own without its full stop: what was not stored
    // and what became of it ("The rating of “Song” was not stored; the library shows the stored one").
    void refused(const QString& what, const QSqlError& error);
    // A write went through: the next refusal is told again.
    void stored();
    // Refusals since the last one told (tests and logs).
    [[nodiscard]] int untold() const { return untold_; }

  private:
    Tell tell_;
    bool refusing_ = false;
    int kind_ = -1; // the reason of the run's refusals (SQLite's primary result code)
    int untold_ = 0;
};
