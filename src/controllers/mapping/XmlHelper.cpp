/*
 * Reads controller XML files into libxml2 documents and gives typed access to their attributes.
 * readDocument() loads the bytes itself under a size limit, hands them to the parser from memory
 * and turns a failure into a null result. On a parsed tree, findElement() and isElement() locate
 * nodes, and the integer and boolean readers both go through attribute(), which gives an empty
 * text for whatever is missing. The write helpers pass names and values on to a libxml2 text
 * writer. The parser's error handler is borrowed for the length of a parse and put back after it.
 */
#include "controllers/mapping/XmlHelper.h"

#include "os/file/FileFunctions.h"
#include "os/file/LogFile.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace os::mapping
{

namespace
{

const xmlChar* xml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

int saturate(long long v)
{
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

// The parser's process-wide tables are set up once before the first parse from any thread.
void initParser()
{
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

// The first error the parser reports, kept instead of being printed.
struct FirstError
{
    bool seen = false;
    int line = 0;
    std::string message;
};

void keepFirstError(void* data, xmlError* error)
{
    auto* first = static_cast<FirstError*>(data);
    // Warnings rank below XML_ERR_ERROR and are passed over; after the first real error the rest
    // are ignored, as they are often mere consequences of it.
    if (first->seen || error == nullptr || error->level < XML_ERR_ERROR)
        return;
    first->seen = true;
    first->line = error->line;
    first->message = error->message != nullptr ? error->message : "unknown error";
    while (!first->message.empty() && (first->message.back() == '\n' || first->message.back() == '\r'))
        first->message.pop_back();
}

// The whole file, or false. `missing` tells a file that does not exist from one that cannot be read.
bool readWholeFile(const char* path, std::string& bytes, bool& missing, bool& tooLarge)
{
    missing = false;
    tooLarge = false;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        return false;
    }
    struct stat info
    {
    };
    // A directory can be opened read-only too, so the type is checked before reading. Asking the
    // open descriptor rather than the path means that the file checked is the file read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    if (info.st_size > XmlHelper::kMaxFileBytes) {
        ::close(fd);
        tooLarge = true;
        return false;
    }
    bytes.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(chunk, static_cast<size_t>(n));
        // The file may have grown since it was measured.
        if (static_cast<int64_t>(bytes.size()) > XmlHelper::kMaxFileBytes) {
            ::close(fd);
            tooLarge = true;
            return false;
        }
    }
    ::close(fd);
    return true;
}

} // namespace

String XmlHelper::attribute(const xmlNode* element, const char* name)
{
    if (element == nullptr)
        return String("");
    for (const xmlAttr* a = element->properties; a != nullptr; a = a->next) {
        if (a->name == nullptr || std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0)
            continue;
        xmlChar* value = xmlNodeListGetString(element->doc, a->children, 1);
        if (value == nullptr)
            return String("");
        const char* text = reinterpret_cast<const char*>(value);
        String result = String::fromUtf8(text, std::strlen(text));
        xmlFree(value);
        return result.isUnset() ? String("") : result;
    }
    return String("");
}

int XmlHelper::intFromText(const String& text)
{
    // The conversion starts at the beginning of the text, not at the "0x": "12 0x10" stops at the
    // space and gives 18, the value of hexadecimal 12.
    if (text.find("0x") >= 0) {
        errno = 0;
        const long long v = std::strtoll(text.c_str(), nullptr, 16);
        return saturate(v);
    }
    // The last counted position is left out of the loop. The size is unsigned, so without the test
    // for 0 the subtraction would wrap to a huge length.
    const uint64_t length = text.size() == 0 ? 0 : text.size() - 1;
    // Past 2^31 every further digit changes nothing: the result saturates.
    uint64_t magnitude = 0;
    for (uint64_t i = 0; i < length; ++i) {
        const uint32_t c = text.at(i);
        if (c < '0' || c > '9')
            continue;
        // The cap sits one above INT_MAX so that "-2147483648" still comes out exactly as INT_MIN,
        // while the same digits without the sign saturate to 2147483647. It also keeps the
        // multiplication by ten far from overflowing 64 bits.
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > 2147483648ull)
            magnitude = 2147483648ull;
    }
    const bool negative = length > 0 && text.at(0) == '-';
    return saturate(negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude));
}

int XmlHelper::intAttribute(const xmlNode* element, const char* name)
{
    return intFromText(attribute(element, name));
}

bool XmlHelper::boolAttribute(const xmlNode* element, const char* name)
{
    return attribute(element, name).toLower() == String("true");
}

xmlDoc* XmlHelper::readDocument(const String& path)
{
    std::string bytes;
    bool missing = false;
    bool tooLarge = false;
    if (!readWholeFile(path.c_str(), bytes, missing, tooLarge)) {
        if (tooLarge)
            log_message("", "Controller file %s is larger than %lld bytes and was not read", path.c_str(),
                        static_cast<long long>(kMaxFileBytes));
        else if (!missing)
            log_message("", "Controller file %s cannot be read", path.c_str());
        return nullptr;
    }
    initParser();
    FirstError first;
    void* previousContext = xmlStructuredErrorContext;
    const xmlStructuredErrorFunc previous = xmlStructuredError;
    // The handler writes into a local object, so the previous handler and context have to be back
    // in place before this method returns; otherwise a later parser error would write through a
    // dangling pointer.
    xmlSetStructuredErrorFunc(&first, keepFirstError);
    const String url = os::file::getFileName(path);
    // No entity substitution, no DTD loading, no network: a file names nothing outside itself that is followed.
    xmlDoc* document =
        xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), url.c_str(), nullptr, XML_PARSE_NONET);
    xmlSetStructuredErrorFunc(previousContext, previous);
    if (document == nullptr) {
        log_message("", "Controller file %s: line %d: %s", path.c_str(), first.line,
                    first.seen ? first.message.c_str() : "not a readable XML document");
        std::fputs("Failed to parse document\n", stderr);
    }
    return document;
}

bool XmlHelper::isElement(const xmlNode* node, const char* name)
{
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

const xmlNode* XmlHelper::findElement(const xmlNode* root, const char* name)
{
    // Walked without recursion, so no depth of nesting can exhaust the stack.
    const xmlNode* node = root;
    while (node != nullptr) {
        if (isElement(node, name))
            return node;
        // The child of an entity reference is the entity's declaration, which belongs to the DTD.
        // Going down there would leave the tree, and the climb back up would not pass through
        // root.
        if (node->children != nullptr && node->type != XML_ENTITY_REF_NODE) {
            node = node->children;
            continue;
        }
        // With no child to enter, climbs to the nearest node that has a following sibling: if b
        // holds only c and is followed by d, the walk goes from c up to b and on to d. Stopping at
        // root keeps root's own siblings out of the search.
        while (node != nullptr && node != root && node->next == nullptr)
            node = node->parent;
        if (node == nullptr || node == root)
            return nullptr;
        node = node->next;
    }
    return nullptr;
}

void XmlHelper::writeAttribute(xmlTextWriter* writer, const char* name, const String& value)
{
    xmlTextWriterWriteAttribute(writer, xml(name), xml(value.c_str()));
}

void XmlHelper::writeAttribute(xmlTextWriter* writer, const char* name, const char* value)
{
    xmlTextWriterWriteAttribute(writer, xml(name), xml(value));
}

void XmlHelper::writeIntAttribute(xmlTextWriter* writer, const char* name, int value)
{
    xmlTextWriterWriteAttribute(writer, xml(name), xml(std::to_string(value).c_str()));
}

} // namespace os::mapping
