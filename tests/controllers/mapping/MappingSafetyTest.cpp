// What a mapping file from outside may hold (other encodings, hostile content) and what a failed save leaves.
#include "MappingFixture.h"
#include "MappingTestSupport.h"

#include "controllers/mapping/Actions.h"
#include "os/file/AtomicFileWriter.h"

#include <gtest/gtest.h>

#include <QFile>

#include <climits>
#include <filesystem>
#include <string>

using namespace os::mapping;
using namespace kestro::test;

namespace
{

// é exists in Latin-1 and the snowman (U+2603, decimal 9731) does not, so one name covers both
// kinds of character. A file in a narrower encoding has to spell the snowman as &#9731;.
const char* const kSnowmanName = "Kontrol\xC3\xA9r \xE2\x98\x83"; // "Kontrolér ☃" in UTF-8

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Puts the little-endian byte-order mark FF FE first, then each character as its low byte and a
// zero byte: '<' becomes 3C 00. This holds for ASCII only, so callers write other characters as
// numeric references. The zeros are appended as single chars because a C string would end at the
// first one.
std::string utf16le(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (const char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

} // namespace

class MappingSafety : public MappingFolder
{
};

TEST_F(MappingSafety, EncodingIsDecidedByTheFile)
{
    // Carries no XML declaration, so the cases below can put a mark or a declaration in front of
    // the same bytes.
    const std::string body = std::string("<mapping name=\"") + kSnowmanName + "\"/>";
    const struct
    {
        const char* what;
        std::string bytes;
        const char* name;
    } cases[] = {
        {"UTF-8 without declaration", body, kSnowmanName},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + body, kSnowmanName},
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body, kSnowmanName},
        {"Latin-1 declared ISO-8859-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><mapping name=\"Kontrol\xE9r &#9731;\"/>", kSnowmanName},
        {"UTF-16 with a byte-order mark", utf16le("<mapping name=\"Kontrol&#233;r &#9731;\"/>"), kSnowmanName},
    };
    for (const auto& c : cases) {
        auto m = load(c.bytes);
        EXPECT_STREQ(m->name().c_str(), c.name) << c.what;
    }
}

TEST_F(MappingSafety, NamesOutsideLatin1SurviveTheFile)
{
    auto m = load(std::string("<mapping name=\"") + kSnowmanName + "\"/>");
    ASSERT_TRUE(m->save(true));
    const std::string written = fileBytes(path("m_mapping.xml"));
    EXPECT_NE(written.find("encoding=\"UTF-8\""), std::string::npos);
    // Written in UTF-8: every character as it is.
    EXPECT_NE(written.find(std::string("name=\"") + kSnowmanName + "\""), std::string::npos) << written;
    // Reading the file back and serialising it must give the same bytes, so loading and saving
    // again does not drift.
    auto back = open();
    EXPECT_STREQ(back->name().c_str(), kSnowmanName);
    EXPECT_EQ(bytesOf(*back), written);
}

TEST_F(MappingSafety, HostileFilesGiveAnEmptyMappingAndOneLogLine)
{
    // The secret file really exists. If it did not, the checks for TOPSECRET would pass even with
    // a parser that follows the entity.
    const std::string secretPath = path("secret.txt");
    writeFileBytes(secretPath, "TOPSECRET");
    std::string noise;
    // A fixed seed gives the same noise on each run. The unsigned product wraps modulo 2^32, and
    // the top byte is taken because the low bits of such a generator repeat quickly. The first
    // byte is 0xD3.
    uint32_t seed = 12345;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise += static_cast<char>(seed >> 24);
    }
    // The depth is the point here: the load has to come back with a parse failure rather than run
    // out of stack. The tags are also never closed.
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "<mapping>";
    // Entity a is 20 characters and each of the nine entities b to j holds its predecessor ten
    // times, so &j; would expand to 20 * 10^9 characters from a file of well under a kilobyte.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE mapping [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\">";
    for (char e = 'b'; e <= 'j'; ++e) {
        laughs += std::string("<!ENTITY ") + e + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += std::string("&") + static_cast<char>(e - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><mapping name=\"&j;\"/>";
    // Well-formed XML whose only fault is its size, so it is turned down without the parser's own
    // message. That is why its parseFailure is false.
    const std::string large = mappingXml(std::string(20 * 1024 * 1024, ' '));

    const struct
    {
        const char* what;
        std::string bytes;
        // Whether the parser's message is expected in addition to the "Controller file" line that
        // each case must log.
        bool parseFailure;
    } cases[] = {
        {"truncated", std::string(kFullMapping).substr(0, 700), true},
        {"noise", noise, true},
        {"empty", "", true},
        {"external entity in an attribute",
         "<!DOCTYPE mapping [<!ENTITY x SYSTEM \"file://" + secretPath + "\">]><mapping name=\"&x;\"/>", true},
        {"entity expansion", laughs, true},
        {"deep nesting", nested, true},
        {"over 16 MiB", large, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the load is captured, so the counts below cover what reading the file logs and
        // nothing from serialising the mapping later.
        testing::internal::CaptureStderr();
        auto m = load(c.bytes);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(m->submaps().empty());
        EXPECT_TRUE(m->name().isEmpty());
        // A mapping that read nothing still holds one animation, so "empty" does not mean an empty
        // animation list.
        EXPECT_EQ(m->animations().size(), 1u);
        EXPECT_EQ(count(err, "Controller file"), 1u) << err;
        // The line break in the search text makes it match only where the message ends there,
        // without further detail after it.
        EXPECT_EQ(count(err, "Failed to parse document\n"), c.parseFailure ? 1u : 0u) << err;
        EXPECT_EQ(err.find("TOPSECRET"), std::string::npos);
        // Serialising shows content that ended up anywhere in the written mapping, beyond the name
        // and submaps checked above.
        EXPECT_EQ(bytesOf(*m).find("TOPSECRET"), std::string::npos);
        EXPECT_FALSE(m->isChanged()) << "a file that could not be read is not overwritten";
    }
}

// XML forbids an external entity in an attribute value, which makes the whole document fail, but
// allows one in element content. Here the document therefore still loads with its name, and only
// the reference yields nothing.
TEST_F(MappingSafety, ExternalEntitiesInContentAreNotFollowed)
{
    const std::string secretPath = path("secret.txt");
    // The secret is itself a valid submap element, so following the entity would add a submap and
    // fail the check on submaps().
    writeFileBytes(secretPath, "<submap name=\"TOPSECRET\" type=\"MAPSUBMAP_PLAYER\" typeindex=\"0\"/>");
    testing::internal::CaptureStderr();
    auto m =
        load("<!DOCTYPE mapping [<!ENTITY x SYSTEM \"file://" + secretPath + "\">]><mapping name=\"n\">&x;</mapping>");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(m->name().c_str(), "n");
    EXPECT_TRUE(m->submaps().empty());
    EXPECT_EQ(err.find("TOPSECRET"), std::string::npos);
    EXPECT_EQ(bytesOf(*m).find("TOPSECRET"), std::string::npos);
}

// Values beyond int must stop at INT_MAX or INT_MIN instead of wrapping, in decimal and in hex.
// For example, 0x7FFFFFFFFFFF does not fit in 32 bits and reads as INT_MAX.
TEST_F(MappingSafety, LongNumbersSaturate)
{
    auto m = load(mappingXml(R"(<submap type="MAPSUBMAP_PLAYER" typeindex="99999999999999999999">
        <control command="1234567890123456789012345678901234567890" channel="-0xFFFFFFFFFFFFFFFF" note="0x7FFFFFFFFFFF"
                 from="-99999999999999999999" to="99999999999999999999" target="ACTION_PITCH"/>
        <light invalue="-99999999999999999999-99999999999999999999" value="0-0xFFFFFFFFFFFF" nmvalue="1"/>
      </submap>)"));
    ASSERT_EQ(m->submaps().size(), 1u);
    EXPECT_EQ(m->submaps()[0]->typeIndex(), INT_MAX);
    const MidiControlChange& cc = m->submaps()[0]->controls()[0]->control.controlChangePart();
    EXPECT_EQ(cc.msb.command, INT_MAX);
    EXPECT_EQ(cc.msb.channel, INT_MIN);
    EXPECT_EQ(cc.msb.note, INT_MAX);
    EXPECT_EQ(cc.from, INT_MIN);
    EXPECT_EQ(cc.to, INT_MAX);
    const MapLight& light = *m->submaps()[0]->lights()[0];
    // The lower end of an input range stops at 0, not at INT_MIN as the signed fields above do.
    EXPECT_EQ(light.inMin, 0);
    EXPECT_EQ(light.inMax, INT_MAX);
    EXPECT_FALSE(light.hasNoMatchValue) << "a range this wide has no value outside it";
    EXPECT_EQ(light.valueTo, INT_MAX);
    // Stable once written.
    const std::string written = bytesOf(*m);
    // Uses a second file name, so the file behind m stays as it was loaded.
    auto back = load(written, "back_mapping.xml");
    EXPECT_EQ(bytesOf(*back), written);
}

namespace
{
// The hook can report only through its return value, so what it saw is kept here. It stays false
// if the hook never runs, which the test would then notice.
bool siblingWritten = false;
// The fault comes after the sibling is complete and before it replaces the file.
bool failBeforeRename(const QString& sibling)
{
    siblingWritten = QFile(sibling).size() > 0;
    return false;
}
} // namespace

TEST_F(MappingSafety, AFailedSaveLeavesTheOldFile)
{
    auto m = load(kFullMapping);
    // The mapping has to differ from the file, otherwise the comparison after the failed save
    // could not tell old content from new.
    m->removeAction(ACTION_PLAY, MAPSUBMAP_PLAYER, 0);
    os::file::setAtomicWriteHookForTests(&failBeforeRename);
    testing::internal::CaptureStderr();
    const bool saved = m->save(false);
    const std::string err = testing::internal::GetCapturedStderr();
    // The hook outlives the call it was set for, so it is cleared before the retry below, which
    // would otherwise fail as well.
    os::file::setAtomicWriteHookForTests(nullptr);
    EXPECT_FALSE(saved);
    EXPECT_TRUE(siblingWritten);
    EXPECT_TRUE(m->hasUnsavedChanges());
    EXPECT_NE(err.find("was not written"), std::string::npos) << err;
    EXPECT_EQ(fileBytes(path("m_mapping.xml")), kFullMapping);
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(path("")))
        ++files;
    EXPECT_EQ(files, 1u) << "no sibling is left behind";

    // The same object can be saved again after the failure: its change was kept, and now it
    // reaches the file.
    EXPECT_TRUE(m->save(false));
    EXPECT_EQ(fileBytes(path("m_mapping.xml")), bytesOf(*m));
}
