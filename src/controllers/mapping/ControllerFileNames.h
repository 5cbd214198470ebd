#pragma once

#include "base/primitives/String.h"

namespace os::mapping
{

// The file names of the controller files: device part, "_", name part and a suffix ("_mapping.xml",
// "_device.xml"). Device names come from hardware and mapping names from users, so every part is written in a form
// that stays a single name inside its folder: "%" as "%25", "/" as "%2F", "\" as "%5C", control characters as "%XX",
// a leading "." as "%2E", and in the device part "_" as "%5F" (so the first "_" ends the device part). Names
// without these characters keep their plain form. A file name never exceeds kMaxFileNameBytes: a longer device part
// is cut at a character boundary, and a name part that still does not fit is cut the same way. Pure functions; any
// thread.
namespace filenames
{

constexpr const char* kMappingSuffix = "_mapping.xml";
constexpr const char* kDeviceSuffix = "_device.xml";
// The system's 255 bytes less what the atomic writer adds for its sibling ("." in front, ".tmp-XXXXXX" behind), so
// every name made here can also be written.
constexpr int kMaxFileNameBytes = 255 - 12;

// The device name without a leading port number: for n from 0 to 16, the first prefix "<n>- " found is dropped.
[[nodiscard]] String deviceBaseName(const String& device);
// One part in its file form (see above).
[[nodiscard]] String encodePart(const String& part, bool devicePart);
// The inverse of encodePart: every "%" with two hexadecimal digits becomes that character; anything else stays.
[[nodiscard]] String decodePart(const String& encoded);
// The file name of a base device name, a name and a suffix.
[[nodiscard]] String fileName(const String& baseDevice, const String& name, const char* suffix);
// Splits a file name of the form device part + "_" + name part + suffix into its decoded parts. False for any
// other name.
bool parseFileName(const String& file, const char* suffix, String& baseDevice, String& name);

} // namespace filenames

} // namespace os::mapping
