/*
 * Checks what JsonWriter::serialize puts out, first against fixed texts, then by reading random
 * maps back through JsonReader::parse, and last by the messages logged for values that cannot
 * return. Generator draws each random map together with the map expected from the reader, so that
 * changes of type on the way count as correct. The log test counts messages given for the first
 * value of a kind, so unreadable values are kept to that test.
 */
#include "common/JsonWriter.h"
#include "JsonTestSupport.h"
#include "common/JsonReader.h"

#include <QDate>
#include <QStringList>
#include <QVariantList>

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <utility>

namespace common::test
{
namespace
{

QString written(const QVariantMap& map)
{
    // serialize appends to its output, so the string starts empty here and the result is this map
    // alone.
    QString text;
    JsonWriter::serialize(map, text);
    return text;
}

TEST(JsonWriter, WritesEachTypeByteExact)
{
    struct WriteCase
    {
        const char* what;
        QVariantMap map;
        QString text;
    };
    // The members come out in the key order of QVariantMap, so an expected text may list them in
    // another order than its map does. The smallest int is spelt -2147483647 - 1 because
    // 2147483648 does not fit an int literal. qint64(1) << 40 is 1099511627776 and is expected in
    // quotes: unlike an int, it goes out as text.
    const std::vector<WriteCase> cases = {
        {"empty map", {}, "{}"},
        {"string list and int",
         {{"internal", QStringList{"a", "b"}}, {"level", 3}},
         R"({"internal":["a","b"],"level":3})"},
        {"variant list of strings",
         {{"internal", QVariantList{"a", "b"}}, {"level", 3}},
         R"({"internal":["a","b"],"level":3})"},
        {"empty lists", {{"l", QVariantList()}, {"s", QStringList()}}, R"({"l":[],"s":[]})"},
        {"bools and ints",
         {{"f", false}, {"n", -2147483647 - 1}, {"t", true}},
         R"({"f":false,"n":-2147483648,"t":true})"},
        {"integral double without a point", {{"a", 2.0}}, R"({"a":2})"},
        {"doubles",
         {{"a", 0.5}, {"b", -1.25}, {"c", 1e-5}, {"d", 1e20}, {"e", 1e6}},
         R"({"a":0.5,"b":-1.25,"c":1e-05,"d":1e+20,"e":1e+06})"},
        {"invalid variant as the empty string", {{"a", QVariant()}}, R"({"a":""})"},
        {"strings as they are",
         {{"a", "c:\\x y/{}[],:"}, {"b", QString::fromUtf8("\xF0\x9F\x8E\xB5")}},
         QString::fromUtf8("{\"a\":\"c:\\x y/{}[],:\",\"b\":\"\xF0\x9F\x8E\xB5\"}")},
        {"keys in UTF-16 order", {{"b", 1}, {"a", 2}, {"B", 3}, {"", 4}}, R"({"":4,"B":3,"a":2,"b":1})"},
        {"nested maps and lists",
         {{"m", QVariantMap{{"l", QVariantList{1, QVariantList{true, false}, QVariantMap()}}, {"e", QVariantMap()}}}},
         R"({"m":{"e":{},"l":[1,[true,false],{}]}})"},
        {"other types through their variant text",
         {{"date", QDate(2024, 1, 2)}, {"i64", qint64(1) << 40}, {"u", 7u}, {"c", QChar(u'x')}},
         R"({"c":"x","date":"2024-01-02","i64":"1099511627776","u":"7"})"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Compared as UTF-8, so that the bytes must match and a failure prints both texts.
        EXPECT_EQ(written(c.map).toStdString(), c.text.toStdString());
    }

    QString text = "kept";
    JsonWriter::serialize({{"a", 1}}, text);
    EXPECT_EQ(text, R"(kept{"a":1})") << "the text is appended to";
}

// Random maps of the values the writer can express, each paired with what it reads back as: the same, except
// integral doubles (read back as ints) and string lists (read back as variant lists of strings).
class Generator
{
  public:
    explicit Generator(unsigned seed)
        : random_(seed)
    {}

    // Calls value for each member, which calls back here with a smaller depth for a nested map.
    // The recursion ends because value picks no nested list or map at depth 0.
    std::pair<QVariantMap, QVariantMap> map(int depth)
    {
        std::pair<QVariantMap, QVariantMap> result;
        const int members = pick(0, 5);
        for (int i = 0; i < members; ++i) {
            const QString key = text();
            auto [value, expected] = this->value(depth);
            // text may return the same key twice. Both inserts then replace the earlier entry, so
            // the two maps keep the same keys and may hold fewer members than were drawn.
            result.first.insert(key, value);
            result.second.insert(key, expected);
        }
        return result;
    }

  private:
    // Both ends are included, so an index into a container must stop at size - 1.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    // Any characters but the two quotes, including what the grammar uses elsewhere and text beyond the BMP.
    QString text()
    {
        // Decoded into UTF-16 so that an index gives a whole character. One beyond the BMP takes
        // two QChars and could be split by an index, so it is added separately, in about one draw
        // of ten.
        static const QString alphabet = QString::fromUtf8("ab Z09 \\/{}[],:.-+e\ttnf\xC3\xA9\xE2\x80\x9D");
        QString result;
        const int length = pick(0, 8);
        for (int i = 0; i < length; ++i) {
            if (pick(0, 9) == 0)
                result += QString::fromUtf8("\xF0\x9F\x8E\xB5");
            else
                result += alphabet[pick(0, static_cast<int>(alphabet.size()) - 1)];
        }
        return result;
    }

    std::pair<QVariant, QVariant> value(int depth)
    {
        // Cases 6 and 7 are lists of further values and 8 is a map. At depth 0 the upper end is 5,
        // which bounds the nesting: from map(3) a value can go through depths 3, 2, 1 and 0.
        switch (pick(0, depth > 0 ? 8 : 5)) {
        case 0: {
            const QString s = text();
            return {s, s};
        }
        case 1: {
            const bool b = pick(0, 1) == 1;
            return {b, b};
        }
        case 2: {
            const int i = std::uniform_int_distribution<int>(std::numeric_limits<int>::min(),
                                                             std::numeric_limits<int>::max())(random_);
            return {i, i};
        }
        case 3: {
            // A fraction, a tiny or a huge value: all come back as the same double.
            static const double scales[] = {1.0, 1e-9, 1e12, 1e300};
            const double d = std::uniform_real_distribution<double>(-1.0, 1.0)(random_) * scales[pick(0, 3)];
            return {d, d};
        }
        case 4: {
            // At most five digits: Qt writes these in plain digits (a shorter exponent form, as "1e+05" for 100000,
            // would read back as a double).
            const int i = pick(-99999, 99999);
            // 2.0 is written as 2, which the reader takes for an int, so the expected half holds
            // the int.
            return {double(i), i};
        }
        case 5: {
            QStringList list;
            QVariantList expected;
            for (int n = pick(0, 3); n > 0; --n) {
                list.append(text());
                // The string just added is reused, since another call of text would draw a
                // different one.
                expected.append(list.last());
            }
            return {list, expected};
        }
        case 6:
        case 7: {
            QVariantList list;
            QVariantList expected;
            for (int n = pick(0, 3); n > 0; --n) {
                auto [v, e] = value(depth - 1);
                list.append(v);
                expected.append(e);
            }
            return {list, expected};
        }
        default: {
            auto [m, e] = map(depth - 1);
            return {m, e};
        }
        }
    }

    // One engine serves all draws and moves on with them, so adding or reordering a draw changes
    // the maps after it even with the same seed.
    std::mt19937 random_;
};

TEST(JsonWriter, WrittenMapsReadBack)
{
    // With a fixed seed a failing map turns up again in the next run on the same standard library.
    Generator generator(20261212);
    for (int i = 0; i < 300; ++i) {
        const auto [map, expected] = generator.map(3);
        const QString text = written(map);
        QVariantMap result;
        ASSERT_TRUE(JsonReader::parse(text, result)) << text.toStdString();
        ASSERT_TRUE(sameMap(result, expected)) << text.toStdString();
    }
}

// A quote in a key or string, or a number the reader cannot take back, is written as it is; the first of each kind is
// logged.
TEST(JsonWriter, LogsTheFirstValueThatWillNotReadBack)
{
    testing::internal::CaptureStderr();
    // Key and value both hold a quote, but just the key is named in the log, as the first of its
    // kind.
    EXPECT_EQ(written({{"it's", "\"x\""}}), R"({"it's":""x""})");
    // A quote in a later call adds no message, so the limit outlasts a single serialize.
    EXPECT_EQ(written({{"b", QStringList{"'"}}}), R"({"b":["'"]})");
    // One more than the largest int, 2147483647. An integral double goes out without a point, and
    // this one is then too large to be read as an int.
    EXPECT_EQ(written({{"n", 2147483648.0}}), R"({"n":2147483648})");
    EXPECT_EQ(written({{"n", std::numeric_limits<double>::infinity()}}), R"({"n":inf})");
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("JsonWriter"), std::string::npos) << log;
    const auto count = [&log](const std::string& what) {
        size_t n = 0;
        for (size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("a text holding a quote will not read back: it's"), 1u) << log;
    EXPECT_EQ(count("a number will not read back: 2147483648"), 1u) << log;
    // Four maps were written but two messages are expected in total, one for the quotes and one
    // for the numbers.
    EXPECT_EQ(count("will not read back"), 2u) << log;
}

} // namespace
} // namespace common::test
