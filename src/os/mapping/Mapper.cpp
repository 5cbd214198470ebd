/*
 * Copies the names and submap numbers at construction; no member function changes them afterwards.
 */
#include "os/mapping/Mapper.h"

namespace os::mapping
{

Mapper::Mapper(const String& deviceNameP, const String& mappingNameP, int typeP, int indexP)
    : type_(typeP)
    , index_(indexP)
    , mappingName_(mappingNameP)
    , deviceName_(deviceNameP)
{}

Mapper::~Mapper() = default;

} // namespace os::mapping
