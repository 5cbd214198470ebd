/*
 * Points the base model at its table first, because select reads whichever table is set.
 */
#include "library/CollectionTracksModel.h"

#include <QSqlDatabase>

CollectionTracksModel::CollectionTracksModel(QObject* parent)
    : QSqlTableModel(parent, QSqlDatabase::database())
{
    setTable(QStringLiteral("collections_tracks"));
    select();
}
