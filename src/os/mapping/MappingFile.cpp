// Reading and writing a Mapping's file.
#include "app/AtomicFileWriter.h"
#include "os/file/LogFile.h"
#include "os/mapping/Mapping.h"

#include <QString>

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

struct BufferDeleter
{
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};

} // namespace

void Mapping::read()
{
    xmlDoc* document = readDocument(filePath_);
    if (document == nullptr)
        return;
    const xmlNode* root = findElement(xmlDocGetRootElement(document), "mapping");
    if (root != nullptr) {
        name_ = attribute(root, "name");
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
    xmlFreeDoc(document);
}

QByteArray Mapping::toBytes()
{
    std::lock_guard guard(*this);
    const std::unique_ptr<xmlBuffer, BufferDeleter> buffer(xmlBufferCreate());
    if (buffer == nullptr) {
        debugMessage("", "Error creating the xml buffer");
        return {};
    }
    xmlTextWriter* writer = xmlNewTextWriterMemory(buffer.get(), 0);
    if (writer == nullptr) {
        debugMessage("", "Error creating the xml writer");
        return {};
    }
    xmlTextWriterSetIndent(writer, 1);
    // Characters that ISO-8859-1 cannot hold leave the encoder as character references.
    if (xmlTextWriterStartDocument(writer, nullptr, "ISO-8859-1", nullptr) < 0) {
        debugMessage("", "Error at xmlTextWriterStartDocument");
        xmlFreeTextWriter(writer);
        return {};
    }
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
    const bool complete = xmlTextWriterEndDocument(writer) >= 0;
    xmlFreeTextWriter(writer); // flushes into the buffer
    if (!complete)
        return {};
    return QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())), xmlBufferLength(buffer.get()));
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
    if (bytes.isEmpty()) {
        log_message("", "Mapping file %s was not written: the document could not be made", filePath_.c_str());
        return false;
    }
    QString why;
    if (!app::writeFileAtomically(QString::fromUtf8(filePath_.c_str()), bytes, &why)) {
        log_message("", "Mapping file %s was not written: %s", filePath_.c_str(), why.toUtf8().constData());
        return false;
    }
    std::lock_guard guard(*this);
    if (changeCount_ == snapshot)
        unsaved_ = false;
    return true;
}

} // namespace os::mapping
