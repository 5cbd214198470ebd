#pragma once

// A view of a track table's first rows for the library benchmarks: it reads their cells after every change of the
// table, on a later turn of the event loop, as the window's table would.

#include "library/TrackColumns.h"
#include "library/TrackTableModel.h"

#include <QObject>
#include <QTimer>

#include <algorithm>

namespace kestro::bench
{

class FirstRowsReader : public QObject
{
  public:
    explicit FirstRowsReader(TrackTableModel* table)
        : table_(table)
    {
        connect(table, &QAbstractItemModel::layoutChanged, this, &FirstRowsReader::post);
        connect(table, &QAbstractItemModel::modelReset, this, &FirstRowsReader::post);
        connect(table, &QAbstractItemModel::rowsInserted, this, &FirstRowsReader::post);
        connect(table, &QAbstractItemModel::rowsRemoved, this, &FirstRowsReader::post);
    }

  private:
    void post()
    {
        if (posted_)
            return;
        posted_ = true;
        QTimer::singleShot(0, this, [this] {
            posted_ = false;
            for (int row = 0; row < std::min(40, table_->rowCount()); ++row) {
                for (int column = 0; column < kTrackColumnCount; ++column)
                    (void)table_->index(row, column).data();
            }
        });
    }

    TrackTableModel* table_;
    bool posted_ = false;
};

} // namespace kestro::bench
