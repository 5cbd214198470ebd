// The host side that every plug-in shares: the host table, the current shell id, the creation of instances through a
// library's entry point, the shell check and the host callback.

#include "engine/DoubleBufferedVector.h"
#include "engine/fx/VSTWrapperEffectCallbacksIf.h"
#include "engine/fx/VstHost.h"

#include "os/file/LogFile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace engine::fx
{

using namespace platform::vst;

namespace
{

constexpr intptr_t kHostVstVersion = 2400;
constexpr intptr_t kHostVendorVersion = 1;
constexpr const char* kHostVendor = "Default vendor";
constexpr const char* kHostProduct = "Default VST Host";
constexpr const char* kHostCanDo = "sizeWindow";

struct HostEntry
{
    AEffect* effect;
    VstHost* host;
    int64_t shellId;
    const AEffect* first; // for a further instance of a host: the host's first instance; null otherwise
};

// Read lock-free by the callback on any thread (the audio thread included); edited by the hosts on the GUI thread.
// A commit waits until no callback is inside the table, so a host that removed its entry is no longer called.
DoubleBufferedVector<HostEntry>& hostTable()
{
    static auto* table = new DoubleBufferedVector<HostEntry>(); // lives to the end of the process
    return *table;
}

// The shell id for instances being created right now (their entry point runs before they are in the table).
std::atomic<int64_t> currentShellId{0};

// Held while an entry point runs, so that the current shell id is the one its creator set.
std::mutex& entryLock()
{
    static std::mutex lock;
    return lock;
}

std::atomic<bool> idleNoted{false};

void copyText(void* buffer, const char* text)
{
    if (buffer != nullptr)
        std::memcpy(buffer, text, std::strlen(text) + 1);
}

} // namespace

void VstHost::registerEffect(AEffect* effect, VstHost* host, int64_t shellId, const AEffect* first)
{
    DoubleBufferedVector<HostEntry>& table = hostTable();
    table.beginEdit().push_back(HostEntry{effect, host, shellId, first});
    table.commit();
}

void VstHost::unregisterEffect(const AEffect* effect)
{
    DoubleBufferedVector<HostEntry>& table = hostTable();
    std::vector<HostEntry>& entries = table.beginEdit();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->effect == effect) {
            entries.erase(it);
            break;
        }
    }
    table.commit();
}

bool VstHost::openLibrary(VstLibrary& library, const String& path)
{
    const std::string file = path.c_str();
    std::string error;
    if (!library.open(file, error)) {
        debugMessage("", "Failed to load VST Plugin library %s!", file.c_str());
        lastErrorM = String::fromUtf8(error.data(), error.size());
        return false;
    }
    if (library.entryPoint() == nullptr) {
        debugMessage("", "VST Plugin main entry not found!");
        library.close();
        fail(path, " is no VST 2 plug-in: it has no entry point \"VSTPluginMain\" or \"main\"");
        return false;
    }
    return true;
}

AEffect* VstHost::createInstance(VstLibrary& library, const String& path, int64_t shellId)
{
    const PluginEntryProc entry = library.entryPoint();
    debugMessage("", "Creating effect...\n");
    AEffect* effect = nullptr;
    {
        std::lock_guard<std::mutex> guard(entryLock());
        currentShellId.store(shellId);
        effect = entry(&VstHost::hostCallback);
        currentShellId.store(0);
    }
    if (effect == nullptr) {
        debugMessage("", "Failed to create effect instance!");
        fail(path, ": the plug-in refused to create an instance");
        return nullptr;
    }
    if (effect->magic != kEffectMagic || effect->dispatcher == nullptr) {
        debugMessage("", "Invalid plugin");
        fail(path, " is no VST 2 plug-in: its entry point returned no VST 2 effect");
        return nullptr;
    }
    return effect;
}

intptr_t VstHost::nextShellEntry(AEffect* effect, Text& name)
{
    name.fill('\0');
    const intptr_t id = effect->dispatcher(effect, effShellGetNextPlugin, 0, 0, name.data(), 0.0f);
    name.back() = '\0';
    return id;
}

int VstHost::checkShell(const String& path, VstShellEntry* entries, int capacity)
{
    os::thread::ScopedCriticalSection lock(lockM);
    debugMessage("", "checking plugin %s if shelled...", path.c_str());
    VstLibrary library;
    const String keptError = lastErrorM; // the check reports nothing; load() explains a failure
    AEffect* effect = openLibrary(library, path) ? createInstance(library, path, 0) : nullptr;
    lastErrorM = keptError;
    if (effect == nullptr) {
        library.close();
        return -1;
    }
    registerEffect(effect, this, 0);
    int count = 0;
    Text name{};
    while (entries != nullptr && count < capacity) {
        const intptr_t id = nextShellEntry(effect, name);
        if (id == 0)
            break;
        VstShellEntry& entry = entries[count++];
        const size_t length = std::min(std::strlen(name.data()), sizeof entry.name - 1);
        std::memcpy(entry.name, name.data(), length);
        entry.name[length] = '\0';
        entry.id = id;
        debugMessage("", "shelled plugin name = %s", entry.name);
    }
    unregisterEffect(effect);
    // The instance made for asking is closed before its library goes: code of a released library must not run on.
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    library.close();
    return count;
}

intptr_t VstHost::hostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    switch (opcode) {
    case audioMasterAutomate: {
        if (effect == nullptr)
            return 0;
        // A change of a host's first instance (its editor's) reaches the wrapper and the host's further instances;
        // the further instances follow the first and report to nobody. Their entries, and so they, stay while the
        // reader is held.
        DoubleBufferedVector<HostEntry>::Reader reader(hostTable());
        for (const HostEntry& entry : reader.list()) {
            if (entry.effect == effect && entry.first == nullptr && entry.host->callbacksM != nullptr)
                entry.host->callbacksM->pluginParameterChanged(index, opt);
            if (entry.first == effect && entry.effect->setParameter != nullptr)
                entry.effect->setParameter(entry.effect, index, opt);
        }
        return 0;
    }
    case audioMasterVersion:
        return kHostVstVersion;
    case audioMasterCurrentId: {
        int64_t id = currentShellId.load();
        if (effect != nullptr) {
            DoubleBufferedVector<HostEntry>::Reader reader(hostTable());
            for (const HostEntry& entry : reader.list()) {
                if (entry.effect == effect)
                    id = entry.shellId;
            }
        }
        return id != 0 ? static_cast<intptr_t>(id) : 1;
    }
    case audioMasterIdle:
    case audioMasterGetTime:
        if (!idleNoted.exchange(true))
            debugMessage("", "Future idle calls will not be displayed!");
        return 0;
    case audioMasterGetVendorString:
        copyText(ptr, kHostVendor);
        return 0;
    case audioMasterGetProductString:
        copyText(ptr, kHostProduct);
        return 0;
    case audioMasterGetVendorVersion:
        return kHostVendorVersion;
    case audioMasterCanDo:
        return ptr != nullptr && std::strcmp(static_cast<const char*>(ptr), kHostCanDo) == 0 ? 1 : 0;
    default:
        (void)value;
        return 0;
    }
}

} // namespace engine::fx
