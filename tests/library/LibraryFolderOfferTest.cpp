// The folder offered as the library folder while none is set: the desktop's music folder when it exists and is not
// the home folder itself, else ~/Music, else none.
#include "library/LibraryFolderOffer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

TEST(LibraryFolderOfferTest, TheMusicFolderTheDesktopNamesElseMusicInTheHomeFolder)
{
    const struct
    {
        const char* what;
        QStringList folders;  // made under the home folder
        const char* musicDir; // $XDG_MUSIC_DIR ("~" the home folder), empty: unset
        const char* userDirs; // the XDG_MUSIC_DIR line's value in user-dirs.dirs, null: no file
        bool configHomeSet;   // user-dirs.dirs in $XDG_CONFIG_HOME rather than ~/.config
        const char* offered;  // under the home folder; empty: nothing offered
    } cases[] = {
        {"nothing but the home folder", {}, "", nullptr, false, ""},
        {"~/Music", {"Music"}, "", nullptr, false, "Music"},
        {"the desktop's own name for it", {"Music", "Musik"}, "", "$HOME/Musik", false, "Musik"},
        {"an absolute path in the file",
         {"Music", "elsewhere/Tracks"},
         "",
         "~/elsewhere/Tracks",
         false,
         "elsewhere/Tracks"},
        {"the file in the configuration home", {"Music", "Songs"}, "", "$HOME/Songs", true, "Songs"},
        {"a desktop without a music folder names the home folder", {"Music"}, "", "$HOME/", false, "Music"},
        {"the file names a folder that is gone", {"Music"}, "", "$HOME/Gone", false, "Music"},
        {"the environment first", {"Music", "Musik", "Env"}, "~/Env", "$HOME/Musik", false, "Env"},
        {"a missing folder in the environment", {"Musik"}, "~/Missing", "$HOME/Musik", false, "Musik"},
        {"the home folder in the environment", {}, "~", nullptr, false, ""},
        {"~/Music that is a file", {}, "", nullptr, false, ""},
    };
    for (const auto& c : cases) {
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        const QString home = root.path() + QStringLiteral("/home");
        const QString configHome = root.path() + QStringLiteral("/config");
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/.config")) && QDir().mkpath(configHome));
        for (const QString& folder : c.folders)
            ASSERT_TRUE(QDir().mkpath(home + QLatin1Char('/') + folder));
        if (QString::fromLatin1(c.what).contains(QLatin1String("is a file"))) {
            QFile file(home + QStringLiteral("/Music"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        auto expand = [&home](const char* text) { return QString::fromLatin1(text).replace(QLatin1Char('~'), home); };
        if (c.userDirs != nullptr) {
            QFile dirs((c.configHomeSet ? configHome : home + QStringLiteral("/.config")) +
                       QStringLiteral("/user-dirs.dirs"));
            ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
            dirs.write("# written by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"");
            dirs.write(expand(c.userDirs).toUtf8());
            dirs.write("\"\n");
        }
        const QString offered =
            proposedLibraryFolder({home, expand(c.musicDir), c.configHomeSet ? configHome : QString()});
        const QString expected = c.offered[0] == '\0' ? QString() : home + QLatin1Char('/') + c.offered;
        EXPECT_EQ(offered, expected) << c.what;
    }
}

} // namespace
