// Reading and writing a Mapping's file.
#include "controllers/mapping/ControllerFileWriter.h"
#include "controllers/mapping/Mapping.h"

#include <libxml/xmlwriter.h>

#include <memory>

namespace os::mapping
{

namespace
{

const xmlChar* xml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

} // namespace

void Mapping::read()
{
    xmlDoc* document = readDocument(filePath_);
    if (document == nullptr)
        return;
    const xmlNode* root = findElement(xmlDocGetRootElement(document), "mapping");
    if (root != nullptr) {
        // The comments before the mapping element (a hand-written file's heading) are kept.
        if (root->parent == reinterpret_cast<const xmlNode*>(document))
            for (const xmlNode* node = document->children; node != nullptr && node != root; node = node->next)
                if (node->type == XML_COMMENT_NODE)
                    prologue_.keep(node);
        name_ = attribute(root, "name");
        readElements(root);
    }
    xmlFreeDoc(document);
}

void Mapping::readElements(const xmlNode* root)
{
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (isElement(child, "submap")) {
            submaps_.push_back(std::make_unique<MapSubmap>(child, this));
            preserved_.attach(submaps_.back().get());
        } else if (isElement(child, "valueanimation")) {
            animations_.push_back(ValueAnimation::readXml(child));
            preserved_.attach(&animationsAnchor_);
        } else if (isElement(child, "reset")) {
            reset_ = MidiMessage(intAttribute(child, "command"), intAttribute(child, "channel"),
                                 intAttribute(child, "note"), intAttribute(child, "value"));
            resetRead_ = true;
            preserved_.attach(&reset_);
        } else {
            preserved_.keep(child);
        }
    }
}

QByteArray Mapping::toBytes()
{
    std::lock_guard guard(*this);
    const auto body = [this](xmlTextWriter* writer) {
        prologue_.writeRest(writer, {});
        xmlTextWriterStartElement(writer, xml("mapping"));
        if (!name_.isEmpty())
            writeAttribute(writer, "name", name_);
        // Nothing the user did not set: a reset is written when the file had one or it was given one since.
        const MidiMessage unset(0, 1, 0, 0);
        const bool resetSet = reset_.command != unset.command || reset_.channel != unset.channel ||
                              reset_.note != unset.note || reset_.value != unset.value;
        std::vector<const void*> present{&animationsAnchor_};
        if (!reset_.isEmpty() && (resetRead_ || resetSet)) {
            preserved_.write(writer, &reset_);
            present.push_back(&reset_);
            xmlTextWriterStartElement(writer, xml("reset"));
            writeIntAttribute(writer, "command", reset_.command);
            writeIntAttribute(writer, "channel", reset_.channel);
            writeIntAttribute(writer, "note", reset_.note);
            writeIntAttribute(writer, "value", reset_.value);
            xmlTextWriterEndElement(writer);
        }
        preserved_.write(writer, &animationsAnchor_);
        // The first animation is the built-in "BLINK", never written.
        for (size_t i = 1; i < animations_.size(); ++i)
            animations_[i].writeXml(writer);
        for (const auto& submap : submaps_) {
            preserved_.write(writer, submap.get());
            submap->writeXml(writer);
            present.push_back(submap.get());
        }
        preserved_.writeRest(writer, present);
        xmlTextWriterEndElement(writer);
    };
    // UTF-8, whatever the file was read in: every name keeps its characters.
    return controllerDocumentBytes(body, "UTF-8");
}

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
        snapshot = changeCount_;
    }
    if (!writeControllerFile(filePath_, bytes, "Mapping file"))
        return false;
    std::lock_guard guard(*this);
    if (changeCount_ == snapshot)
        unsaved_ = false;
    return true;
}

} // namespace os::mapping
