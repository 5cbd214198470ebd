// Reading and writing a DeviceDefinition's file.
#include "controllers/mapping/ControllerFileWriter.h"
#include "controllers/mapping/DeviceDefinition.h"
#include "controllers/mapping/XmlHelper.h"
#include "os/file/LogFile.h"

#include <libxml/xmlwriter.h>

namespace os::mapping
{

namespace
{

// libxml2 takes its strings as unsigned char, so plain literals need this cast.
const xmlChar* xml(const char* text)
{
    return reinterpret_cast<const xmlChar*>(text);
}

ModifierInput readModifierInput(const xmlNode* element)
{
    ModifierInput input;
    input.name = XmlHelper::attribute(element, "name");
    // The last "modswitch" and the last "modmap" count.
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (XmlHelper::isElement(child, "modswitch"))
            input.modSwitch.readXml(child);
        else if (XmlHelper::isElement(child, "modmap"))
            input.map.readXml(child);
    }
    return input;
}

HidTranslation readTranslation(const xmlNode* element)
{
    HidTranslation table;
    // The byte order has to be known before the loop, since each field gets its own copy of it.
    // Any text other than "le", or none, means big-endian.
    table.littleEndian = XmlHelper::attribute(element, "endian") == String("le");
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (XmlHelper::isElement(child, "value"))
            table.fields.push_back(HidField::readXml(child, table.littleEndian));
    }
    return table;
}

} // namespace

// Fills the members directly, without the lock and without touching the change marks, and appends
// to the lists rather than clearing them. It therefore suits only a freshly constructed object.
void DeviceDefinition::read()
{
    xmlDoc* document = XmlHelper::readDocument(path_);
    if (document == nullptr)
        return;
    const xmlNode* root = XmlHelper::findElement(xmlDocGetRootElement(document), "device");
    if (root == nullptr) {
        log_message("", "Device definition %s has no \"device\" element", path_.c_str());
    } else {
        name_ = XmlHelper::attribute(root, "name");
        type_ = XmlHelper::attribute(root, "type");
        vid_ = XmlHelper::intAttribute(root, "vid");
        pid_ = XmlHelper::intAttribute(root, "pid");
        for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
            if (XmlHelper::isElement(child, "hwmodin")) {
                modifierInputs_.push_back(readModifierInput(child));
            } else if (XmlHelper::isElement(child, "hidproductstring")) {
                productStrings_.push_back(XmlHelper::attribute(child, "name"));
            } else if (XmlHelper::isElement(child, "hidtranslate")) {
                // A later "hidtranslate" replaces the table of an earlier one, while modifier
                // inputs and product strings add up.
                translation_ = readTranslation(child);
                hid_ = true;
            }
        }
    }
    // The nodes belong to the document, so it can go only after the last use of root and its
    // children. This point is also reached when there is no "device" element.
    xmlFreeDoc(document);
}

// The lock is held until the document is complete, so the bytes show one consistent state. save()
// calls this with the lock already held, which the recursive mutex allows.
QByteArray DeviceDefinition::toBytes()
{
    std::lock_guard guard(mutex_);
    return controllerDocumentBytes([this](xmlTextWriter* writer) {
        xmlTextWriterStartElement(writer, xml("device"));
        // Empty texts and zero ids are left out instead of being written as empty or zero
        // attributes.
        if (!name_.isEmpty())
            XmlHelper::writeAttribute(writer, "name", name_);
        if (!type_.isEmpty())
            XmlHelper::writeAttribute(writer, "type", type_);
        if (vid_ != 0)
            XmlHelper::writeIntAttribute(writer, "vid", vid_);
        if (pid_ != 0)
            XmlHelper::writeIntAttribute(writer, "pid", pid_);
        for (const String& product : productStrings_) {
            xmlTextWriterStartElement(writer, xml("hidproductstring"));
            XmlHelper::writeAttribute(writer, "name", product);
            xmlTextWriterEndElement(writer);
        }
        if (!translation_.fields.empty()) {
            xmlTextWriterStartElement(writer, xml("hidtranslate"));
            XmlHelper::writeAttribute(writer, "endian", translation_.littleEndian ? "le" : "be");
            for (const HidField& field : translation_.fields)
                field.writeXml(writer);
            xmlTextWriterEndElement(writer);
        }
        // The order must be kept: callers address the inputs by index, and currentLayer() treats
        // the first matching one as the most significant digit.
        for (const ModifierInput& input : modifierInputs_) {
            xmlTextWriterStartElement(writer, xml("hwmodin"));
            if (!input.name.isEmpty())
                XmlHelper::writeAttribute(writer, "name", input.name);
            input.modSwitch.writeXml(writer);
            input.map.writeXml(writer);
            xmlTextWriterEndElement(writer);
        }
        xmlTextWriterEndElement(writer);
    });
}

// Works in three steps: take a snapshot under the lock, write it without the lock, then lock again
// to update the mark. Callers must not hold lock(): saveMutex_ is taken before mutex_, so the
// reverse order could deadlock with another save, and device threads would wait for the disk.
// False means either nothing to write or a failed write.
bool DeviceDefinition::save(bool force)
{
    // Saves run one at a time; the file is written outside the lock, so the device threads never wait for the disk.
    std::lock_guard saving(saveMutex_);
    QByteArray bytes;
    uint64_t snapshot = 0;
    String target;
    {
        std::lock_guard guard(mutex_);
        // changed_ stays set after a save, so an edited definition is written on every call, not
        // just when unsaved_ is set.
        if (!changed_ && !force)
            return false;
        // Bytes, counter and path are taken under one lock so that they belong together, even if
        // the definition is edited or renamed during the write.
        bytes = toBytes();
        snapshot = changeCount_;
        target = path_;
    }
    if (!writeControllerFile(target, bytes, "Device definition"))
        return false;
    std::lock_guard guard(mutex_);
    // If the counter was 5 at the snapshot and an edit has made it 6, the file lacks that edit and
    // unsaved_ stays true. The result is still true, because the snapshot was written.
    if (changeCount_ == snapshot)
        unsaved_ = false;
    return true;
}

} // namespace os::mapping
