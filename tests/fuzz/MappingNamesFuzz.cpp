// Device names come from hardware and mapping names from users: whatever they hold, the file made of them stays a
// single name inside its folder, within the length limit, and lists back as the names it was made of.
#include "controllers/mapping/ControllerFileNames.h"
#include "controllers/mapping/MappingManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace os::mapping;

namespace
{

// Values without a UTF-8 form are written as U+FFFD.
String representable(const String& s)
{
    String out("");
    for (uint64_t i = 0; i + 1 < s.size(); ++i) {
        const uint32_t c = s.at(i);
        const uint32_t kept[2] = {(c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF ? 0xFFFDu : c, 0};
        out.appendCodePoints(kept, 2);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes before the first 0 are the device name, the rest the mapping name.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t zero = text.find('\0');
    const std::string deviceText = zero == std::string::npos ? text : text.substr(0, zero);
    const std::string nameText = zero == std::string::npos ? std::string() : text.substr(zero + 1);
    const String device = filenames::deviceBaseName(String::fromUtf8(deviceText.data(), deviceText.size()));
    const String name = String::fromUtf8(nameText.data(), nameText.size());

    for (const bool devicePart : {true, false}) {
        const String part = devicePart ? device : name;
        if (!(filenames::decodePart(filenames::encodePart(part, devicePart)) == representable(part)))
            std::abort();
    }

    const String file = filenames::fileName(device, name, filenames::kMappingSuffix);
    const std::string fileText = file.c_str();
    if (fileText.size() > static_cast<size_t>(filenames::kMaxFileNameBytes) ||
        fileText.find('/') != std::string::npos || fileText.find('\0') != std::string::npos || fileText.empty() ||
        fileText[0] == '.')
        std::abort();
    String listedDevice;
    String listedName;
    if (!filenames::parseFileName(file, filenames::kMappingSuffix, listedDevice, listedName))
        std::abort();
    const bool cut =
        !(filenames::encodePart(device, true) + "_" + filenames::encodePart(name, false) + filenames::kMappingSuffix ==
          file);
    if (!cut && !(listedDevice == representable(device) && listedName == representable(name)))
        std::abort();

    // The manager's paths sit directly in their folders.
    static MappingManager manager(String("/data/Kestro"));
    const std::string path = manager.mappingFilePath(device, name).c_str();
    const std::string folder = manager.mappingsFolder().c_str();
    if (path.compare(0, folder.size(), folder) != 0 || path.find('/', folder.size()) != std::string::npos)
        std::abort();
    return 0;
}
