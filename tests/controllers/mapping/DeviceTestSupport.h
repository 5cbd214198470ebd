#pragma once

// Shared by the device definition tests: definition files written into a temporary folder.

#include "MappingTestSupport.h"

#include "controllers/mapping/DeviceDefinition.h"

#include <memory>
#include <string>

namespace kestro::test
{

// A definition file around the given body: "device" with that inner text.
inline std::string deviceXml(const std::string& inner, const std::string& attributes = "")
{
    return "<?xml version=\"1.0\"?>\n<device" + attributes + ">" + inner + "</device>\n";
}

class DeviceFolder : public MappingFolder
{
  protected:
    std::unique_ptr<os::mapping::DeviceDefinition> loadDefinition(const std::string& bytes,
                                                                  const std::string& name = "d_device.xml")
    {
        writeFileBytes(path(name), bytes);
        return openDefinition(name);
    }
    [[nodiscard]] std::unique_ptr<os::mapping::DeviceDefinition>
    openDefinition(const std::string& name = "d_device.xml") const
    {
        return std::make_unique<os::mapping::DeviceDefinition>(String::fromUtf8(path(name).c_str(), path(name).size()),
                                                               String("Device"), String("Test"));
    }
};

inline std::string bytesOf(os::mapping::DeviceDefinition& definition)
{
    const QByteArray b = definition.toBytes();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

} // namespace kestro::test
