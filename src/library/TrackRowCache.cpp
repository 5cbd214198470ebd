/*
 * Caches table rows by id and fills itself in batches through one statement of fixed shape. Each
 * batch gets a number, kept both in its rows and in a queue of batches, and eviction works through
 * that queue from the oldest. Callers load the ids they need and then look the rows up one at a
 * time.
 */
#include "library/TrackRowCache.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace
{

// The placeholders of the page statement, ":i0" to ":i255".
const QStringList& pagePlaces()
{
    static const QStringList places = [] {
        QStringList names;
        for (int i = 0; i < TrackRowCache::kPageRows; ++i)
            names << QStringLiteral(":i%1").arg(i);
        return names;
    }();
    return places;
}

// One fixed statement for every page: the ids are bound, the unused places get -1 (no track has it).
const QString& pageStatement()
{
    static const QString statement = QStringLiteral("SELECT %1 FROM library_tracks WHERE id IN (%2)")
                                         .arg(trackRowColumns(), pagePlaces().join(QLatin1Char(',')));
    return statement;
}

} // namespace

// The default of 64 pages allows 64 * 256 = 16384 rows.
TrackRowCache::TrackRowCache(int maxPages)
    : maxRows_(maxPages * kPageRows)
{}

const TrackRow* TrackRowCache::row(int id) const
{
    const auto it = rows_.constFind(id);
    // The pointer reaches into the hash, so it must not be kept across load, forget or clear.
    return it == rows_.constEnd() ? nullptr : &it.value().row;
}

void TrackRowCache::load(const QVector<int>& ids)
{
    QVector<int> wanted;
    for (int id : ids) {
        // Missing ids beyond the first 256 are passed over and need another load.
        if (!rows_.contains(id) && wanted.size() < kPageRows)
            wanted.append(id);
    }
    if (wanted.isEmpty())
        return;
    QSqlQuery query;
    query.setForwardOnly(true);
    query.prepare(pageStatement());
    for (int i = 0; i < kPageRows; ++i)
        query.bindValue(pagePlaces().at(i), i < wanted.size() ? wanted[i] : -1);
    ++reads_;
    if (!query.exec()) {
        qDebug("db error: %s", qUtf8Printable(query.lastError().text()));
        return;
    }
    Read read{reads_, {}};
    const TrackRowReader reader(query);
    // An id without a row leaves no trace in the cache, so a later load asks for it again.
    while (query.next()) {
        TrackRow row = reader.row();
        read.ids.append(row.id);
        rows_.insert(row.id, Entry{std::move(row), reads_});
    }
    loaded_.push_back(std::move(read));
    evict();
}

void TrackRowCache::forget(int id)
{
    // The id stays listed in its batch; evict copes with ids whose row is gone.
    rows_.remove(id);
}

void TrackRowCache::clear()
{
    rows_.clear();
    loaded_.clear();
}

void TrackRowCache::evict()
{
    // The newest batch is never dropped, so rows just loaded are there for the caller.
    while (rows_.size() > maxRows_ && loaded_.size() > 1) {
        const Read& oldest = loaded_.front();
        for (int id : oldest.ids) {
            // A row read again later belongs to that later read.
            const auto it = rows_.find(id);
            if (it != rows_.end() && it.value().read == oldest.number)
                rows_.erase(it);
        }
        loaded_.pop_front();
    }
}
