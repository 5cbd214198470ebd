/*
 * Runs texts through JsonReader::parse and compares both its verdict and the map it fills, since a
 * failed read may leave members behind. One table covers the dialect, which is not standard JSON:
 * strings have no escapes, either quote may open a value, and text after the outer closing brace
 * is ignored. A second test checks the limit on nesting, and a third that two spacing styles give
 * the same map. Maps are compared with sameMap, so an int and a double of equal value count as
 * different.
 */
#include "common/JsonReader.h"
#include "JsonTestSupport.h"

#include <QVariantList>

#include <gtest/gtest.h>

namespace common::test
{
namespace
{

struct ReadCase
{
    const char* what;
    QString text;
    bool ok;
    QVariantMap expected; // on false: the members read before the error (a value is kept before its separator is read)
};

// Wraps a value as the member a, the name that the rows with a single member use.
QVariantMap one(const QVariant& value)
{
    return {{QStringLiteral("a"), value}};
}

TEST(JsonReader, ReadsTheDialectAndRejectsWhatFallsOutside)
{
    const QVariantMap empty;
    // Some rules here are easy to break. A number is an int unless its text holds a point or a
    // small e, so 2147483648 is out of range and reads as 0, while 2147483648.0 is a double. A
    // malformed number such as 1-2 also reads as 0 and parsing goes on, but 12abc keeps 12 and
    // then fails at the missing separator. A literal must be followed directly by its separator: a
    // blank after true fails and, unlike the 1 in "a":1 "b":2, the value is not kept.
    const std::vector<ReadCase> cases = {
        // Objects, names and whitespace.
        {"empty object", "{}", true, empty},
        {"whitespace inside an empty object", "{ \n\t}", true, empty},
        {"leading blank", " {}", false, empty},
        {"byte-order mark", QStringLiteral("\uFEFF{}"), false, empty},
        {"empty text", "", false, empty},
        {"not an object", "[1]", false, empty},
        {"only the brace", "{", false, empty},
        {"whitespace around colon and comma", "{\"a\" : 1 ,\n\"b\"\t:2 }", true, {{"a", 1}, {"b", 2}}},
        {"text after the closing brace", "{\"a\":1} and more", true, one(1)},
        {"a second closing brace", "{\"a\":1}}", true, one(1)},
        {"empty name", "{\"\":1}", true, {{"", 1}}},
        {"name ending at a single quote", "{\"a':1}", true, one(1)},
        {"single-quoted name", "{'a':1}", false, empty},
        {"bare name", "{a:1}", false, empty},
        {"missing colon", "{\"a\" 1}", false, empty},
        {"missing comma", "{\"a\":1 \"b\":2}", false, one(1)},
        {"comma before the closing brace", "{\"a\":1,}", false, one(1)},
        {"missing value", "{\"a\":}", false, empty},
        {"cut after a member", "{\"a\":1", false, one(1)},
        {"error after a good member", "{\"a\":1,\"b\":x}", false, one(1)},
        {"repeated name keeps the last value", "{\"a\":1,\"b\":2,\"a\":3}", true, {{"a", 3}, {"b", 2}}},
        {"keys come back sorted", "{\"b\":1,\"a\":2}", true, {{"a", 2}, {"b", 1}}},

        // Strings: no escapes, either quote opens, either quote ends.
        {"double-quoted value", "{\"a\":\"x y\"}", true, one("x y")},
        {"single-quoted value", "{\"a\":'x y'}", true, one("x y")},
        {"value ending at the other quote", "{\"a\":\"x'}", true, one("x")},
        {"backslash is literal", "{\"a\":\"c:\\\\n\\\"}", true, one("c:\\\\n\\")},
        {"non-BMP text", QStringLiteral("{\"a\":\"\U0001F3B5 \u00E9\"}"), true,
         one(QStringLiteral("\U0001F3B5 \u00E9"))},
        {"unterminated string", "{\"a\":\"x", false, one("x")},

        // Numbers.
        {"integer followed by a blank", "{\"a\":12 }", true, one(12)},
        {"negative integer", "{\"a\":-7}", true, one(-7)},
        {"largest int", "{\"a\":2147483647}", true, one(2147483647)},
        {"smallest int", "{\"a\":-2147483648}", true, one(-2147483647 - 1)},
        {"beyond 32 bits without a point", "{\"a\":2147483648}", true, one(0)},
        {"beyond 32 bits with a point", "{\"a\":2147483648.0}", true, one(2147483648.0)},
        {"fraction", "{\"a\":-0.25}", true, one(-0.25)},
        {"small e", "{\"a\":15e-1}", true, one(1.5)},
        {"exponent with sign", "{\"a\":1e+3}", true, one(1000.0)},
        {"capital E ends the number", "{\"a\":1E3}", false, one(1)},
        {"double overflow", "{\"a\":1e999}", true, one(0.0)},
        {"malformed integer", "{\"a\":1-2}", true, one(0)},
        {"malformed double", "{\"a\":1..2}", true, one(0.0)},
        {"lone minus", "{\"a\":-}", true, one(0)},
        {"digit of another script", QStringLiteral("{\"a\":\u0663}"), true, one(0)},
        {"leading plus", "{\"a\":+1}", false, empty},
        {"leading point", "{\"a\":.5}", false, empty},
        {"letters after digits", "{\"a\":12abc}", false, one(12)},

        // Literals.
        {"true false null",
         "{\"a\":true,\"b\":false,\"c\":null}",
         true,
         {{"a", true}, {"b", false}, {"c", QVariant()}}},
        {"literal followed by a blank", "{\"a\":true }", false, empty},
        {"literal in an array", "{\"a\":[true,null]}", true, one(QVariantList{true, QVariant()})},
        {"short literal", "{\"a\":tru}", false, empty},
        {"capital literal", "{\"a\":True}", false, empty},
        {"literal running on", "{\"a\":nullx}", false, empty},

        // Arrays and nesting.
        {"empty array", "{\"a\":[]}", true, one(QVariantList())},
        {"empty array with whitespace", "{\"a\":[ \n ]}", true, one(QVariantList())},
        {"mixed array", "{\"a\":[ 1 , 'x',[2.5],{} ]}", true,
         one(QVariantList{1, "x", QVariantList{2.5}, QVariantMap()})},
        {"comma before the closing bracket", "{\"a\":[1,]}", false, empty},
        {"array without a separator", "{\"a\":[1 2]}", false, empty},
        {"nested object", "{\"a\":{\"b\":{\"c\":1}}}", true, one(QVariantMap{{"b", QVariantMap{{"c", 1}}}})},
        {"error inside a nested object", "{\"z\":0,\"a\":{\"b\":1,}}", false, {{"z", 0}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh map for each row keeps members of an earlier one out of the comparison.
        QVariantMap result;
        EXPECT_EQ(JsonReader::parse(c.text, result), c.ok) << c.text.toStdString();
        EXPECT_TRUE(sameMap(result, c.expected));
    }
}

// `depth` containers, the outer object included: objects, or arrays inside the outer object.
QString nested(int depth, bool arrays)
{
    // For depth 3 this gives {"a":[[]]}: the outer object and two arrays, hence depth - 1 brackets
    // on each side.
    if (arrays)
        return "{\"a\":" + QString(depth - 1, u'[') + QString(depth - 1, u']') + "}";
    // For depth 3 this gives {"a":{"a":{}}}: two opened members, the empty innermost object and
    // two closing braces.
    return QString("{\"a\":").repeated(depth - 1) + "{}" + QString(depth - 1, u'}');
}

TEST(JsonReader, NestingIsBoundedSoThatNoTextExhaustsTheStack)
{
    for (bool arrays : {false, true}) {
        SCOPED_TRACE(arrays ? "arrays" : "objects");
        QVariantMap result;
        // The limit itself is still accepted; one more level is refused below.
        EXPECT_TRUE(JsonReader::parse(nested(JsonReader::kMaxDepth, arrays), result));
        QVariant inner = result;
        int depth = 0;
        // Walks down through the one child of each level. The innermost container is empty, so
        // value() returns an invalid QVariant, which is neither a map nor a list and ends the
        // loop; the count thus includes the innermost container.
        while (inner.typeId() == QMetaType::QVariantMap || inner.typeId() == QMetaType::QVariantList) {
            ++depth;
            inner = inner.typeId() == QMetaType::QVariantMap ? inner.toMap().value("a") : inner.toList().value(0);
        }
        EXPECT_EQ(depth, JsonReader::kMaxDepth);

        // Emptied so that the check after the next parse speaks of that text alone. The member a
        // is not kept there, because the error lies inside its value.
        result.clear();
        EXPECT_FALSE(JsonReader::parse(nested(JsonReader::kMaxDepth + 1, arrays), result));
        EXPECT_TRUE(result.isEmpty());
        // At this depth a reader that made a call for each level without a limit could use up the
        // stack before it returned false.
        EXPECT_FALSE(JsonReader::parse(nested(200000, arrays), result));
    }
}

// Gear routing texts come in two styles: the writer's, and the gear options' own with blanks after "{", ":" and ",".
TEST(JsonReader, RoutingTextsOfBothStylesReadAlike)
{
    const QString selections = R"({"Master":{"index":0,"selected":true,"selectedleft":0,"selectedright":1}})";
    // This text has blanks after the brace, colons and comma of the outer level only; the inner
    // objects are written without them.
    const QString handBuilt = R"({ "external": [{"index":0,"name":"ALSA: default","selections":)" + selections +
                              R"(},{"index":1,"name":"JACK: system","selections":{}}], "internal": [{"index":0,)"
                              R"("name":"Mixer 1","selections":{"Master":{"index":0,"selected":false}},"uid":0}]})";
    const QString written = R"({"external":[{"index":0,"name":"ALSA: default","selections":)" + selections +
                            R"(},{"index":1,"name":"JACK: system","selections":{}}],"internal":[{"index":0,)"
                            R"("name":"Mixer 1","selections":{"Master":{"index":0,"selected":false}},"uid":0}]})";
    // The numbers are ints and the flags bools; with 0 in place of false the strict comparison
    // would fail.
    const QVariantMap master{{"index", 0}, {"selected", true}, {"selectedleft", 0}, {"selectedright", 1}};
    const QVariantMap expected{
        {"external",
         QVariantList{
             QVariantMap{{"index", 0}, {"name", "ALSA: default"}, {"selections", QVariantMap{{"Master", master}}}},
             QVariantMap{{"index", 1}, {"name", "JACK: system"}, {"selections", QVariantMap()}}}},
        {"internal", QVariantList{QVariantMap{
                         {"index", 0},
                         {"name", "Mixer 1"},
                         {"selections", QVariantMap{{"Master", QVariantMap{{"index", 0}, {"selected", false}}}}},
                         {"uid", 0}}}}};
    // Both texts are held against one expected map, so passing also shows that they read the same
    // as each other.
    for (const QString& text : {handBuilt, written}) {
        QVariantMap result;
        EXPECT_TRUE(JsonReader::parse(text, result)) << text.toStdString();
        EXPECT_TRUE(sameMap(result, expected)) << text.toStdString();
    }
}

} // namespace
} // namespace common::test
