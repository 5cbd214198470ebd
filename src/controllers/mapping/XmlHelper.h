#pragma once

#include "base/primitives/String.h"

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <cstdint>

namespace os::mapping
{

// The attribute readers and writers shared by the controller files (mappings and device definitions), and the one
// way those files are parsed. Stateless; any thread.
class XmlHelper
{
  public:
    // Files larger than this are refused unread.
    static constexpr int64_t kMaxFileBytes = 16 * 1024 * 1024;

    // The text of the first attribute of that name on the element; the empty text when it is missing.
    [[nodiscard]] static String attribute(const xmlNode* element, const char* name);
    // The attribute as an integer (intFromText); 0 when it is missing.
    [[nodiscard]] static int intAttribute(const xmlNode* element, const char* name);
    // True only when the attribute, lowered to ASCII lower case, is "true".
    [[nodiscard]] static bool boolAttribute(const xmlNode* element, const char* name);
    // A text with "0x" anywhere is read as hexadecimal by the C library's base-16 conversion (so "0x10" is 16);
    // otherwise every decimal digit is taken in order, other characters skipped, and the number is negated when the
    // text starts with "-" ("1-5" is 15, "0X10" is 10). Numbers beyond the int range saturate at its ends.
    [[nodiscard]] static int intFromText(const String& text);

    // Reads the whole file and parses it: the bytes reach the parser unchanged (a byte-order mark or the declaration
    // decides the encoding, no declaration means UTF-8), without entity substitution, DTD loading or network access.
    // Null when the file is missing, unreadable, larger than kMaxFileBytes or not well-formed; every case but a
    // missing file writes one log line naming the file (a parse failure with the parser's first error and its
    // line), and a parse failure also writes "Failed to parse document\n" to standard error. The caller frees the
    // document with xmlFreeDoc.
    [[nodiscard]] static xmlDoc* readDocument(const String& path);
    // The first element of that name at or under `root`, searched depth first in document order (an element before
    // its children, its children before its following siblings). Null when there is none.
    [[nodiscard]] static const xmlNode* findElement(const xmlNode* root, const char* name);
    // True for an element node of that name.
    [[nodiscard]] static bool isElement(const xmlNode* node, const char* name);

    // Attribute writers for the text writer; texts go out as UTF-8 and the writer's encoder turns them into the
    // document's encoding.
    static void writeAttribute(xmlTextWriter* writer, const char* name, const String& value);
    static void writeAttribute(xmlTextWriter* writer, const char* name, const char* value);
    static void writeIntAttribute(xmlTextWriter* writer, const char* name, int value);
};

} // namespace os::mapping
