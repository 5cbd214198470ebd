#pragma once

#include <QString>

// The folder offered as the library folder while none is set: the user's music folder as the desktop names it, so
// that a first scan needs no folder dialog.
//
// The music folder is $XDG_MUSIC_DIR when the environment sets it, else the XDG_MUSIC_DIR line of user-dirs.dirs in
// the configuration home ($XDG_CONFIG_HOME, else ~/.config; "$HOME" in it stands for the home folder), else
// ~/Music. Only an existing folder is offered, never the home folder itself (a desktop without a music folder names
// the home folder there): the first of the three that is one. Any thread; reads the environment and the disk.
struct LibraryFolderSources
{
    QString home;       // the home folder
    QString musicDir;   // $XDG_MUSIC_DIR, empty when unset
    QString configHome; // $XDG_CONFIG_HOME, empty when unset
};

// The offered folder, as an absolute path without a trailing '/'; empty when there is none.
[[nodiscard]] QString proposedLibraryFolder(const LibraryFolderSources& sources);
// The same for this process's environment and home folder.
[[nodiscard]] QString proposedLibraryFolder();
