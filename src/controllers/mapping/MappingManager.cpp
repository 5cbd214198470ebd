/*
 * Hands out one shared Mapping and one DeviceDefinition per base device and name, created on first
 * request and backed by files in two folders. Finding and creating happen under one hold of
 * listsMutex_, and listeners hear of a new object after it is released. Removal goes the other
 * way: listeners are told first, then the objects leave the lists, are destroyed and lose their
 * files. The name listings read the folders rather than the lists, so an object that has not been
 * saved yet does not show up there. Shutdown empties the lists and destroys the objects, which
 * save themselves when changed.
 */
#include "controllers/mapping/MappingManager.h"

#include "controllers/mapping/ControllerFileNames.h"
#include "os/file/ApplicationPaths.h"
#include "os/file/FileFunctions.h"

#include <algorithm>

namespace os::mapping
{

namespace
{

// Passed to notify() as an int, which treats any value other than the first two as a removal.
enum Notification
{
    MAPPING_ADDED,
    DEFINITION_ADDED,
    MAPPING_REMOVED,
};

// Empty when the platform names no vendor folder. The folder and path functions below then return
// empty strings too, and ensureFolder, deleteIfPresent and listFolder do nothing with those.
String vendorDataFolder()
{
    const String vendor = ApplicationPaths::instance()->getVendorDataFolder();
    return vendor.isEmpty() ? String("") : vendor + "/Kestro";
}

// New objects are written into their folder later: it is made now when it went missing.
void ensureFolder(const String& folder)
{
    if (!folder.isEmpty() && !os::file::directoryExists(folder))
        os::file::createDirectory(folder, true);
}

// Deletes the file when it exists; a failure is not reported.
void deleteIfPresent(const String& path)
{
    if (!path.isEmpty() && os::file::fileExists(path))
        os::file::deleteFile(path);
}

} // namespace

MappingManager::MappingManager()
    : MappingManager(vendorDataFolder())
{}

MappingManager::MappingManager(const String& dataFolderP)
    : dataFolder_(dataFolderP)
{}

MappingManager::~MappingManager()
{
    shutdown();
}

// Ends in a slash, so a file name can be appended directly: "/data" gives "/data/mappings/".
String MappingManager::mappingsFolder() const
{
    return dataFolder_.isEmpty() ? String("") : dataFolder_ + "/mappings/";
}

String MappingManager::devicesFolder() const
{
    return dataFolder_.isEmpty() ? String("") : dataFolder_ + "/devices/";
}

String MappingManager::mappingFilePath(const String& baseDevice, const String& name) const
{
    return dataFolder_.isEmpty() ? String("")
                                 : mappingsFolder() + filenames::fileName(baseDevice, name, filenames::kMappingSuffix);
}

String MappingManager::deviceFilePath(const String& baseDevice, const String& name) const
{
    return dataFolder_.isEmpty() ? String("")
                                 : devicesFolder() + filenames::fileName(baseDevice, name, filenames::kDeviceSuffix);
}

// Expects a base device name, as the lists hold. The index is good only while the caller keeps
// listsMutex_, so callers already hold it and this guard enters it again; the mutex has to be
// recursive.
int MappingManager::findMappingIndex(const String& baseDevice, const String& name)
{
    std::lock_guard guard(listsMutex_);
    for (size_t i = 0; i < mappings_.size(); ++i) {
        if (mappings_[i]->deviceName() == baseDevice && mappings_[i]->mappingName() == name)
            return static_cast<int>(i);
    }
    return -1;
}

int MappingManager::findDeviceDefinitionIndex(const String& baseDevice, const String& name)
{
    std::lock_guard guard(listsMutex_);
    for (size_t i = 0; i < deviceDefinitions_.size(); ++i) {
        if (deviceDefinitions_[i]->deviceName() == baseDevice && deviceDefinitions_[i]->mappingName() == name)
            return static_cast<int>(i);
    }
    return -1;
}

// The manager owns the result; the pointer is good until removeMapping or shutdown. With a
// template, a mapping that already existed has its contents replaced as well.
Mapping* MappingManager::getMapping(const String& device, const String& name, MappingManagerNotificationIf* skip,
                                    const String& templateName)
{
    const String base = filenames::deviceBaseName(device);
    // The inner call passes an empty template name, so the recursion ends after one level. It
    // creates the template when there is none, and runs before the lock is taken so that its
    // announcement is made outside it too.
    Mapping* source = templateName.isEmpty() ? nullptr : getMapping(base, templateName, nullptr, String(""));
    const String path = mappingFilePath(base, name);
    Mapping* result = nullptr;
    bool announce = false;
    {
        std::lock_guard guard(listsMutex_);
        const int index = findMappingIndex(base, name);
        if (index >= 0) {
            result = mappings_[static_cast<size_t>(index)].get();
        } else {
            // A name that already has a file is loaded quietly, since mappingNames lists it
            // anyway; one without a file is new to the listeners. This is tested before the object
            // exists.
            announce = path.isEmpty() || !os::file::fileExists(path);
            ensureFolder(mappingsFolder());
            mappings_.push_back(std::make_unique<Mapping>(path, base, name));
            result = mappings_.back().get();
        }
        // A mapping named as its own template needs no test here, because copyFrom returns at once
        // for the same object.
        if (source != nullptr)
            result->copyFrom(*source);
    }
    // The lists are free again by now, so other threads can look up mappings while listeners work.
    if (announce)
        notify(skip, MAPPING_ADDED, base, name);
    return result;
}

DeviceDefinition* MappingManager::getDeviceDefinition(const String& device, const String& name,
                                                      MappingManagerNotificationIf* skip, const String& templateName)
{
    const String base = filenames::deviceBaseName(device);
    DeviceDefinition* source =
        templateName.isEmpty() ? nullptr : getDeviceDefinition(base, templateName, nullptr, String(""));
    const String path = deviceFilePath(base, name);
    DeviceDefinition* result = nullptr;
    bool announce = false;
    {
        std::lock_guard guard(listsMutex_);
        const int index = findDeviceDefinitionIndex(base, name);
        if (index >= 0) {
            result = deviceDefinitions_[static_cast<size_t>(index)].get();
        } else {
            announce = path.isEmpty() || !os::file::fileExists(path);
            ensureFolder(devicesFolder());
            deviceDefinitions_.push_back(std::make_unique<DeviceDefinition>(path, base, name));
            result = deviceDefinitions_.back().get();
        }
        // Plain assignment has no check of its own in view here, so a definition that is its own
        // template is left as it is.
        if (source != nullptr && source != result) {
            *result = *source;
            // The object needs its own name and path after the assignment:
            // findDeviceDefinitionIndex matches on the name, and saving under the template's path
            // would overwrite the template's file.
            result->setNameAndPath(name, path);
        }
    }
    if (announce)
        notify(skip, DEFINITION_ADDED, base, name);
    return result;
}

void MappingManager::removeMapping(const String& device, const String& name, MappingManagerNotificationIf* skip)
{
    const String base = filenames::deviceBaseName(device);
    // Sent while the objects still exist, so a listener can let go of its pointer before they are
    // destroyed.
    notify(skip, MAPPING_REMOVED, base, name);
    // These outlive the locked block, so the destructors, which may write to disk, run without
    // holding up other users of the lists.
    std::unique_ptr<Mapping> mapping;
    std::unique_ptr<DeviceDefinition> definition;
    {
        std::lock_guard guard(listsMutex_);
        const int m = findMappingIndex(base, name);
        if (m >= 0) {
            mapping = std::move(mappings_[static_cast<size_t>(m)]);
            mappings_.erase(mappings_.begin() + m);
        }
        const int d = findDeviceDefinitionIndex(base, name);
        if (d >= 0) {
            definition = std::move(deviceDefinitions_[static_cast<size_t>(d)]);
            deviceDefinitions_.erase(deviceDefinitions_.begin() + d);
        }
    }
    // Each saves itself when changed before its file goes.
    mapping.reset();
    // Done whether or not the mapping was loaded, so removing a name that was not used in this
    // session still deletes its files.
    deleteIfPresent(mappingFilePath(base, name));
    definition.reset();
    deleteIfPresent(deviceFilePath(base, name));
}

void MappingManager::listFolder(const String& folder, std::vector<String>& files) const
{
    if (folder.isEmpty())
        return;
    ensureFolder(folder);
    os::file::listFiles(folder, files, {String("xml")});
    // The order a folder is read in is not fixed; sorting gives callers the same list each time.
    std::sort(files.begin(), files.end());
}

// Appends one entry per definition file, so a device with two definitions appears twice.
void MappingManager::deviceNames(std::vector<String>& out)
{
    std::vector<String> files;
    listFolder(devicesFolder(), files);
    for (const String& file : files) {
        String device;
        String name;
        if (filenames::parseFileName(file, filenames::kDeviceSuffix, device, name))
            out.push_back(device);
    }
}

void MappingManager::mappingNames(const String& device, std::vector<String>& out)
{
    const String base = filenames::deviceBaseName(device);
    std::vector<String> files;
    listFolder(mappingsFolder(), files);
    for (const String& file : files) {
        String fileDevice;
        String name;
        if (!filenames::parseFileName(file, filenames::kMappingSuffix, fileDevice, name))
            continue;
        // A device part cut to fit the length limit matches when the base name gives the same file.
        if (fileDevice == base || filenames::fileName(base, name, filenames::kMappingSuffix) == file)
            out.push_back(name);
    }
}

// Walks the mapping names of devices that have a definition file. getDeviceDefinition loads what
// it is asked for into the list, and for a mapping without a definition file it makes a new
// definition and announces it.
void MappingManager::collectHidDeviceIds(std::vector<HidDeviceId>& out)
{
    std::vector<String> devices;
    deviceNames(devices);
    for (const String& device : devices) {
        std::vector<String> names;
        mappingNames(device, names);
        for (const String& name : names) {
            DeviceDefinition* definition = getDeviceDefinition(device, name, nullptr, String(""));
            if (definition->isHid())
                out.push_back({definition->vendorId(), definition->productId(), definition->productStrings()});
        }
    }
}

// The pointer is not owned, so a listener removes itself before it goes away. One added twice is
// called twice and needs two removals.
void MappingManager::addNotification(MappingManagerNotificationIf* listener)
{
    std::lock_guard guard(listenerMutex_);
    listeners_.push_back(listener);
}

void MappingManager::removeNotification(MappingManagerNotificationIf* listener)
{
    // notify() holds this mutex during its calls, so removal from another thread waits until the
    // current round is over.
    std::lock_guard guard(listenerMutex_);
    const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
    if (found != listeners_.end())
        listeners_.erase(found);
}

// skip is the party that caused the change and does not need to hear of it. The mutex stays held
// during the calls, so a listener can change the list from inside one only because it is entered
// again on the same thread.
void MappingManager::notify(MappingManagerNotificationIf* skip, int what, const String& device, const String& name)
{
    std::lock_guard guard(listenerMutex_);
    // By position, so a listener list changed from inside a call cannot be walked past its end.
    for (size_t i = 0; i < listeners_.size(); ++i) {
        MappingManagerNotificationIf* listener = listeners_[i];
        if (listener == skip || listener == nullptr)
            continue;
        if (what == MAPPING_ADDED)
            listener->mappingAdded(device, name);
        else if (what == DEFINITION_ADDED)
            listener->deviceDefinitionAdded(device, name);
        else
            listener->mappingRemoved(device, name);
    }
}

// Returns the number of files written. A failed mapping save is not counted and leaves its unsaved
// mark set, so the next call tries again.
int MappingManager::saveChanged()
{
    std::lock_guard guard(listsMutex_);
    int written = 0;
    for (const auto& mapping : mappings_) {
        // Forced, because save(false) looks at changed_ instead of the unsaved mark: a copy of an
        // unchanged template is unsaved but not changed, and would be skipped.
        if (mapping->hasUnsavedChanges() && mapping->save(true))
            ++written;
    }
    for (const auto& definition : deviceDefinitions_) {
        if (definition->hasUnsavedChanges() && definition->save(true))
            ++written;
    }
    return written;
}

void MappingManager::shutdown()
{
    std::vector<std::unique_ptr<Mapping>> mappings;
    std::vector<std::unique_ptr<DeviceDefinition>> definitions;
    {
        std::lock_guard guard(listsMutex_);
        // The destructor calls this again after an explicit shutdown; the second call ends here.
        if (!alive_)
            return;
        alive_ = false;
        // Swapped into locals so that the saves made on destruction run outside listsMutex_.
        mappings.swap(mappings_);
        definitions.swap(deviceDefinitions_);
    }
    // Mappings go before definitions, the same order as in removeMapping.
    for (auto& mapping : mappings)
        mapping.reset();
    for (auto& definition : definitions)
        definition.reset();
}

} // namespace os::mapping
