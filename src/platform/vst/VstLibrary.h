#pragma once

#include "platform/vst/VstAbi.h"

#include <string>

namespace platform::vst
{

// One VST 2 plug-in library (a Linux shared object) opened with dlopen, and its entry point.
//
// The path is the file the user chose: a path without a '/' is taken relative to the working directory, never
// searched for along the library path. Opening resolves every symbol at once (a library with a missing dependency
// is refused here rather than failing later on an audio thread). The entry point is "VSTPluginMain", else "main";
// either must be defined by the library itself, not by something it depends on.
//
// Threads: one owner thread (the GUI thread); dlopen and dlclose run the library's own constructors and destructors
// on it. Not for audio threads.
class VstLibrary
{
  public:
    VstLibrary() = default;
    ~VstLibrary() { close(); }
    VstLibrary(const VstLibrary&) = delete;
    VstLibrary& operator=(const VstLibrary&) = delete;

    // Closes what is open, then opens `path`. False with `error` saying why (in words for the user) when the file
    // cannot be loaded as a library.
    [[nodiscard]] bool open(const std::string& path, std::string& error);
    // The plug-in's entry point; null when the library has neither name (or nothing is open).
    [[nodiscard]] PluginEntryProc entryPoint() const;
    // Releases the library; nothing when none is open. The caller has closed every effect it created first.
    void close();
    [[nodiscard]] bool isOpen() const { return handleM != nullptr; }

  private:
    [[nodiscard]] void* ownSymbol(const char* name) const;

    void* handleM = nullptr;
};

} // namespace platform::vst
