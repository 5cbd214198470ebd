#pragma once

#include <QList>
#include <QString>

// An ordinary playlist of the iTunes library: its "Playlist ID", its "Name" and the "Track ID" of each entry in file
// order (duplicates kept).
struct ITunesPlaylist
{
    int id = 0;
    QString name;
    QList<int> trackIds;
};
