/*
 * Builds light animations from XML or from the built-in blink, and writes them back. An animation
 * delegates each key element to the key's own reader and writer and keeps the keys in document
 * order, without sorting them by time.
 */
#include "controllers/mapping/ValueAnimation.h"

#include "controllers/mapping/XmlHelper.h"

#include <algorithm>

namespace os::mapping
{

AnimationKey AnimationKey::readXml(const xmlNode* element)
{
    AnimationKey key;
    key.value = XmlHelper::intAttribute(element, "value");
    key.time = XmlHelper::intAttribute(element, "time");
    key.eval = XmlHelper::attribute(element, "eval").toLower() == String("linear") ? 1 : 0;
    return key;
}

void AnimationKey::writeXml(xmlTextWriter* writer) const
{
    xmlTextWriterStartElement(writer, reinterpret_cast<const xmlChar*>("key"));
    XmlHelper::writeIntAttribute(writer, "value", value);
    XmlHelper::writeIntAttribute(writer, "time", time);
    // An omitted "eval" reads back as 0, so holding keys need no attribute. Any value other than 0
    // and 1 is written as "static" and also comes back as 0.
    if (eval != 0)
        XmlHelper::writeAttribute(writer, "eval", eval == 1 ? "linear" : "static");
    xmlTextWriterEndElement(writer);
}

ValueAnimation ValueAnimation::blink()
{
    ValueAnimation animation(String("BLINK"), true);
    // Each key is value, time, eval. The last one repeats the value 0 to stretch the period to 500
    // ms; without it duration() would give 250.
    animation.keys = {{0, 0, 0}, {127, 250, 0}, {0, 500, 0}};
    return animation;
}

int ValueAnimation::duration() const
{
    // Keys may be in any order, so all are checked. Starting from the first key's time instead of
    // 0 keeps the result right for negative times: -20 and -5 give -5.
    int longest = keys.empty() ? 0 : keys.front().time;
    for (const AnimationKey& key : keys)
        longest = std::max(longest, key.time);
    return longest;
}

ValueAnimation ValueAnimation::readXml(const xmlNode* element)
{
    ValueAnimation animation(XmlHelper::attribute(element, "name"), XmlHelper::boolAttribute(element, "loop"));
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (XmlHelper::isElement(child, "key"))
            animation.keys.push_back(AnimationKey::readXml(child));
    }
    return animation;
}

void ValueAnimation::writeXml(xmlTextWriter* writer) const
{
    xmlTextWriterStartElement(writer, reinterpret_cast<const xmlChar*>("valueanimation"));
    XmlHelper::writeAttribute(writer, "name", name);
    XmlHelper::writeAttribute(writer, "loop", loop != 0 ? "true" : "false");
    for (const AnimationKey& key : keys)
        key.writeXml(writer);
    xmlTextWriterEndElement(writer);
}

} // namespace os::mapping
