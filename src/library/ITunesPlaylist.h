#pragma once

#include <QList>
#include <QString>

// An ordinary playlist of the iTunes library: its "Playlist ID", its "Name" and the "Track ID" of each entry in file
// order (duplicates kept). A folder ("Folder" true) holds the playlists whose parent is its persistent id; its own
// entries are the tracks of what it holds.
struct ITunesPlaylist
{
    int id = 0;
    QString name;
    QList<int> trackIds;
    QString persistentId;       // "Playlist Persistent ID"
    QString parentPersistentId; // "Parent Persistent ID": the folder holding it; empty at the top
    bool folder = false;
};
