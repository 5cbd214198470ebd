/*
 * Checks how XML attributes become numbers, text and truth values, and how submap type numbers map
 * to names and back. Attribute cases are written as fragments that withElement() parses with
 * libxml2, passes to a lambda as the root element and then frees, so no node pointer may outlive
 * the lambda. The submap test needs no XML and calls the two name functions directly.
 */
#include "controllers/mapping/XmlHelper.h"
#include "controllers/mapping/MapSubmapType.h"

#include <gtest/gtest.h>

#include <libxml/parser.h>

#include <climits>
#include <string>

using namespace os::mapping;

namespace
{

// Parses `<e .../>` and hands its element to `check`.
template <typename Check> void withElement(const std::string& attributes, Check check)
{
    const std::string text = "<e " + attributes + "/>";
    xmlDoc* doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "t.xml", nullptr, XML_PARSE_NONET);
    // A fatal assertion returns from this helper, not from the calling test, which carries on with
    // its next case.
    ASSERT_NE(doc, nullptr) << text;
    check(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
}

} // namespace

TEST(XmlHelper, IntegerAttributesFollowTheFileRules)
{
    // Values outside int saturate instead of wrapping: 0x80000000 is 2147483648, one past INT_MAX,
    // and gives INT_MAX rather than a negative number. A minus sign counts in front of the digits,
    // not after them.
    const struct
    {
        const char* attributes;
        int expected;
    } cases[] = {
        {"a=\"0X10\"", 10}, // "0X" is no hexadecimal prefix: its digits are read as decimal
        {"a=\"1-5\"", 15},  // other characters are skipped
        {"a=\"0x10\"", 16},
        {"", 0}, // missing
        {"a=\"\"", 0},
        {"a=\"-12\"", -12},
        {"a=\"5-\"", 5},
        {"a=\"x1y2z\"", 12},
        {"a=\"10x5\"", 16}, // "0x" anywhere: base-16 from the start, stopping at the "x"
        {"a=\"0xfFz\"", 255},
        {"a=\"1234567890123456789012345678901234567890\"", INT_MAX},
        {"a=\"-1234567890123456789012345678901234567890\"", INT_MIN},
        {"a=\"2147483647\"", INT_MAX},
        {"a=\"-2147483648\"", INT_MIN},
        {"a=\"2147483648\"", INT_MAX},
        {"a=\"0xFFFFFFFFFFFFFFFFFFFFFFFFFFFF\"", INT_MAX},
        {"a=\"-0xFFFFFFFFFFFFFFFFFFFF\"", INT_MIN},
        {"a=\"0x80000000\"", INT_MAX},
        {"b=\"7\" a=\"3\"", 3},
    };
    for (const auto& c : cases) {
        withElement(c.attributes,
                    [&](const xmlNode* e) { EXPECT_EQ(XmlHelper::intAttribute(e, "a"), c.expected) << c.attributes; });
    }
}

TEST(XmlHelper, TextAndTruthAttributes)
{
    // Character references arrive as UTF-8, so 233 becomes the bytes C3 A9. The trailing space in
    // "True " is not trimmed, which makes it false.
    withElement("t=\"TRUE\" u=\"True \" v=\"yes\" n=\"Kontrol&#233;r &#9731;\"", [](const xmlNode* e) {
        EXPECT_TRUE(XmlHelper::boolAttribute(e, "t"));
        EXPECT_FALSE(XmlHelper::boolAttribute(e, "u"));
        EXPECT_FALSE(XmlHelper::boolAttribute(e, "v"));
        EXPECT_FALSE(XmlHelper::boolAttribute(e, "missing"));
        EXPECT_STREQ(XmlHelper::attribute(e, "n").c_str(), "Kontrol\xC3\xA9r \xE2\x98\x83");
        // Callers cannot detect an absent attribute through isUnset().
        const String missing = XmlHelper::attribute(e, "missing");
        EXPECT_TRUE(missing.isEmpty());
        EXPECT_FALSE(missing.isUnset());
    });
}

TEST(XmlHelper, SubmapTypeNames)
{
    const char* names[] = {"MAPSUBMAP_NOTYPE", "MAPSUBMAP_PLAYER",       "MAPSUBMAP_MUSICLIBRARY",
                           "MAPSUBMAP_MIXER",  "MAPSUBMAP_EFFECTSPANEL", "MAPSUBMAP_SAMPLELAUNCHER"};
    // The array index is the type number, so the order of the names matters.
    for (int type = 0; type < 6; ++type) {
        EXPECT_STREQ(mapSubmapTypeName(type).c_str(), names[type]);
        EXPECT_EQ(mapSubmapTypeFromName(String(names[type])), type);
    }
    EXPECT_STREQ(mapSubmapTypeName(6).c_str(), "Unknown MapSubmapType");
    EXPECT_STREQ(mapSubmapTypeName(-1).c_str(), "Unknown MapSubmapType");
    // Matching is case-sensitive, and unknown names fall back to 0, the number of
    // MAPSUBMAP_NOTYPE. An invalid type therefore does not survive a round trip: -1 gives the
    // unknown text, which gives 0.
    EXPECT_EQ(mapSubmapTypeFromName(String("mapsubmap_player")), 0);
    EXPECT_EQ(mapSubmapTypeFromName(String("Unknown MapSubmapType")), 0);
}
