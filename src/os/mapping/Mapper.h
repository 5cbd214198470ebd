#pragma once

#include "base/primitives/String.h"

namespace os::mapping
{

// Connects one controller device to one gear: the device's messages reach the gear's bindings through it, and the
// gear's lights reach the device. This is its identity: the device and mapping it serves and the submap (gear kind
// and type index) it looks messages up in. A Mapper made with this constructor has no mapping; gears and tests use
// it as the sender of learn reports.
class Mapper
{
  public:
    Mapper(const String& deviceNameP, const String& mappingNameP, int typeP, int indexP);
    Mapper(const Mapper&) = delete;
    Mapper& operator=(const Mapper&) = delete;
    virtual ~Mapper();

    // The controller device's name (without a leading device number).
    [[nodiscard]] const String& deviceName() const { return deviceName_; }
    [[nodiscard]] const String& mappingName() const { return mappingName_; }
    // The MapSubmapType of the gear it serves.
    [[nodiscard]] int submapType() const { return type_; }
    // The gear's type index.
    [[nodiscard]] int submapTypeIndex() const { return index_; }

  private:
    int type_;
    int index_;
    String mappingName_;
    String deviceName_;
};

} // namespace os::mapping
