#include "platform/vst/VstLibrary.h"

#include <dlfcn.h>
#include <link.h>

namespace platform::vst
{

bool VstLibrary::open(const std::string& path, std::string& error)
{
    close();
    if (path.empty()) {
        error = "no plug-in file given";
        return false;
    }
    // dlopen searches the library path for a bare name; the user chose a file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    handleM = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handleM == nullptr) {
        const char* text = dlerror();
        std::string reason = text != nullptr ? text : "unknown reason";
        if (reason.rfind(file + ": ", 0) == 0) // dlerror names the file first; the message names it already
            reason.erase(0, file.size() + 2);
        error = "cannot load " + path + ": " + reason;
        return false;
    }
    return true;
}

void* VstLibrary::ownSymbol(const char* name) const
{
    if (handleM == nullptr)
        return nullptr;
    void* symbol = dlsym(handleM, name);
    if (symbol == nullptr)
        return nullptr;
    // dlsym also searches the libraries this one depends on: accept only a definition inside the library itself.
    link_map* own = nullptr;
    link_map* holder = nullptr;
    Dl_info info{};
    if (dlinfo(handleM, RTLD_DI_LINKMAP, &own) != 0 ||
        dladdr1(symbol, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) == 0)
        return nullptr;
    return own != nullptr && holder == own ? symbol : nullptr;
}

PluginEntryProc VstLibrary::entryPoint() const
{
    void* symbol = ownSymbol("VSTPluginMain");
    if (symbol == nullptr)
        symbol = ownSymbol("main");
    return reinterpret_cast<PluginEntryProc>(symbol);
}

void VstLibrary::close()
{
    if (handleM != nullptr)
        dlclose(handleM);
    handleM = nullptr;
}

} // namespace platform::vst
