/*
 * Moves the configuration package through two stages that are linked by files in the data folder.
 * checkForUpdate() compares build stamps, saves a backup, copies the package and leaves a marker.
 * deploy() later unpacks the registered copy if the marker or a missing folder calls for it, then
 * rebuilds the "appconfiguration" settings group from config.xml. The marker survives a failed
 * expansion and the stamp is written by the expansion itself, so interrupted work is picked up at
 * a later start. The copy has to be registered as a resource between the two stages, because
 * deploy() reads its files through ":/" paths.
 */
#include "app/ConfigDeployer.h"

#include "app/Version.h"
#include "os/file/AppLocations.h"
#include "os/file/AtomicFileWriter.h"
#include "os/file/LogFile.h"
#include "os/file/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

namespace
{

constexpr const char* kPackageName = "KestroConfigResources.rcc";
constexpr const char* kStampName = "UpdateStamp.dat";
constexpr const char* kMarkerName = "UpdateResources.dat";
// Both the stored stamp and the program's own are parsed with this format, so two builds from the
// same minute count as equal.
constexpr const char* kStampFormat = "yyyy-MM-dd-hh:mm";
// needsExpansion() looks for these folders and expandResources() creates them; both use this one
// list, so an expansion cannot leave out a folder whose absence would trigger the next one.
const char* const kExpandedFolders[] = {"layouts", "mappings", "devices"};

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

// A failed write goes to the log and is not reported to the caller, which carries on with its next
// file.
void writeOrLog(const QString& path, const QByteArray& bytes)
{
    QString why;
    if (!os::file::writeFileAtomically(path, bytes, &why))
        log_message("ConfigDeployer", "%s", utf8(why).constData());
}

// A resource path of the package index that may be expanded: inside "data/config", without a way out of the data
// folder.
bool isSafeResourcePath(const QString& path)
{
    if (!path.startsWith(QLatin1String("data/config/")))
        return false;
    // Splitting shows each path step on its own: "data/config/layouts/../../x" yields ".." and is
    // refused, while a doubled or trailing slash yields an empty part and is refused too.
    const QStringList parts = path.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        if (part.isEmpty() || part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    // A backslash separates folders on Windows, yet the split above sees "..\x" as one ordinary
    // name, so paths containing one are refused as a whole.
    return !path.contains(QLatin1Char('\\'));
}

} // namespace

ConfigDeployer::Locations ConfigDeployer::Locations::forThisProcess()
{
    // The values must follow the member order of Locations: they are all strings, so a swapped
    // pair would still compile.
    return {os::file::dataLocation(), os::file::resourceFolder(), os::file::musicFolder(),
            QString::fromLatin1(app::configBuildStamp())};
}

ConfigDeployer::ConfigDeployer()
    : ConfigDeployer(Locations::forThisProcess())
{}

ConfigDeployer::ConfigDeployer(Locations where)
    : where_(std::move(where))
{}

QString ConfigDeployer::deliveredFolder(const char* folder)
{
    // The package's files are registered under "data/config/", as expandResources() reads them.
    return QStringLiteral(":/data/config/") + QLatin1String(folder);
}

QString ConfigDeployer::dataFile(const char* name) const
{
    return where_.dataLocation + QLatin1Char('/') + QLatin1String(name);
}

void ConfigDeployer::checkForUpdate()
{
    // The marker is tested before the stamp, which stays old until an expansion has run; comparing
    // stamps first would repeat the backup and the copy while one is pending.
    if (QFileInfo::exists(dataFile(kMarkerName))) {
        // An expansion is pending already. It expands the installed package: a start without one (a broken install)
        // left the marker without a per-user copy, and a copy that could not be expanded stays until it is replaced.
        if (!perUserPackageIsInstalledOne())
            copyConfigResource();
        return;
    }
    QFile stampFile(dataFile(kStampName));
    if (stampFile.exists()) {
        if (!stampFile.open(QIODevice::ReadOnly | QIODevice::Text))
            return;
        const QString line = QString::fromUtf8(stampFile.readLine()).trimmed();
        stampFile.close();
        // With a stored stamp of 2024-03-01-10:00, a build of the same minute or an earlier one
        // changes nothing, while a build of 10:01 deploys.
        const QDateTime stored = QDateTime::fromString(line, QLatin1String(kStampFormat));
        const QDateTime built = QDateTime::fromString(where_.buildStamp, QLatin1String(kStampFormat));
        // A stamp that does not parse counts as older: the package is deployed again.
        if (stored.isValid() && !(stored < built))
            return;
    }
    // The backup comes first so that it holds the folder as it was before the new package arrives.
    // The marker comes last: if the process stops before it is written, the old stamp is still
    // there and the next start goes through these steps again.
    backupDataFolder();
    copyConfigResource();
    createUpdateMarker();
}

bool ConfigDeployer::perUserPackageIsInstalledOne() const
{
    QFile installed(where_.resourceFolder + QLatin1String(kPackageName));
    QFile perUser(dataFile(kPackageName));
    if (!installed.open(QIODevice::ReadOnly))
        return true; // nothing to copy
    // Equal sizes are required before any bytes are compared, so the loop below need only watch
    // for the end of the installed file.
    if (!perUser.open(QIODevice::ReadOnly) || perUser.size() != installed.size())
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!installed.atEnd()) {
        const QByteArray a = installed.read(kChunk);
        // An empty read before the end means that reading failed; it counts as a difference, so
        // the package is copied again.
        if (a.isEmpty() || a != perUser.read(kChunk))
            return false;
    }
    return true;
}

void ConfigDeployer::backupDataFolder()
{
    // Both checkForUpdate() and expandResources() ask for a backup, and in an update both run in
    // one start. The flag limits that to one backup per object, and since it is set before the
    // work begins, a failed attempt is not repeated.
    if (backedUp_)
        return;
    backedUp_ = true;
    if (!QFileInfo(where_.dataLocation).isDir())
        return;
    // The backup becomes a sibling of the data folder: "/home/u/Kestro" gives the parent
    // "/home/u". A trailing slash in dataLocation would make the parent the data folder itself,
    // and the backup would then land inside the tree being copied.
    const QString parent = where_.dataLocation.left(where_.dataLocation.lastIndexOf(QLatin1Char('/')));
    const QString backup = parent + QLatin1String("/Kestro-backup-") +
                           QDate::currentDate().toString(QLatin1String("yyyy-MM-dd-")) +
                           QTime::currentTime().toString(QLatin1String("hh-mm-ss"));
    if (!QDir().mkpath(backup)) {
        log_message("ConfigDeployer", "Could not create the backup folder %s", utf8(backup).constData());
        return;
    }
    copyFolder(where_.dataLocation, backup);
}

void ConfigDeployer::copyFolder(const QString& source, const QString& target)
{
    const QDir from(source);
    if (!from.exists())
        return;
    const QStringList folders = from.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : folders) {
        const QString into = target + QLatin1Char('/') + name;
        // The folder is created before the recursion because QFile::copy() does not create missing
        // folders.
        QDir().mkpath(into);
        copyFolder(source + QLatin1Char('/') + name, into);
    }
    const QStringList files = from.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    for (const QString& name : files) {
        const QString to = target + QLatin1Char('/') + name;
        if (QFileInfo::exists(to))
            continue; // existing files are kept
        if (!QFile::copy(source + QLatin1Char('/') + name, to))
            log_message("ConfigDeployer", "Could not copy %s to %s", utf8(source + QLatin1Char('/') + name).constData(),
                        utf8(to).constData());
    }
}

void ConfigDeployer::copyConfigResource()
{
    // On a first start the data folder does not exist yet, and the copy needs a folder to go into.
    QDir().mkpath(where_.dataLocation);
    const QString from = where_.resourceFolder + QLatin1String(kPackageName);
    if (!QFileInfo::exists(from))
        return; // no package installed: deploy() reports the broken installation
    QString why;
    if (!os::file::copyFileAtomically(from, dataFile(kPackageName), &why))
        log_message("ConfigDeployer", "%s", utf8(why).constData());
}

void ConfigDeployer::createUpdateMarker()
{
    const QString marker = dataFile(kMarkerName);
    // Just the marker's existence is ever tested, so its single byte carries no meaning.
    if (!QFileInfo::exists(marker))
        writeOrLog(marker, QByteArray(1, 'u'));
}

bool ConfigDeployer::deploy()
{
    if (!QFileInfo::exists(dataFile(kPackageName)))
        return false;
    if (needsExpansion()) {
        if (!expandResources()) {
            log_message("", "Failed to expand resources");
            return false;
        }
        // The marker goes only once the expansion succeeded, so a failed one is tried again at the next start.
        QFile::remove(dataFile(kMarkerName));
        // An expansion makes the first-run setup count as not done; app::setup::storeChoice() sets
        // the value back to true.
        os::file::Settings().setValue(QStringLiteral("initial_setup/initial_setup_complete"), false);
    }
    // This step does not depend on the expansion: the settings are refreshed from config.xml on
    // starts that expand nothing as well.
    if (!applyConfiguration()) {
        log_message("", "Could not apply configuration");
        return false;
    }
    return true;
}

bool ConfigDeployer::needsExpansion() const
{
    if (QFileInfo::exists(dataFile(kMarkerName)))
        return true;
    for (const char* folder : kExpandedFolders) {
        if (!QFileInfo(dataFile(folder)).isDir())
            return true;
    }
    return false;
}

bool ConfigDeployer::expandResources()
{
    // Covers an expansion started by a missing folder, where checkForUpdate() may have made no
    // backup. The files written below replace those of the same name, so the backup has to come
    // before them.
    backupDataFolder();
    QFile index(QStringLiteral(":/KestroConfigResources.qrc"));
    if (!index.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    document.setContent(&index);
    index.close();

    // Every expansion leaves the three folders, also those the package has no file for: a missing one would make
    // each start expand again and reset the first-run setup.
    for (const char* folder : kExpandedFolders)
        QDir().mkpath(dataFile(folder));

    const QDomNodeList files = document.elementsByTagName(QStringLiteral("file"));
    for (int i = 0; i < files.count(); ++i) {
        const QString path = files.at(i).toElement().text();
        // The index itself, the "config" files and the images stay inside the package;
        // applyConfiguration(), for one, reads config.xml straight from the resource.
        if (path == QLatin1String("KestroConfigResources.qrc") ||
            path.startsWith(QLatin1String("data/config/config/")) ||
            path.startsWith(QLatin1String("data/config/images/")))
            continue;
        if (!isSafeResourcePath(path)) {
            log_message("ConfigDeployer", "Skipping resource %s", utf8(path).constData());
            continue;
        }
        const qsizetype lastSlash = path.lastIndexOf(QLatin1Char('/'));
        // "data/config" is 11 characters long. For "data/config/layouts/user/a.xml" the last slash
        // is at 24, so 13 characters from position 11 give "/layouts/user"; for
        // "data/config/a.xml" it is at 11, which gives an empty text and the data folder itself.
        // The prefix check above ensures that the last slash is never before 11.
        const QString subFolder = path.mid(11, lastSlash - 11); // after "data/config": empty or "/..."
        const QString folder = where_.dataLocation + subFolder;
        QDir().mkpath(folder);
        QFile resource(QStringLiteral(":/") + path);
        if (!resource.open(QIODevice::ReadOnly)) {
            log_message("ConfigDeployer", "Could not read resource %s", utf8(path).constData());
            continue;
        }
        writeOrLog(folder + QLatin1Char('/') + path.mid(lastSlash + 1), resource.readAll());
    }
    // Written after the files, so an expansion cut short keeps the old stamp and does not pass for
    // a finished one.
    writeUpdateStamp();

    const QDir demoSongs(where_.resourceFolder + QLatin1String("demosongs"));
    const QString musicTarget = where_.musicFolder + QLatin1String("/Quintar");
    // An existing target folder stops the copying altogether, so demo songs that the user deleted
    // from it do not come back with the next expansion.
    if (demoSongs.exists() && !QFileInfo::exists(musicTarget)) {
        QDir().mkpath(musicTarget);
        for (const QString& name : demoSongs.entryList(QDir::Files)) {
            if (!QFile::copy(demoSongs.filePath(name), musicTarget + QLatin1Char('/') + name))
                log_message("ConfigDeployer", "Could not copy the demo song %s", utf8(name).constData());
        }
    }
    return true;
}

void ConfigDeployer::writeUpdateStamp()
{
    // checkForUpdate() reads one line and trims it, which removes the newline added here.
    writeOrLog(dataFile(kStampName), where_.buildStamp.toLatin1() + '\n');
}

QString ConfigDeployer::configText(const QString& tag, const QDomDocument& document)
{
    const QDomNodeList found = document.elementsByTagName(tag);
    return found.isEmpty() ? QString() : found.at(0).toElement().text();
}

bool ConfigDeployer::applyConfiguration()
{
    QFile file(QStringLiteral(":/data/config/config/config.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QDomDocument document;
    document.setContent(&file); // a document that does not parse leaves every value empty
    file.close();

    os::file::Settings settings;
    settings.beginGroup(QStringLiteral("appconfiguration"));
    // The old keys go first because a shorter device list would otherwise leave higher-numbered
    // entries behind. Device entries that storeChoice() wrote into this group go too, while its
    // "initial_setup" keys are outside the group and stay.
    settings.remove(QString()); // the group is rebuilt on every start

    for (const char* key : {"config_name", "splash_screen", "logo_aboutwindow", "logo_topbar"})
        settings.setValue(QLatin1String(key), configText(QLatin1String(key), document));
    for (const char* key : {"default_audio_master_left_channel", "default_audio_master_right_channel",
                            "default_audio_headphones_left_channel", "default_audio_headphones_right_channel"}) {
        // A channel without a value is left unset rather than stored as 0, so that
        // configuredChannels() falls back to its own default for it.
        const QString text = configText(QLatin1String(key), document);
        if (!text.isEmpty())
            settings.setValue(QLatin1String(key), text.trimmed().toInt());
    }
    const QString layout = configText(QStringLiteral("default_layout"), document);
    // A value without a comma names no layout number and is ignored.
    if (layout.contains(QLatin1Char(','))) {
        // "IXOLayout, 3" stores type 0 and index 3, and any other name before the comma stores
        // type 1. The name is compared untrimmed, so a leading space would also give type 1; the
        // comma test guarantees that a second part exists.
        const QStringList parts = layout.split(QLatin1Char(','));
        settings.setValue(QStringLiteral("default_layout_type"), parts.at(0) == QLatin1String("IXOLayout") ? 0 : 1);
        settings.setValue(QStringLiteral("default_layout_index"), parts.at(1).trimmed().toInt());
    }
    for (const char* list : {"default_audio", "default_control"}) {
        // Tag names match in full, so "default_audio" does not pick up the channel elements. Two
        // matches become "default_audio_0" and "default_audio_1", numbered without gaps as
        // removeNumberedKeys() needs.
        const QDomNodeList found = document.elementsByTagName(QLatin1String(list));
        for (int i = 0; i < found.count(); ++i)
            settings.setValue(QLatin1String(list) + QLatin1Char('_') + QString::number(i),
                              found.at(i).toElement().text());
    }
    settings.endGroup();
    return true;
}
