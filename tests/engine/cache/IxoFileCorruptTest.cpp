/*
 * Feeds damaged files to IxoFileParser and checks how much survives. Damage inside a container
 * costs children but not the container, as long as its facts are complete, and a cut inside the
 * 8-byte file header fails the parse. The builders at the top assemble files piece by piece, so
 * that a count, size or stream can contradict its content; the later tests cut or change files
 * made by the writer. Parsed blocks belong to the parser, and firstContainer points into it, so a
 * parser has to outlive the checks on its result.
 */
#include "TrackDataFixtures.h"

#include "engine/cache/IxoFileBeat.h"
#include "engine/cache/IxoFileContainer.h"
#include "engine/cache/IxoFileParser.h"
#include "engine/cache/IxoFileWave.h"
#include "os/tools/Compression.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <memory>

namespace engine::tools
{
namespace
{

using namespace kestro::test::trackdata;

constexpr int64_t kDuration = 441'000;

std::vector<uint8_t> zlib(const std::vector<uint8_t>& bytes)
{
    // compressData hands over an array that the caller has to delete. EXPECT is used because
    // ASSERT returns without a value and does not compile in a function that returns one.
    uint8_t* packed = nullptr;
    int length = 0;
    EXPECT_TRUE(compressData(bytes.data(), static_cast<int>(bytes.size()), &packed, &length));
    std::vector<uint8_t> out(packed, packed + length);
    delete[] packed;
    return out;
}

// A whole file with one container (facts, then `texts`, then the complete child blocks in `children`), its size
// field counted as the format does.
std::vector<uint8_t> ficoFile(const std::vector<Bytes>& children, const Bytes& texts = Bytes().emptyTexts(),
                              int64_t declared = -1)
{
    Bytes body;
    body.facts(kDuration, kDuration, 2, 44'100).raw(texts.data);
    // Children go in complete, each with its own size field, which the container's size then has
    // to leave out.
    for (const Bytes& child : children)
        body.raw(child.data);
    // A negative value asks for the correct size. With one beat block of three positions the body
    // is 159 + 20 + 50 = 229 bytes, and 8 for type and version less 4 for the child's size field
    // gives 233. Any other value is written as it stands, so a case can declare a wrong size.
    if (declared < 0)
        declared = 8 + static_cast<int64_t>(body.data.size()) - 4 * static_cast<int64_t>(children.size());
    Bytes file;
    file.fileHeader().block("FICO", body, declared);
    return file.data;
}

// A size of 0 or more is stored as given, which lets a case declare a length that the body does
// not have.
Bytes beatBlock(const Bytes& body, int64_t size = -1)
{
    return Bytes().block("BEAT", body, size);
}

// A "WAVE" block of the given compressed arrays (1 to 8), lengths, and element code.
Bytes waveBlock(const std::vector<std::vector<uint8_t>>& streams, const std::vector<int32_t>& lengths,
                uint16_t elementCode = 0x0A08)
{
    // The arrays sit in two groups: the lengths of arrays 1 and 2 come before their streams, then
    // the lengths of arrays 3 to 8 before theirs. Lengths and streams are separate arguments so
    // that they can disagree.
    Bytes body;
    body.u16(0x2420).f32(0).u16(0x2020).i32(lengths[0]).i32(lengths[1]).u16(elementCode);
    body.raw(streams[0]).raw(streams[1]);
    body.u16(0x2420).f32(0).u16(0x2020);
    for (size_t i = 2; i < 8; ++i)
        body.i32(lengths[i]);
    body.u16(elementCode);
    for (size_t i = 2; i < 8; ++i)
        body.raw(streams[i]);
    return Bytes().block("WAVE", body);
}

// A "WAVE" block of arrays with the given lengths (every byte 7), lengths as stored.
Bytes waveOf(const std::vector<size_t>& arrayLengths, uint16_t elementCode = 0x0A08)
{
    std::vector<std::vector<uint8_t>> streams;
    std::vector<int32_t> lengths;
    for (size_t n : arrayLengths) {
        streams.push_back(zlib(std::vector<uint8_t>(n, 7)));
        // The stored length is that of the compressed stream, not of the array inside it.
        lengths.push_back(static_cast<int32_t>(streams.back().size()));
    }
    return waveBlock(streams, lengths, elementCode);
}

// Lengths that pass the consistency rules: arrays 1 and 2 are equal and even, arrays 3 to 6 are
// equal. Arrays 7 and 8 need not match the others, and an empty array is valid.
const std::vector<size_t> kGoodWave = {4, 4, 16, 16, 16, 16, 0, 1};

Bytes goodBeat()
{
    return beatBlock(Bytes().beatBody(120.0f, {100, 200, 300}));
}

// What one parse left behind. beats and waves describe the first container and stay 0 when there
// is none.
struct Outcome
{
    bool parsed;
    size_t containers;
    size_t beats;
    size_t waves;
};

// The parser comes from the caller because it owns the blocks, which the caller goes on to inspect
// after the counts are taken.
Outcome parseOutcome(const std::vector<uint8_t>& bytes, IxoFileParser& parser)
{
    Outcome outcome{parseBytes(parser, bytes), parser.blocks().size(), 0, 0};
    if (IxoFileContainer* container = firstContainer(parser)) {
        outcome.beats = container->beatBlocks().size();
        outcome.waves = container->waveBlocks().size();
    }
    return outcome;
}

TEST(IxoFileCorruptTest, CorruptCountsAndSizesAreRejectedWithoutAllocatingFromThem)
{
    // Counts are in UTF-16 units of 2 bytes. The case with a count of 100 asks for 200 bytes: the
    // file still has 16 + 5 * 50 = 266 after that count, but the declared size of 187 + 46 leaves
    // only 16 + 46 = 62. It is therefore the container's bound, not the end of the file, that has
    // to stop the read.
    auto texts = [](int32_t firstCount) { return Bytes().i32(firstCount).i32(0).i32(0).i32(0).i32(0); };
    std::vector<std::vector<uint8_t>> streams;
    std::vector<int32_t> lengths;
    for (size_t n : kGoodWave) {
        streams.push_back(zlib(std::vector<uint8_t>(n, 1)));
        lengths.push_back(static_cast<int32_t>(streams.back().size()));
    }
    // Swaps one array, numbered from 1, in copies of the good streams and lengths, so that a case
    // has a single fault and the next case starts from good data again.
    auto waveWith = [&](size_t array, std::vector<uint8_t> stream, int32_t length) {
        auto s = streams;
        auto l = lengths;
        s[array - 1] = std::move(stream);
        l[array - 1] = length;
        return waveBlock(s, l);
    };
    // Expands to one byte more than the limit for an array, while the zeros pack into a small
    // stream. The compressed length is therefore plausible, and the limit has to act on the
    // unpacked size.
    std::vector<uint8_t> bomb = zlib(std::vector<uint8_t>(static_cast<size_t>(IxoFileWave::kMaxArrayBytes) + 1, 0));
    // Array 3 without its last 3 bytes. A zlib stream ends in a 4-byte checksum, so the cut falls
    // inside that. The length passed along is the shortened one, so the stream itself has to
    // reveal the cut.
    std::vector<uint8_t> cutStream = streams[2];
    cutStream.resize(cutStream.size() - 3);
    const std::vector<uint8_t> notZlib = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    const Bytes wave = waveOf(kGoodWave);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        Outcome expected;
    };
    // Each row keeps the file and its container; only the children differ. A beat with an
    // impossible count is dropped, and reading goes on behind its declared end, where the WAVE
    // starts. Elements without bytes need a check of their own, since a million of them fit into
    // any remaining length. A child size below 8 cannot cover type and version, so there is no
    // next child to step to, and the good beat behind it is not read.
    std::vector<Case> cases = {
        {"beat count far beyond its block; the WAVE after it is still read",
         ficoFile({beatBlock(Bytes().u16(0x2420).f32(120).u16(0x2020).i32(INT32_MAX).u16(0x4040).i64(1).i64(2)), wave}),
         {true, 1, 0, 1}},
        {"negative beat count",
         ficoFile({beatBlock(Bytes().u16(0x2420).f32(1).u16(0x2020).i32(-5).u16(0x4040))}),
         {true, 1, 0, 0}},
        {"beat positions whose code stores no bytes",
         ficoFile({beatBlock(Bytes().u16(0x2420).f32(1).u16(0x2020).i32(1'000'000).u16(0x0040))}),
         {true, 1, 0, 0}},
        {"beat values cut short inside their block",
         ficoFile({beatBlock(Bytes().u16(0x2420).f32(1).u16(0x2020))}),
         {true, 1, 0, 0}},
        {"beat block larger than the file",
         ficoFile({beatBlock(Bytes().beatBody(1, {1}), INT32_MAX)}),
         {true, 1, 0, 0}},
        {"child size below 8 ends the children", ficoFile({beatBlock(Bytes(), 4), goodBeat()}), {true, 1, 0, 0}},
        {"child of another type is skipped by its size",
         ficoFile({Bytes().block("ZZZZ", Bytes().i64(1).i64(2)), goodBeat()}),
         {true, 1, 1, 0}},
        {"text count beyond the file", ficoFile({goodBeat()}, texts(INT32_MAX)), {true, 1, 0, 0}},
        {"text count beyond the container's size, inside the file",
         ficoFile({goodBeat(), goodBeat(), goodBeat(), goodBeat(), goodBeat()}, texts(100), 187 + 46),
         {true, 1, 0, 0}},
        {"negative text count reads as empty", ficoFile({goodBeat()}, texts(-3)), {true, 1, 1, 0}},
        {"compressed length beyond the block", ficoFile({waveWith(3, streams[2], INT32_MAX)}), {true, 1, 0, 0}},
        {"negative compressed length is an empty array (arrays 3 to 6 then differ)",
         ficoFile({waveWith(3, {}, -1)}),
         {true, 1, 0, 0}},
        {"elements of eight bytes", ficoFile({waveOf(kGoodWave, 0x4040)}), {true, 1, 0, 0}},
        {"zip bomb", ficoFile({waveWith(3, bomb, static_cast<int32_t>(bomb.size()))}), {true, 1, 0, 0}},
        {"stream that is not zlib",
         ficoFile({waveWith(5, notZlib, static_cast<int32_t>(notZlib.size()))}),
         {true, 1, 0, 0}},
        {"stream cut short",
         ficoFile({waveWith(3, cutStream, static_cast<int32_t>(cutStream.size()))}),
         {true, 1, 0, 0}},
        {"arrays 1 and 2 of different lengths", ficoFile({waveOf({4, 6, 16, 16, 16, 16, 0, 1})}), {true, 1, 0, 0}},
        {"odd coarse arrays", ficoFile({waveOf({3, 3, 16, 16, 16, 16, 0, 1})}), {true, 1, 0, 0}},
        {"arrays 3 to 6 of different lengths", ficoFile({waveOf({4, 4, 16, 16, 15, 16, 0, 1})}), {true, 1, 0, 0}},
        {"container size 0 reads no children; the child is then skipped at the top level",
         ficoFile({goodBeat()}, Bytes().emptyTexts(), 0),
         {true, 1, 0, 0}},
        {"container size far beyond its children",
         ficoFile({goodBeat()}, Bytes().emptyTexts(), INT32_MAX),
         {true, 1, 1, 0}},
        {"positions stored as floats are converted",
         ficoFile({beatBlock(Bytes().u16(0x2420).f32(1).u16(0x2020).i32(2).u16(0x2420).f32(10.9f).f32(20.5f))}),
         {true, 1, 1, 0}},
    };
    // Top-level trouble after a good container.
    const std::vector<uint8_t> good = ficoFile({goodBeat(), wave});
    // Works on a copy, so each tail follows the same good container. Its beat and its wave must
    // still be there, whatever the tail holds.
    auto after = [&](const Bytes& tail) {
        std::vector<uint8_t> bytes = good;
        bytes.insert(bytes.end(), tail.data.begin(), tail.data.end());
        return bytes;
    };
    cases.push_back(
        {"top-level block larger than the file", after(Bytes().i32(INT32_MAX).raw("XTRA").i32(1)), {true, 1, 1, 1}});
    // A size of 3 is less than the 8 bytes of type and version, so it cannot lead to a next block
    // and reading stops there.
    cases.push_back({"top-level size below 8", after(Bytes().i32(3).raw("XTRA").i32(1).i64(0)), {true, 1, 1, 1}});
    // The GUID is whole, but only 4 of the 8 bytes of the duration follow. A container without
    // complete facts is not kept, so the count stays at one.
    cases.push_back({"a second container cut in its facts",
                     after(Bytes().i32(187).raw("FICO").i32(1).raw(kGuid).i32(9)),
                     {true, 1, 1, 1}});

    for (const Case& c : cases) {
        IxoFileParser parser;
        const Outcome outcome = parseOutcome(c.bytes, parser);
        if (IxoFileContainer* container = firstContainer(parser)) {
            EXPECT_EQ(container->durationSamples(), kDuration) << c.what << ": a kept container holds its facts";
        }
        EXPECT_EQ(outcome.parsed, c.expected.parsed) << c.what;
        EXPECT_EQ(outcome.containers, c.expected.containers) << c.what;
        EXPECT_EQ(outcome.beats, c.expected.beats) << c.what;
        EXPECT_EQ(outcome.waves, c.expected.waves) << c.what;
    }
}

// A stored tempo is kept only inside 20-999 BPM; any other reads as unknown (0), and the beats are read all the same.
TEST(IxoFileCorruptTest, ATempoOutsideTheUsableRangeReadsAsUnknown)
{
    // Both limits belong to the range: 20 and 999 are kept, 19.9 is not. NaN compares false with
    // everything, so it has a row of its own beside the infinite and the negative value.
    const struct
    {
        float stored, read;
    } cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {std::numeric_limits<float>::infinity(), 0.0f},
        {0.0f, 0.0f},
        {-120.0f, 0.0f},
        {1e-9f, 0.0f},
        {19.9f, 0.0f},
        {1e9f, 0.0f},
        {std::numeric_limits<float>::max(), 0.0f},
        {20.0f, 20.0f},
        {128.5f, 128.5f},
        {999.0f, 999.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        IxoFileParser parser;
        ASSERT_TRUE(parseBytes(parser, ficoFile({beatBlock(Bytes().beatBody(c.stored, {100, 200, 300}))})));
        IxoFileContainer* read = firstContainer(parser);
        // ASSERT stops the test here, since the lines below use the pointer and then index the
        // beat list.
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->beatBlocks().size(), 1u);
        EXPECT_EQ(read->beatBlocks()[0]->bpm(), c.read);
        EXPECT_EQ(beatsOf(*read->beatBlocks()[0]), (std::vector<int64_t>{100, 200, 300}));
    }
}

TEST(IxoFileCorruptTest, TruncationKeepsOnlyWhatWasReadWhole)
{
    auto original = fullContainer(3, true);
    // The reference stays valid after the move below, because moving a unique_ptr transfers
    // ownership and leaves the container where it is.
    IxoFileContainer& written = *original;
    IxoFileParser writer;
    writer.blocks().push_back(std::move(original));
    const std::vector<uint8_t> full = writer.fileBytes();

    // The file header takes 8 bytes, the block header 12 and the facts 159, so the facts end at
    // offset 179.
    const size_t factsEnd = 8 + 12 + 159;
    // Five 4-byte counts and 25 UTF-16 units of 2 bytes add 70, which gives 249.
    const size_t textsEnd = factsEnd + 20 + 2 * 25;
    const size_t beatHeaderEnd = textsEnd + 12;
    // size() does not count a block's own 4-byte size field. Three beats give 22 + 3 * 8 = 46, so
    // the beat block ends at 249 + 4 + 46 = 299.
    const size_t beatEnd = textsEnd + 4 + static_cast<size_t>(written.beatBlocks()[0]->size());
    const size_t waveHeaderEnd = beatEnd + 12;
    // Ties the offsets above to the writer's real output. If the layout or the fixture changes,
    // the test stops here and not in misleading cut results.
    ASSERT_EQ(full.size(), beatEnd + 4 + static_cast<size_t>(written.waveBlocks()[0]->size()));

    struct Boundary
    {
        size_t cut;
        Outcome expected;
    };
    // Each cut is the number of bytes kept. A bare file header is a valid file without containers,
    // and a container counts from the moment its facts are whole, even if its texts are missing.
    const Boundary boundaries[] = {
        {0, {false, 0, 0, 0}},
        {4, {false, 0, 0, 0}},
        {8, {true, 0, 0, 0}},
        {8 + 12, {true, 0, 0, 0}},
        {factsEnd, {true, 1, 0, 0}},
        {textsEnd, {true, 1, 0, 0}},
        {beatHeaderEnd, {true, 1, 0, 0}},
        {beatEnd, {true, 1, 1, 0}},
        {waveHeaderEnd, {true, 1, 1, 0}},
        {full.size(), {true, 1, 1, 1}},
    };
    for (const Boundary& b : boundaries) {
        IxoFileParser parser;
        const Outcome o =
            parseOutcome(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<long>(b.cut)), parser);
        EXPECT_EQ(o.parsed, b.expected.parsed) << b.cut;
        EXPECT_EQ(o.containers, b.expected.containers) << b.cut;
        EXPECT_EQ(o.beats, b.expected.beats) << b.cut;
        EXPECT_EQ(o.waves, b.expected.waves) << b.cut;
    }

    // Every other cut as well: a kept container has its facts, its texts are whole or empty, children are whole.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        IxoFileParser parser;
        const std::vector<uint8_t> bytes(full.begin(), full.begin() + static_cast<long>(cut));
        const bool parsed = parseBytes(parser, bytes);
        ASSERT_EQ(parsed, cut >= 8) << cut;
        IxoFileContainer* read = firstContainer(parser);
        // Holds in both directions: no container before offset 179, and one at each cut from there
        // on.
        ASSERT_EQ(read != nullptr, cut >= factsEnd) << cut;
        if (read == nullptr)
            continue;
        // Hot cues are part of the facts, so this one has to be right as soon as the container
        // exists.
        EXPECT_EQ(read->hotcue(3), written.hotcue(3));
        for (int t = 0; t < IxoFileContainer::kTextCount; ++t) {
            const std::string text = utf8(read->text(t));
            EXPECT_TRUE(text.empty() || text == utf8(written.text(t))) << cut << " text " << t;
        }
        // ASSERT rather than EXPECT, because the next step indexes the list on the strength of
        // this result.
        ASSERT_EQ(read->beatBlocks().size(), cut >= beatEnd ? 1u : 0u) << cut;
        if (cut >= beatEnd) {
            EXPECT_EQ(beatsOf(*read->beatBlocks()[0]), beatsOf(*written.beatBlocks()[0]));
        }
        EXPECT_EQ(read->waveBlocks().size(), cut == full.size() ? 1u : 0u) << cut;
    }
}

TEST(IxoFileCorruptTest, OddBytesInTextFieldsReadAsSafeValues)
{
    // Built by hand instead of through facts(), since the bytes put into the GUID are not ones
    // that a correct file holds.
    Bytes body;
    std::string guid = kGuid;
    guid[0] = '\0';
    guid[35] = '\xFF';
    body.raw(guid).i64(kDuration).i64(0).i32(2).i32(44'100);
    // Eleven pairs of a flag and a position take 99 bytes. With 36 for the GUID and 24 for the
    // four numbers that makes the 159 bytes of the facts.
    for (int i = 0; i < 11; ++i)
        body.u8(0).i64(0);
    body.emptyTexts().raw(goodBeat().data);
    Bytes file;
    // Type and version add 8, and the size field of the one child is left out.
    file.fileHeader().block("FICO", body, 8 + static_cast<int64_t>(body.data.size()) - 4);
    // A tempo that is not a number reads as 0.
    const size_t tempo = file.data.size() - 3 * 8 - 2 - 4 - 2 - 4;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The offset counts back from the end of the file, where the beat block is last: 24 bytes of
    // positions, 2 and 4 for code and count, 2 for another code and 4 for the tempo itself, 36 in
    // all. Only these 4 bytes change, so the positions must still read back.
    std::memcpy(file.data.data() + tempo, &nan, 4);

    IxoFileParser parser;
    ASSERT_TRUE(parseBytes(parser, file.data));
    IxoFileContainer* read = firstContainer(parser);
    ASSERT_NE(read, nullptr);
    // The zero byte and the 0xFF byte each become a question mark, and the 34 characters between
    // them stay as they were.
    EXPECT_EQ(utf8(read->guid()), "?" + std::string(kGuid).substr(1, 34) + "?");
    ASSERT_EQ(read->beatBlocks().size(), 1u);
    EXPECT_EQ(read->beatBlocks()[0]->bpm(), 0.0f);
    EXPECT_EQ(beatsOf(*read->beatBlocks()[0]), (std::vector<int64_t>{100, 200, 300}));
}

// Every byte of a full file changed to 0xFF and flipped in its lowest bit: parsing never fails unsafely, and whatever
// was read writes back to a file that reads back to the same bytes.
TEST(IxoFileCorruptTest, ChangedBytesParseToAStableResult)
{
    const std::vector<uint8_t> full = fileWith(fullContainer(3, true, 32));
    for (size_t i = 0; i < full.size(); ++i) {
        // The first value sets all bits of the byte, which makes sizes and counts large or
        // negative; the second changes them by one. Where the byte is 0xFF already, the first pass
        // runs on the unchanged file.
        for (const uint8_t value : {uint8_t{0xFF}, static_cast<uint8_t>(full[i] ^ 1)}) {
            std::vector<uint8_t> bytes = full;
            bytes[i] = value;
            IxoFileParser first;
            // A change in the file header can make the parser refuse the file. Then there is no
            // result to write back.
            if (!parseBytes(first, bytes))
                continue;
            const std::vector<uint8_t> rewritten = first.fileBytes();
            IxoFileParser second;
            ASSERT_TRUE(parseBytes(second, rewritten)) << i;
            // The comparison is with the first rewrite, not with the changed input: damaged parts
            // may be dropped once, but a second pass must not alter anything further.
            ASSERT_EQ(second.fileBytes(), rewritten) << "byte " << i << " = " << int(value);
        }
    }
}

} // namespace
} // namespace engine::tools
