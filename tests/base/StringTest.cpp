/*
 * Exercises String through its public calls: code points go in from bytes, Latin-1, UTF-8, UTF-16
 * and raw arrays, and come out as UTF-8 or UTF-16 copies. The helper points() reads the stored
 * code points and utf8() the converted copy, so a failure shows which side is wrong. One rule runs
 * through the tests: size() counts the terminator, so an unset string has size 0, an empty one 1
 * and a text of two characters 3.
 */
#include "base/primitives/String.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

namespace
{

std::vector<uint32_t> points(const String& s)
{
    std::vector<uint32_t> out;
    // The bound is written as i + 1 < size() because size() is unsigned: size() - 1 would wrap
    // round for an unset string, while here both unset and empty strings give no points.
    for (uint64_t i = 0; i + 1 < s.size(); ++i)
        out.push_back(s.at(i));
    return out;
}

std::string utf8(const String& s)
{
    return s.c_str();
}

TEST(String, UnsetAndEmptyAreDistinct)
{
    const String unset;
    const String empty("");
    const String nullText(static_cast<const char*>(nullptr));
    EXPECT_EQ(unset.size(), 0u);
    EXPECT_EQ(empty.size(), 1u);
    EXPECT_EQ(nullText.size(), 0u);
    // An unset string ranks after an empty one, although its size is smaller.
    EXPECT_EQ(unset.compare(empty), 1);
    EXPECT_EQ(empty.compare(unset), -1);
    EXPECT_EQ(unset.compare(String()), 0);
    // Both copies of an unset string are the empty text.
    EXPECT_STREQ(unset.c_str(), "");
    EXPECT_EQ(unset.toWideChar()[0], u'\0');

    String assigned("abc");
    assigned.assign(nullptr);
    EXPECT_TRUE(assigned.isUnset());
    // Copying keeps the form.
    EXPECT_EQ(String(unset).size(), 0u);
    EXPECT_EQ(String(empty).size(), 1u);
}

TEST(String, CompareTable)
{
    struct Case
    {
        const char* a;
        const char* b;
        int expected;
    };
    // The first differing code point decides, so "B" (0x42) comes before "a" (0x61); if one text
    // is a prefix of the other, the shorter is less. The results are exactly -1, 0 or 1, not just
    // a sign.
    const Case cases[] = {
        {"ab", "abc", -1}, {"abc", "ab", 1}, {"abc", "abc", 0}, {"abd", "abc", 1},
        {"", "a", -1},     {"B", "a", -1},   {"", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(String(c.a).compare(String(c.b)), c.expected) << c.a << " vs " << c.b;
}

TEST(String, ConstructionWidensBytesAsTheirSourceSays)
{
    const char bytes[] = "\xC3\xA9";
    // The plain constructor widens as signed values, which become U+FFFD in the UTF-8 copy.
    const String ascii(bytes);
    // As a signed char 0xC3 is -61, which widens to 0xFFFFFFC3; that lies past U+10FFFF, so each
    // of the two values becomes one replacement character.
    EXPECT_EQ(points(ascii), (std::vector<uint32_t>{0xFFFFFFC3u, 0xFFFFFFA9u}));
    EXPECT_EQ(utf8(ascii), "\xEF\xBF\xBD\xEF\xBF\xBD");
    // Latin-1 takes each byte as a code point.
    EXPECT_EQ(points(String::fromLatin1(bytes)), (std::vector<uint32_t>{0xC3, 0xA9}));
    // A char is appended as a Latin-1 byte.
    String e("");
    e += static_cast<char>(0xE9);
    EXPECT_EQ(points(e), std::vector<uint32_t>{0xE9});
    EXPECT_EQ(utf8(e), "\xC3\xA9");
    // A NUL character appends nothing.
    e += '\0';
    EXPECT_EQ(e.size(), 2u);
}

TEST(String, Utf16ConstructorSurrogateRules)
{
    struct Case
    {
        std::u16string units;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        {u"ab", {'a', 'b'}},
        {{0xD83D, 0xDE00}, {0x1F600}},           // a pair
        {{u'a', 0xD83D}, {'a'}},                 // high surrogate last: dropped
        {{0xDE00, u'a'}, {0xDE00, 'a'}},         // lone low surrogate stays
        {{0xD83D, u'a'}, {0xD83D, 'a'}},         // high surrogate not followed by a low one stays
        {{}, {}},
    };
    for (const Case& c : cases) {
        const String s(c.units.c_str());
        EXPECT_EQ(points(s), c.expected);
        EXPECT_EQ(s.size(), c.expected.size() + 1);
    }
    EXPECT_TRUE(String(static_cast<const char16_t*>(nullptr)).isUnset());
}

TEST(String, WideCopyIsSizedForSurrogatePairs)
{
    String s("");
    const uint32_t text[] = {0x1F600, 'x', 0x10FFFF, 0xD800, 0x110000, 0};
    // The count takes in the closing zero: five code points and the terminator make 6, the size
    // checked at the end.
    s.appendCodePoints(text, 6);
    const char16_t* wide = s.toWideChar();
    // Five code points become seven units, since the two beyond U+FFFF need a pair each; the lone
    // surrogate and the value above U+10FFFF become U+FFFD. A buffer of one unit per code point
    // would be too short.
    const std::u16string expected{0xD83D, 0xDE00, u'x', 0xDBFF, 0xDFFF, 0xFFFD, 0xFFFD};
    EXPECT_EQ(std::u16string(wide), expected);
    EXPECT_EQ(s.size(), 6u) << "building a copy never changes the code points";
}

TEST(String, Utf8CopyIsExactForLongText)
{
    // 40 three-byte characters: the copy holds the whole text, terminated.
    String s("");
    std::vector<uint32_t> euros(40, 0x20AC);
    euros.push_back(0);
    s.appendCodePoints(euros.data(), euros.size());
    const std::string out = s.c_str();
    EXPECT_EQ(out.size(), 120u);
    EXPECT_EQ(out.substr(0, 3), "\xE2\x82\xAC");
    EXPECT_EQ(s.size(), 41u);

    // A text far longer in UTF-8 than in code points (past any fixed growth limit).
    String wide("");
    std::vector<uint32_t> emoji(500, 0x1F3B5);
    emoji.push_back(0);
    wide.appendCodePoints(emoji.data(), emoji.size());
    EXPECT_EQ(std::strlen(wide.c_str()), 2000u);
}

TEST(String, Utf8EncodingTable)
{
    struct Case
    {
        uint32_t codePoint;
        const char* expected;
    };
    // The rows sit on the edges where the length changes: 0x7FF is the last two-byte value, 0x800
    // the first of three bytes and 0x10000 the first of four. Unlike the wide copy, this one keeps
    // a lone surrogate.
    const Case cases[] = {
        {0x41, "A"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xD800, "\xED\xA0\x80"}, // surrogates are written like any value below U+10000
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, "\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        String s("");
        const uint32_t text[] = {c.codePoint, 0};
        s.appendCodePoints(text, 2);
        EXPECT_EQ(utf8(s), c.expected) << std::hex << c.codePoint;
    }
}

TEST(String, AppendUtf8StopsAtTheFirstIllegalOrCutSequence)
{
    struct Case
    {
        std::string bytes;
        std::vector<uint32_t> expected;
    };
    // The first literal is split in two because a hex escape takes in all hex digits after it, and
    // c and d would join \xFF. Characters decoded before a bad sequence stay.
    const Case cases[] = {
        {"ab\xFF" "cd", {'a', 'b'}},
        {"ab\xE2\x82", {'a', 'b'}},             // cut short
        {"\xE2\x82\xAC", {0x20AC}},
        {"\xF0\x9F\x8E\xB5", {0x1F3B5}},
        {"\xC0\x80", {}},                        // overlong lead
        {"\xC2\x80", {0x80}},
        {"\xE0\x9F\x80", {}},                    // after E0 the second byte must be >= A0
        {"\xED\xA0\x80", {}},                    // after ED at most 9F (no surrogates)
        {"\xF0\x8F\x80\x80", {}},                // after F0 at least 90
        {"\xF4\x90\x80\x80", {}},                // after F4 at most 8F
        {"\xF5\x80\x80\x80", {}},
        {"a\xC3(", {'a'}},                       // bad trailing byte
    };
    for (const Case& c : cases) {
        String s("");
        // Here the count is that of the bytes alone, without a terminator, unlike the code point
        // arrays above.
        s.appendUtf8(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(points(s), c.expected) << c.bytes;
    }
    // Nothing decoded leaves an unset string unset; decoded text makes it a normal string.
    String unset;
    unset.appendUtf8("\xFF", 1);
    EXPECT_TRUE(unset.isUnset());
    unset.appendUtf8("hi", 2);
    EXPECT_EQ(utf8(unset), "hi");
}

TEST(String, AppendUtf16AndCodePoints)
{
    String s("a");
    const char16_t units[] = {0xD83D, 0xDE00, u'b', 0xD83D};
    s.appendUtf16(units, 4);
    EXPECT_EQ(points(s), (std::vector<uint32_t>{'a', 0x1F600, 'b'}));

    String u;
    const uint32_t raw[] = {'x', 'y', 0};
    u.appendCodePoints(raw, 3);
    EXPECT_EQ(utf8(u), "xy");
    EXPECT_EQ(u.size(), 3u);
}

TEST(String, FindAndFindLastOf)
{
    const String aab("aab");
    // The result is a code point index, or -1. An empty needle is not found at all, and a start
    // beyond the text, here 4 with three characters, gives -1 too.
    EXPECT_EQ(aab.find("ab", 0), 1);
    EXPECT_EQ(aab.find("ab", 2), -1);
    EXPECT_EQ(aab.find("ab", 4), -1);
    EXPECT_EQ(aab.find("", 0), -1);
    EXPECT_EQ(aab.find("aab", 0), 0);
    EXPECT_EQ(aab.find("aabc", 0), -1);
    EXPECT_EQ(String().find("a", 0), -1);

    const String path("a/b/c");
    // The search runs backwards from the given index. size() - 1 is the index of the terminator, 5
    // here, so the whole text is covered and the slash at 3 is met first.
    EXPECT_EQ(path.findLastOf('/', static_cast<int64_t>(path.size()) - 1), 3);
    EXPECT_EQ(path.findLastOf('/', 2), 1);
    EXPECT_EQ(path.findLastOf('\\', 4), -1);
    EXPECT_EQ(String().findLastOf('a', 0), -1);

    EXPECT_TRUE(path.startsWith("a/"));
    EXPECT_FALSE(path.startsWith(""));
    EXPECT_FALSE(path.startsWith("a/b/c/"));
}

TEST(String, SubstrTable)
{
    struct Case
    {
        uint64_t index;
        uint64_t count;
        bool unset;
        const char* expected;
    };
    // The count is cut to what is left, as for {2, 10}. An index at the end of the text gives an
    // unset string, but a count of 0 inside the text gives an empty one, so the two can be told
    // apart.
    const Case cases[] = {
        {2, 10, false, "c"}, {3, 1, true, ""}, {1, 0, false, ""}, {0, 3, false, "abc"}, {0, 2, false, "ab"},
    };
    const String abc("abc");
    for (const Case& c : cases) {
        const String piece = abc.substr(c.index, c.count);
        EXPECT_EQ(piece.isUnset(), c.unset) << c.index << "," << c.count;
        if (!c.unset) {
            EXPECT_EQ(utf8(piece), c.expected);
        }
    }
    EXPECT_TRUE(String("").substr(0, 0).isUnset());
}

TEST(String, SplitTable)
{
    struct Case
    {
        const char* text;
        std::vector<std::string> pieces;
    };
    // One separator at the start and one at the end add no piece, yet there is at least one piece:
    // "," gives a single empty one, ",,a" gives "" and "a", and "a,," gives "a" and "".
    const Case cases[] = {
        {",", {""}},        {"", {""}},          {"a,b,", {"a", "b"}}, {"a,,b", {"a", "", "b"}},
        {",,a", {"", "a"}}, {"a,,", {"a", ""}},  {",a", {"a"}},        {"abc", {"abc"}},
    };
    for (const Case& c : cases) {
        std::vector<String> list;
        list.emplace_back("keep");
        const uint64_t n = String(c.text).split(',', list);
        // The result counts the whole list, the kept element included. ASSERT stops here on a
        // mismatch, as the loop below would index past the end of a shorter list.
        ASSERT_EQ(n, c.pieces.size() + 1) << c.text;
        EXPECT_EQ(utf8(list[0]), "keep") << "the list is not cleared";
        for (size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(utf8(list[i + 1]), c.pieces[i]) << c.text << " piece " << i;
            EXPECT_FALSE(list[i + 1].isUnset());
        }
    }
}

TEST(String, ToIntAndToLower)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    // Characters that are not digits are passed over, so "1a2" reads as 12; a minus counts in
    // front of the digits but not after them.
    const Case cases[] = {{"1a2", 12}, {"-5", -5}, {"5-", 5}, {"", 0}, {"12-", 12}, {"2147483647", INT_MAX}, {"x", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(String(c.text).toInt(), c.expected) << c.text;
    EXPECT_EQ(String().toInt(), 0);

    EXPECT_EQ(utf8(String("AbZ@[").toLower()), "abz@[");
    EXPECT_EQ(utf8(String::fromLatin1("\xC9").toLower()), "\xC3\x89") << "only A-Z are lowered";
}

TEST(String, ConcatenationTable)
{
    EXPECT_EQ(utf8(String("a") + String("b")), "ab");
    EXPECT_EQ(utf8(String() + String("b")), "b");
    EXPECT_EQ(utf8(String("a") + String()), "a");
    EXPECT_TRUE((String() + String()).isUnset());
    EXPECT_TRUE((String() + static_cast<const char*>(nullptr)).isUnset());
    EXPECT_TRUE((String() + "").isUnset()) << "an empty C string yields a copy";
    EXPECT_EQ(utf8(String() + "x"), "x");

    struct IntCase
    {
        int value;
        const char* expected;
    };
    const IntCase ints[] = {{0, "n0"}, {42, "n42"}, {-7, "n-7"}, {INT_MIN, "n-2147483648"}, {INT_MAX, "n2147483647"}};
    for (const IntCase& c : ints)
        EXPECT_EQ(utf8(String("n") + c.value), c.expected);

    struct DoubleCase
    {
        double value;
        const char* expected;
    };
    // Nine decimals are written and the rest is cut off, not rounded: the double nearest to 2.675
    // lies slightly below it, at about 2.6749999999999998, so the text is 2.674999999.
    const DoubleCase doubles[] = {
        {1.5, "1.500000000"},     {2.0, "2.000000000"},     {-0.25, "-0.250000000"},
        {2.675, "2.674999999"},   {-1.5, "-1.500000000"},   {0.0, "0.000000000"},
        {1e12, "2147483647."},    // out of int range: clamped, never undefined
    };
    for (const DoubleCase& c : doubles) {
        const std::string text = utf8(String("") + c.value);
        // Only the expected prefix is compared, which leaves the decimals after the clamped
        // 2147483647 open.
        EXPECT_EQ(text.substr(0, std::strlen(c.expected)), c.expected) << c.value;
    }

    String s("x");
    s += String("y");
    s += "z";
    s += 1;
    EXPECT_EQ(utf8(s), "xyz1");
}

TEST(String, CopiesDoNotShareConversionBuffers)
{
    String a("abc");
    const char* first = a.c_str();
    String b(a);
    EXPECT_STREQ(b.c_str(), "abc");
    EXPECT_STREQ(first, "abc") << "copying leaves the original's UTF-8 copy alone";
    // Both UTF-8 copies exist by now. The change must not reach a, and the text read after the
    // move must be "abcd", not the copy that b had built before.
    b += "d";
    EXPECT_STREQ(a.c_str(), "abc");
    String moved(std::move(b));
    EXPECT_STREQ(moved.c_str(), "abcd");
    EXPECT_TRUE(b.isUnset()); // NOLINT(bugprone-use-after-move)
}

} // namespace
