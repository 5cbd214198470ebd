// Reading and writing a Mapping's file.
#include "os/mapping/ControllerFileWriter.h"
#include "os/mapping/Mapping.h"

#include <libxml/xmlwriter.h>

#include <memory>

namespace os::mapping
{

namespace
{

// Only the pointer type changes, nothing is converted: libxml2 expects UTF-8, so the text passed
// in must already be UTF-8.
const xmlChar* xml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

} // namespace

void Mapping::read()
{
    xmlDoc* document = readDocument(filePath_);
    // Without a document the mapping keeps the contents it had.
    if (document == nullptr)
        return;
    const xmlNode* root = findElement(xmlDocGetRootElement(document), "mapping");
    if (root != nullptr) {
        name_ = attribute(root, "name");
        readElements(root);
    }
    // The nodes belong to the document, so it may be freed only after readElements() has finished
    // with them.
    xmlFreeDoc(document);
}

void Mapping::readElements(const xmlNode* root)
{
    // Submaps and animations are appended in document order, a later reset replaces an earlier
    // one, and other nodes, such as whitespace text, are skipped.
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (isElement(child, "submap")) {
            submaps_.push_back(std::make_unique<MapSubmap>(child, this));
        } else if (isElement(child, "valueanimation")) {
            animations_.push_back(ValueAnimation::readXml(child));
        } else if (isElement(child, "reset")) {
            reset_ = MidiMessage(intAttribute(child, "command"), intAttribute(child, "channel"),
                                 intAttribute(child, "note"), intAttribute(child, "value"));
        }
    }
}

QByteArray Mapping::toBytes()
{
    // save() already holds this lock when it calls here, so the mapping's lock must be recursive.
    std::lock_guard guard(*this);
    return controllerDocumentBytes([this](xmlTextWriter* writer) {
        xmlTextWriterStartElement(writer, xml("mapping"));
        if (!name_.isEmpty())
            writeAttribute(writer, "name", name_);
        if (!reset_.isEmpty()) {
            xmlTextWriterStartElement(writer, xml("reset"));
            writeIntAttribute(writer, "command", reset_.command);
            writeIntAttribute(writer, "channel", reset_.channel);
            writeIntAttribute(writer, "note", reset_.note);
            writeIntAttribute(writer, "value", reset_.value);
            xmlTextWriterEndElement(writer);
        }
        // The first animation is the built-in "BLINK", never written.
        for (size_t i = 1; i < animations_.size(); ++i)
            animations_[i].writeXml(writer);
        for (const auto& submap : submaps_)
            submap->writeXml(writer);
        xmlTextWriterEndElement(writer);
    });
}

// False means either that there was nothing to write or that writing failed. The lock order is
// saveMutex_, then the mapping; taking them the other way round elsewhere could deadlock.
bool Mapping::save(bool force)
{
    // Saves run one at a time, so the last snapshot taken is the last one written. The file is written outside the
    // mapping's lock: lookups on the device threads never wait for the disk.
    std::lock_guard saving(saveMutex_);
    QByteArray bytes;
    uint64_t snapshot = 0;
    {
        std::lock_guard guard(*this);
        if (!changed_ && !force)
            return false;
        bytes = toBytes();
        // Taken under the same lock as the bytes, so the count describes exactly the state being
        // written.
        snapshot = changeCount_;
    }
    if (!writeControllerFile(filePath_, bytes, "Mapping file"))
        return false;
    std::lock_guard guard(*this);
    // If the count moved during the write, say from 7 to 8, the file lacks the newest change and
    // unsaved_ is left alone.
    if (changeCount_ == snapshot)
        unsaved_ = false;
    return true;
}

} // namespace os::mapping
