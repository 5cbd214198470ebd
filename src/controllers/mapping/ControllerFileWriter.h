#pragma once

#include "base/primitives/String.h"

#include <QByteArray>

#include <libxml/xmlwriter.h>

#include <functional>

namespace os::mapping
{

// The bytes of a controller file (mapping or device definition): an indented XML 1.0 document in `encoding` (device
// definitions ISO-8859-1, mappings UTF-8) whose elements `body` writes. Empty when the writer cannot be made or the
// document not completed; those failures go to the disabled debug level. Any thread.
[[nodiscard]] QByteArray controllerDocumentBytes(const std::function<void(xmlTextWriter*)>& body,
                                                 const char* encoding = "ISO-8859-1");

// Writes the bytes through a sibling renamed over the file, so a failure leaves the old file whole. A failure, or
// empty bytes, is logged as "<what> <path> was not written: <why>". True when written.
bool writeControllerFile(const String& path, const QByteArray& bytes, const char* what);

} // namespace os::mapping
