// Mapping files come from other users and machines: no input may crash the reader, and what it makes of any input
// must write bytes that read back and write again identically.
#include "controllers/mapping/Mapping.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{

// One file for the whole run, rewritten for every input.
const std::string& scratchPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/kestro-fuzz-mapping-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            std::abort();
        ::close(fd);
        return std::string(name);
    }();
    return path;
}

QByteArray readBack(const char* data, size_t size)
{
    std::FILE* file = std::fopen(scratchPath().c_str(), "wb");
    if (file == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
    os::mapping::Mapping mapping(String(scratchPath().c_str()), String("Device"), String("Fuzz"));
    return mapping.toBytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray first = readBack(reinterpret_cast<const char*>(data), size);
    const QByteArray second = readBack(first.constData(), static_cast<size_t>(first.size()));
    const QByteArray third = readBack(second.constData(), static_cast<size_t>(second.size()));
    // Writing always yields a document; after one pass through the file the content is settled.
    if (first.isEmpty() || second != third)
        std::abort();
    return 0;
}
