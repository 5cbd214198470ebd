#pragma once

#include "library/LibraryTrackRows.h"

#include <QHash>
#include <QList>
#include <QVector>

#include <deque>

// The rows of library_tracks that the track model has shown lately, read a page at a time and kept up to a bound:
// when a read would pass it, the pages read first are dropped. Keyed by track id, so rows that move keep their
// cached values. GUI thread (the database connection's).
class TrackRowCache
{
  public:
    static constexpr int kPageRows = 256;

    explicit TrackRowCache(int maxPages = 64);

    // The cached row of the track, or null.
    [[nodiscard]] const TrackRow* row(int id) const;
    // Reads the rows of `ids` that are not cached with one statement (at most kPageRows ids); rows the table does not
    // have are left out.
    void load(const QVector<int>& ids);
    // Drops the row, so that the next use reads it again.
    void forget(int id);
    void clear();

    [[nodiscard]] int size() const { return static_cast<int>(rows_.size()); }
    // Statements run so far (for tests and measurements).
    [[nodiscard]] int reads() const { return reads_; }

  private:
    void evict();

    struct Entry
    {
        TrackRow row;
        int read = 0; // the read that brought it
    };
    struct Read
    {
        int number = 0;
        QVector<int> ids;
    };

    const int maxRows_;
    QHash<int, Entry> rows_;
    std::deque<Read> loaded_; // oldest first
    int reads_ = 0;
};
