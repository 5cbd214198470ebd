// Copying a mapping from a template.
#include "controllers/mapping/Mapping.h"

#include <libxml/parser.h>

namespace os::mapping
{

void Mapping::copyFrom(Mapping& source)
{
    if (&source == this)
        return;
    // The submaps and animations travel through the file form: it holds every setting a binding, light or animation
    // keeps, and the copy starts with fresh run-time states, as one read from a file does.
    String name;
    MidiMessage reset;
    bool changed = false;
    QByteArray bytes;
    {
        std::lock_guard guard(source);
        bytes = source.toBytes();
        name = source.name_;
        reset = source.reset_;
        changed = source.changed_;
    }
    xmlDoc* document = bytes.isEmpty() ? nullptr
                                       : xmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), "template",
                                                       nullptr, XML_PARSE_NONET);
    std::lock_guard guard(*this);
    submaps_.clear();
    animations_.clear();
    preserved_ = PreservedXml();
    resetRead_ = false;
    animations_.push_back(ValueAnimation::blink());
    if (document != nullptr) {
        if (const xmlNode* root = findElement(xmlDocGetRootElement(document), "mapping"))
            readElements(root);
        xmlFreeDoc(document);
    }
    name_ = name;
    reset_ = reset;
    changed_ = changed;
    unsaved_ = true;
    ++changeCount_;
    notifyPending_ = true;
}

} // namespace os::mapping
