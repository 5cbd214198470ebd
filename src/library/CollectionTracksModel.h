#pragma once

#include <QSqlTableModel>

// The clip rows (table collections_tracks) as a table model on the default connection; selected when made.
class CollectionTracksModel : public QSqlTableModel
{
    Q_OBJECT
  public:
    explicit CollectionTracksModel(QObject* parent = nullptr);
};
