#pragma once

#include "base/primitives/String.h"
#include "controllers/mapping/DeviceDefinition.h"
#include "controllers/mapping/Mapping.h"
#include "os/patterns/Singleton.h"

#include <memory>
#include <mutex>
#include <vector>

namespace os::mapping
{

// Told about mappings and device definitions that come and go; each call names the device's base name and the
// mapping (or definition) name. Called with the manager's listener lock held: a listener does not add or remove
// listeners from inside a call.
class MappingManagerNotificationIf
{
  public:
    virtual ~MappingManagerNotificationIf() = default;
    virtual void mappingAdded(const String& device, const String& name) = 0;
    virtual void deviceDefinitionAdded(const String& device, const String& name) = 0;
    virtual void mappingRemoved(const String& device, const String& name) = 0;
};

// Owner of every controller mapping and device definition: their files in the per-user data folder ("mappings" and
// "devices"), creation and loading on first request, copies from templates, removal with the files, the listings of
// what the folders hold, the HID identities to admit, and notifications to listeners.
//
// Every operation converts the device name it gets to its base name (filenames::deviceBaseName) first; file names
// are made by filenames::fileName, so no device or mapping name leads outside its folder.
//
// Threads: meant for the GUI thread (the editor models, the device list models, the periodic saveChanged) and for
// start-up and shut-down. The lists are guarded all the same, so a request from another thread cannot break them.
// Lock order: the lists' lock, then a definition's (a lookup reads each definition's names, a copy from a template
// fills one): a caller holding a definition's lock does not call the manager.
// Returned pointers are borrowed: they stay valid until removeMapping of that name or shutdown.
class MappingManager : public os::patterns::Singleton<MappingManager>
{
  public:
    // The process-wide manager over ApplicationPaths' maker's folder + "/Kestro".
    MappingManager();
    // A manager over another data folder (tests). An empty folder gives empty paths: nothing is read or written.
    explicit MappingManager(const String& dataFolderP);
    virtual ~MappingManager();
    MappingManager(const MappingManager&) = delete;
    MappingManager& operator=(const MappingManager&) = delete;

    // The mapping of the device and name, created (and read from its file) on first request. A new one without a
    // file is announced as added to every listener but `skip`. With a template name the mapping becomes a copy of
    // the device's mapping of that name (itself created when missing), keeping its own name and file.
    Mapping* getMapping(const String& device, const String& name, MappingManagerNotificationIf* skip = nullptr,
                        const String& templateName = String(""));
    // The same for device definitions (announced as deviceDefinitionAdded).
    DeviceDefinition* getDeviceDefinition(const String& device, const String& name,
                                          MappingManagerNotificationIf* skip = nullptr,
                                          const String& templateName = String(""));
    // Announces mappingRemoved (to every listener but `skip`), then deletes the mapping and the device definition
    // of the device and name, loaded or not, with their files.
    void removeMapping(const String& device, const String& name, MappingManagerNotificationIf* skip = nullptr);

    // The device of every definition file ("<device>_<name>_device.xml"), one entry per file, in file-name order;
    // the devices folder is created when missing.
    void deviceNames(std::vector<String>& out);
    // The names of the device's mapping files ("<device>_<name>_mapping.xml"), in file-name order; the mappings
    // folder is created when missing.
    void mappingNames(const String& device, std::vector<String>& out);
    // For every listed device and each of its mapping names, the definition (created when missing); each that has
    // a report translation table gives its ids and product strings.
    void collectHidDeviceIds(std::vector<HidDeviceId>& out);
    // The position of the first loaded definition of that base name and name; -1 when none.
    [[nodiscard]] int findDeviceDefinitionIndex(const String& baseDevice, const String& name);

    void addNotification(MappingManagerNotificationIf* listener);
    void removeNotification(MappingManagerNotificationIf* listener);

    // Writes every mapping and definition changed since it was last written. The number of files written.
    int saveChanged();
    // Deletes (and so saves when changed) every mapping, then every definition. Once only; later requests create
    // new objects that nothing deletes before the manager goes.
    void shutdown();

    [[nodiscard]] String dataFolder() const { return dataFolder_; }
    [[nodiscard]] String mappingsFolder() const;
    [[nodiscard]] String devicesFolder() const;
    [[nodiscard]] String mappingFilePath(const String& baseDevice, const String& name) const;
    [[nodiscard]] String deviceFilePath(const String& baseDevice, const String& name) const;

  private:
    void notify(MappingManagerNotificationIf* skip, int what, const String& device, const String& name);
    [[nodiscard]] int findMappingIndex(const String& baseDevice, const String& name);
    void listFolder(const String& folder, std::vector<String>& files) const;

    String dataFolder_{""};
    std::recursive_mutex listsMutex_;
    std::vector<std::unique_ptr<DeviceDefinition>> deviceDefinitions_;
    std::vector<std::unique_ptr<Mapping>> mappings_;
    bool alive_ = true;
    std::recursive_mutex listenerMutex_;
    std::vector<MappingManagerNotificationIf*> listeners_;
};

} // namespace os::mapping
