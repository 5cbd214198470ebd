// Device definition files come from other users and machines, and HID reports from devices: no input may crash the
// reader, the report translation or the modifier layers, and what the reader makes of any input must write bytes
// that read back and write again identically.
#include "controllers/mapping/DeviceDefinition.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// One file for the whole run, rewritten for every input.
const std::string& scratchPath()
{
    static const std::string path = [] {
        char name[] = "/tmp/kestro-fuzz-device-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            std::abort();
        ::close(fd);
        return std::string(name);
    }();
    return path;
}

void writeScratch(const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen(scratchPath().c_str(), "wb");
    if (file == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);
}

QByteArray readBack(const uint8_t* data, size_t size)
{
    writeScratch(data, size);
    os::mapping::DeviceDefinition definition(String(scratchPath().c_str()), String("Device"), String("Fuzz"));
    return definition.toBytes();
}

const uint8_t* bytes(const QByteArray& b)
{
    return reinterpret_cast<const uint8_t*>(b.constData());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray first = readBack(data, size);
    const QByteArray second = readBack(bytes(first), static_cast<size_t>(first.size()));
    const QByteArray third = readBack(bytes(second), static_cast<size_t>(second.size()));
    if (first.isEmpty() || second != third)
        std::abort();

    // The input read as a definition, then its own bytes as reports (up to 128 bytes each) and as messages.
    writeScratch(data, size);
    os::mapping::DeviceDefinition definition(String(scratchPath().c_str()), String("Device"), String("Fuzz"));
    os::mapping::HidTranslation table = definition.translation();
    std::vector<os::mapping::MidiMessage> messages;
    for (size_t at = 0; at < size; at += 97) {
        const int length = static_cast<int>(std::min<size_t>(128, size - at));
        if (!table.primed)
            table.prime(data + at, length);
        else
            table.translate(data + at, length, messages);
    }
    for (size_t at = 0; at + 3 < size; at += 4)
        messages.emplace_back(data[at] % 16, data[at + 1] % 17, data[at + 2], data[at + 3]);
    for (const os::mapping::MidiMessage& m : messages) {
        std::vector<int> touched;
        os::mapping::Control modifier;
        const os::mapping::MidiLayeredMessage layered = definition.processMessage(m, touched, modifier);
        if (!touched.empty() && layered.command != 31)
            std::abort();
    }
    return 0;
}
