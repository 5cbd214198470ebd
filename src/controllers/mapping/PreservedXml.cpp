/*
 * Gathers comments and unrecognised elements as text while a container is read, and puts them back
 * when it is written. Reading calls keep() for each extra and attach() after each known object,
 * which takes the run gathered so far. Writing calls write() before each object and writeRest()
 * once at the end with the anchors already covered, so that no run is lost or written twice.
 */
#include "controllers/mapping/PreservedXml.h"

#include <libxml/tree.h>
#include <libxml/xmlwriter.h>

#include <algorithm>

namespace os::mapping
{

namespace
{

// An element that cannot be written back on its own: it refers to entities (whose declarations are not written) or
// uses namespaces (whose declarations may sit on an ancestor).
bool unsafeToKeep(const xmlNode* node)
{
    if (node->ns != nullptr || node->nsDef != nullptr)
        return true;
    if (node->type == XML_ELEMENT_NODE)
        for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next)
            if (attribute->ns != nullptr)
                return true;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        // The type is tested before recursing, because in libxml2 the children of an entity
        // reference lead to the entity's declaration, not to ordinary content.
        if (child->type == XML_ENTITY_REF_NODE || child->type == XML_ENTITY_NODE || unsafeToKeep(child))
            return true;
    }
    return false;
}

} // namespace

void PreservedXml::keep(const xmlNode* node)
{
    if (node == nullptr)
        return;
    if (node->type == XML_COMMENT_NODE) {
        const char* content = reinterpret_cast<const char*>(node->content);
        waiting_.push_back(Kept{true, content != nullptr ? content : ""});
        return;
    }
    if (node->type != XML_ELEMENT_NODE || unsafeToKeep(node))
        return;
    xmlBuffer* buffer = xmlBufferCreate();
    if (buffer == nullptr)
        return;
    // Stored as text, so nothing kept points into the parsed document. Format 0 adds no
    // indentation; a failed dump keeps nothing, and the buffer is freed either way.
    if (xmlNodeDump(buffer, node->doc, const_cast<xmlNode*>(node), 0, 0) >= 0)
        waiting_.push_back(
            Kept{false, std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer))});
    xmlBufferFree(buffer);
}

void PreservedXml::attach(const void* anchor)
{
    if (waiting_.empty())
        return;
    // The anchor is only compared as an address, never dereferenced, so write() needs the very
    // address given here.
    attached_.emplace_back(anchor, std::move(waiting_));
    // A moved-from vector has unspecified content; clearing it makes the next run start empty.
    waiting_.clear();
}

void PreservedXml::write(xmlTextWriter* writer, const void* anchor) const
{
    for (const auto& [owner, run] : attached_)
        if (owner == anchor)
            writeRun(writer, run);
}

void PreservedXml::writeRest(xmlTextWriter* writer, const std::vector<const void*>& present) const
{
    for (const auto& [owner, run] : attached_)
        if (std::find(present.begin(), present.end(), owner) == present.end())
            writeRun(writer, run);
    writeRun(writer, waiting_);
}

void PreservedXml::writeRun(xmlTextWriter* writer, const std::vector<Kept>& run)
{
    for (const Kept& kept : run) {
        const auto* text = reinterpret_cast<const xmlChar*>(kept.text.c_str());
        // Element text is already markup and goes out raw, since escaping would turn its tags into
        // plain text. A comment is stored without its delimiters, which the writer adds.
        if (kept.comment)
            xmlTextWriterWriteComment(writer, text);
        else
            xmlTextWriterWriteRaw(writer, text);
    }
}

} // namespace os::mapping
