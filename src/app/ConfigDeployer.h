#pragma once

#include "os/patterns/Singleton.h"

#include <QString>

class QDomDocument;

// Brings the configuration package into the per-user data folder and its configuration file into the settings.
//
// The package ("KestroConfigResources.rcc" in the resource folder) holds the default layouts, controller mappings
// and device files, images and "config.xml". At start, checkForUpdate() compares the build stamp with the one the
// data folder was last expanded with and, when the program is newer (or the folder has never been filled), backs the
// data folder up, copies the package into it and leaves the marker "UpdateResources.dat". After the caller has
// registered that copy as a resource, deploy() expands the package when the marker is there or one of the folders
// "layouts", "mappings" and "devices" is missing, and copies config.xml's values into the group "appconfiguration".
//
// Every file written here goes through the atomic writer: a crash leaves the old file or the new one. GUI thread,
// before any window exists.
class ConfigDeployer : public os::patterns::Singleton<ConfigDeployer>
{
  public:
    struct Locations
    {
        QString dataLocation;   // the per-user data folder, no trailing '/'
        QString resourceFolder; // ends with '/': holds "KestroConfigResources.rcc" and the folder "demosongs"
        QString musicFolder;    // the user's music folder; demo songs go to its sub-folder "Quintar"
        QString buildStamp;     // the package's build stamp, "yyyy-MM-dd-hh:mm"

        // The running program's folders and stamp.
        static Locations forThisProcess();
    };

    ConfigDeployer();
    explicit ConfigDeployer(Locations where);

    // Backs up, copies the package and sets the marker when the installed package is newer than the data folder's.
    // While the marker is there, copies the installed package when the per-user one is missing or differs from it.
    void checkForUpdate();
    // Expands the registered package when due and applies its configuration file. False when the per-user package is
    // missing (nothing logged), the expansion fails ("Failed to expand resources") or config.xml cannot be read
    // ("Could not apply configuration"): the installation is broken.
    bool deploy();

    // The steps of the two above, in the order they run.
    void backupDataFolder();
    void copyConfigResource();
    void createUpdateMarker();
    [[nodiscard]] bool needsExpansion() const;
    bool expandResources();
    void writeUpdateStamp();
    bool applyConfiguration();

    // Where the registered package holds the files it brings into the data folder's `folder` ("layouts" gives the
    // supplied layout files as delivered).
    [[nodiscard]] static QString deliveredFolder(const char* folder);
    // Copies the folder tree `source` into `target`: sub-folders first, then files; existing files are kept.
    static void copyFolder(const QString& source, const QString& target);
    // The text of the first element named `tag` anywhere in `document`; empty when there is none.
    [[nodiscard]] static QString configText(const QString& tag, const QDomDocument& document);

    [[nodiscard]] const Locations& locations() const { return where_; }

  private:
    [[nodiscard]] QString dataFile(const char* name) const;
    // True when the per-user package holds the installed package's bytes, or no package is installed.
    [[nodiscard]] bool perUserPackageIsInstalledOne() const;

    Locations where_;
    bool backedUp_ = false;
};
