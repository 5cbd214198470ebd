/*
 * Opens FFmpeg's shared libraries at run time and fills one table of function pointers from them.
 * functions() runs load() once; load() opens the libraries in order, then looks up each listed
 * name across the handles, and the first failure ends it with a log line. Callers get the complete
 * table or null, never a partly filled one.
 */
#include "engine/decoder/FFMpegFunctions.h"

#include "os/file/LogFile.h"

#include <libavutil/macros.h>
#include <libavutil/version.h>

#include <dlfcn.h>

#include <array>

namespace engine::decoder::ffmpeg
{

namespace
{

// The libraries the headers were compiled against, by their major versions.
constexpr std::array<const char*, 4> kLibraries = {
    "libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
    "libswresample.so." AV_STRINGIFY(LIBSWRESAMPLE_VERSION_MAJOR),
    "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
    "libavformat.so." AV_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR),
};

bool load(Functions& f)
{
    std::array<void*, kLibraries.size()> handles{};
    for (size_t i = 0; i < kLibraries.size(); ++i) {
        // Never closed: FFmpeg stays loaded for the rest of the process, as a linked library would.
        handles[i] = dlopen(kLibraries[i], RTLD_LAZY | RTLD_LOCAL);
        if (handles[i] == nullptr) {
            // dlerror() may return null, and passing null for %s would be undefined, so the
            // library's name stands in.
            const char* error = dlerror();
            log_message("", "FFmpeg could not be loaded: %s", error != nullptr ? error : kLibraries[i]);
            return false;
        }
    }
    auto find = [&](const char* name) -> void* {
        for (void* handle : handles)
            if (void* symbol = dlsym(handle, name); symbol != nullptr)
                return symbol;
        log_message("", "FFmpeg could not be loaded: %s is missing", name);
        return nullptr;
    };
#define KESTRO_FFMPEG_LOAD(name)                                                                                       \
    f.name = reinterpret_cast<decltype(f.name)>(find(#name));                                                          \
    if (f.name == nullptr)                                                                                             \
        return false;
    KESTRO_FFMPEG_FUNCTIONS(KESTRO_FFMPEG_LOAD)
#undef KESTRO_FFMPEG_LOAD
    return true;
}

} // namespace

const Functions* functions()
{
    // A function-local static is initialised once even when threads race; the others wait for it.
    // A null result is kept too, so a failed load is not tried again.
    static const Functions* const loaded = [] {
        static Functions f;
        return load(f) ? &f : nullptr;
    }();
    return loaded;
}

} // namespace engine::decoder::ffmpeg
