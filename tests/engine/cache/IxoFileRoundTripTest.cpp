/*
 * Checks that what the writer produces reads back equal, and that both sides agree with a file
 * assembled by hand. Most tests build containers, take their bytes from a parser's fileBytes or
 * from fileWith, parse those bytes with a second parser and compare. The size fields get special
 * care, because a container's size leaves out the size fields of its children and an error there
 * would misplace each block that follows. The last two tests cover writing a beat block while
 * another thread edits it, and the stored corpus files.
 */
#include "TrackDataFixtures.h"

#include "engine/cache/IxoFileBeat.h"
#include "engine/cache/IxoFileContainer.h"
#include "engine/cache/IxoFileParser.h"
#include "engine/cache/IxoFileWave.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

namespace engine::tools
{
namespace
{

using namespace kestro::test::trackdata;

// The example file: empty texts and one "BEAT" child of 3 beats, written by hand.
std::vector<uint8_t> goldenBytes()
{
    // Does not go through the writer, so an error made alike in writing and reading still shows up
    // against these bytes.
    Bytes beat;
    beat.beatBody(128.0f, {0, 20'671, 41'342});
    Bytes body;
    body.facts(441'000, 441'000, 2, 44'100).emptyTexts().block("BEAT", beat);
    Bytes file;
    // The declared size is 8 for type and version, 159 for the facts, 20 for five empty texts and
    // 46 for the beat block without its size field.
    file.fileHeader().block("FICO", body, 233);
    return file.data;
}

// The same content as goldenBytes, built through the setters. The two must be changed together, or
// the byte comparison fails.
std::unique_ptr<IxoFileContainer> goldenContainer()
{
    auto container = std::make_unique<IxoFileContainer>();
    container->setGuid(String(kGuid));
    container->setDurationSamples(441'000);
    container->setLengthSamples(441'000);
    container->setChannels(2);
    container->setSamplerate(44'100);
    auto beat = std::make_unique<IxoFileBeat>();
    beat->setBpm(128.0f);
    setBeats(*beat, {0, 20'671, 41'342});
    container->beatBlocks().push_back(std::move(beat));
    return container;
}

// Two containers with an unknown top-level block between them.
std::vector<uint8_t> twoContainersBytes()
{
    std::vector<uint8_t> bytes = fileWith(goldenContainer());
    Bytes unknown;
    // Its body is 12 bytes, so with type and version the declared size is 20 and the whole block
    // takes 24 bytes.
    unknown.block("XTRA", Bytes().i64(42).i32(7));
    bytes.insert(bytes.end(), unknown.data.begin(), unknown.data.end());
    std::vector<uint8_t> second = fileWith(fullContainer(2, false));
    // Skips the second file's 8-byte header, as a file has one header followed by its blocks.
    bytes.insert(bytes.end(), second.begin() + 8, second.end());
    return bytes;
}

// Compares the container's own fields, not its children. Positions of cue and hot cues are
// compared even when their flag is off, because the format stores both.
void expectSameFacts(IxoFileContainer& read, IxoFileContainer& written)
{
    EXPECT_EQ(utf8(read.guid()), utf8(written.guid()));
    EXPECT_EQ(read.durationSamples(), written.durationSamples());
    EXPECT_EQ(read.lengthSamples(), written.lengthSamples());
    EXPECT_EQ(read.channels(), written.channels());
    EXPECT_EQ(read.samplerate(), written.samplerate());
    EXPECT_EQ(read.isCuePointSet(), written.isCuePointSet());
    EXPECT_EQ(read.cuePoint(), written.cuePoint());
    for (int i = 0; i < IxoFileContainer::kHotcueCount; ++i) {
        EXPECT_EQ(read.isHotcueSet(i), written.isHotcueSet(i)) << i;
        EXPECT_EQ(read.hotcue(i), written.hotcue(i)) << i;
    }
    for (int i = 0; i < IxoFileContainer::kTextCount; ++i)
        EXPECT_EQ(utf8(read.text(i)), utf8(written.text(i))) << i;
}

TEST(IxoFileRoundTripTest, TheExampleFileIsWrittenByteForByte)
{
    auto container = goldenContainer();
    // The sizes are checked before the container is moved into fileWith.
    EXPECT_EQ(container->beatBlocks().front()->size(), 46);
    EXPECT_EQ(container->size(), 233);

    const std::vector<uint8_t> written = fileWith(std::move(container));
    // 8 for the file header, 4 for the container's size field, 233 declared and 4 for the child's
    // size field that the 233 leaves out.
    ASSERT_EQ(written.size(), 249u);
    EXPECT_EQ(written, goldenBytes());

    IxoFileParser parser;
    // Parses the handmade bytes rather than the written ones, so the reader is tested against the
    // format and not against the writer.
    ASSERT_TRUE(parseBytes(parser, goldenBytes()));
    IxoFileContainer* read = firstContainer(parser);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->declaredSize(), 233);
    ASSERT_EQ(read->beatBlocks().size(), 1u);
    EXPECT_EQ(read->beatBlocks()[0]->declaredSize(), 46);
    EXPECT_EQ(beatsOf(*read->beatBlocks()[0]), (std::vector<int64_t>{0, 20'671, 41'342}));
    EXPECT_TRUE(read->waveBlocks().empty());
}

TEST(IxoFileRoundTripTest, EveryFieldOfEveryBlockTypeReadsBackEqual)
{
    auto original = fullContainer(1'000, true, 300);
    // Stays valid when the unique_ptr moves into the writer's list, so the original can be
    // compared with what was read.
    IxoFileContainer& written = *original;
    IxoFileParser writer;
    writer.blocks().push_back(std::move(original));
    const std::vector<uint8_t> bytes = writer.fileBytes();

    IxoFileParser parser;
    ASSERT_TRUE(parseBytes(parser, bytes));
    ASSERT_EQ(parser.blocks().size(), 1u);
    IxoFileContainer* read = firstContainer(parser);
    ASSERT_NE(read, nullptr);
    expectSameFacts(*read, written);
    // Flag and position are stored separately, so clearing a hot cue must not lose its position on
    // the way through the file.
    EXPECT_FALSE(read->isHotcueSet(9));
    EXPECT_EQ(read->hotcue(9), 7) << "a cleared hot cue keeps its position";

    ASSERT_EQ(read->beatBlocks().size(), 1u);
    IxoFileBeat& beat = *read->beatBlocks()[0];
    EXPECT_EQ(beat.bpm(), 128.0f);
    EXPECT_EQ(beatsOf(beat), beatsOf(*written.beatBlocks()[0]));

    ASSERT_EQ(read->waveBlocks().size(), 1u);
    IxoFileWave& wave = *read->waveBlocks()[0];
    for (int number = 1; number <= 8; ++number)
        EXPECT_EQ(wave.array(number), written.waveBlocks()[0]->array(number)) << "array " << number;

    // The size fields as the format counts them: children's own size fields are left out.
    const int32_t children = beat.declaredSize() + wave.declaredSize();
    // The fixed part of 22 bytes is 8 for type and version and 14 for tempo, count and their
    // codes; each position adds 8.
    EXPECT_EQ(beat.declaredSize(), 22 + 8 * 1'000);
    EXPECT_EQ(read->declaredSize(), 187 + 2 * 25 + children) << "25 UTF-16 units: the surrogate pair counts two";
    EXPECT_EQ(bytes.size(), 8u + 4 + static_cast<size_t>(read->declaredSize()) + 4 * 2);
    // size() is worked out again from the content just read, so it must agree with the number that
    // was stored.
    EXPECT_EQ(read->size(), read->declaredSize());
}

TEST(IxoFileRoundTripTest, EmptyWaveArraysAreEightEmptyStreamsAndReadBackEmpty)
{
    // With no beats the container still has a beat block, one whose count is 0, and it has to
    // survive the trip as well.
    auto container = fullContainer(0, false);
    auto empty = std::make_unique<IxoFileWave>();
    empty->setReservedA(0);
    container->waveBlocks().push_back(std::move(empty));
    const std::vector<uint8_t> bytes = fileWith(std::move(container));

    IxoFileParser parser;
    ASSERT_TRUE(parseBytes(parser, bytes));
    IxoFileContainer* read = firstContainer(parser);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->beatBlocks().size(), 1u);
    EXPECT_TRUE(beatsOf(*read->beatBlocks()[0]).empty());
    ASSERT_EQ(read->waveBlocks().size(), 1u);
    // Of the declared size, 60 bytes are fixed: 8 for type and version, 18 before the streams of
    // arrays 1 and 2, and 34 before those of arrays 3 to 8. An empty array still takes a stream
    // and is not simply left out.
    IxoFileWave& wave = *read->waveBlocks()[0];
    // zlib's stream of zero bytes is 8 bytes long.
    EXPECT_EQ(wave.declaredSize(), 60 + 8 * 8);
    for (int number = 1; number <= 8; ++number)
        EXPECT_TRUE(wave.array(number).empty()) << number;
    EXPECT_EQ(wave.reservedA(), 0);
}

TEST(IxoFileRoundTripTest, SeveralContainersAndChildrenKeepTheirOrder)
{
    IxoFileParser writer;
    for (int c = 0; c < 3; ++c) {
        auto container = fullContainer(c + 1, true, 16 * (c + 1));
        // The duration serves as a mark: container c reads back c only if the order was kept.
        container->setDurationSamples(c);
        auto beat = std::make_unique<IxoFileBeat>();
        // A second beat block with a tempo of its own shows whether children keep their order
        // inside the container.
        beat->setBpm(90.5f + static_cast<float>(c));
        container->beatBlocks().push_back(std::move(beat));
        writer.blocks().push_back(std::move(container));
    }
    // The first container has no children at all: the next container's header must not be taken as its child.
    auto& first = dynamic_cast<IxoFileContainer&>(*writer.blocks()[0]);
    // Cleared after the move, through the container that the writer now owns, so that the writer
    // really stores it without children.
    first.beatBlocks().clear();
    first.waveBlocks().clear();

    IxoFileParser parser;
    ASSERT_TRUE(parseBytes(parser, writer.fileBytes()));
    ASSERT_EQ(parser.blocks().size(), 3u);
    for (int c = 0; c < 3; ++c) {
        auto& read = dynamic_cast<IxoFileContainer&>(*parser.blocks()[static_cast<size_t>(c)]);
        auto& written = dynamic_cast<IxoFileContainer&>(*writer.blocks()[static_cast<size_t>(c)]);
        EXPECT_EQ(read.durationSamples(), c);
        // Sizes are asserted first because the loop indexes both lists with the same number.
        ASSERT_EQ(read.beatBlocks().size(), written.beatBlocks().size()) << c;
        for (size_t b = 0; b < read.beatBlocks().size(); ++b) {
            EXPECT_EQ(read.beatBlocks()[b]->bpm(), written.beatBlocks()[b]->bpm());
            EXPECT_EQ(beatsOf(*read.beatBlocks()[b]), beatsOf(*written.beatBlocks()[b]));
        }
        ASSERT_EQ(read.waveBlocks().size(), written.waveBlocks().size()) << c;
    }
}

TEST(IxoFileRoundTripTest, BlocksThatCannotBeWrittenAreLeftOutAndTheRestStaysReadable)
{
    IxoFileParser writer;
    auto noGuid = fullContainer();
    // One character less than the shortest GUID that the next test shows to be accepted.
    noGuid->setGuid(String("0f8b2c1e-3d4a-4b5c-8d6e-7f8091a2b3")); // 34 characters
    writer.blocks().push_back(std::move(noGuid));
    auto mismatched = fullContainer(5, true);
    // Two entries are added, so an even length stays even and the fault is the difference from the
    // array it belongs with.
    mismatched->waveBlocks()[0]->coarseColours().push_back(1);
    mismatched->waveBlocks()[0]->coarseColours().push_back(2);
    auto good = std::make_unique<IxoFileWave>();
    // The other arrays stay empty, which is consistent, so this wave can be written and shows that
    // writing goes on after the one left out.
    good->state().push_back(1);
    mismatched->waveBlocks().push_back(std::move(good));
    writer.blocks().push_back(std::move(mismatched));
    // The writer still holds both containers, so the one with the mismatched wave is at index 1
    // here but comes first in the parsed file.
    auto& kept = dynamic_cast<IxoFileContainer&>(*writer.blocks()[1]);
    // Taken before writing, so size() itself has to leave out the child that cannot be written. If
    // it counted that child, the stored size would reach past the container's end.
    const int32_t keptSize = kept.size();

    const std::vector<uint8_t> bytes = writer.fileBytes();
    IxoFileParser parser;
    ASSERT_TRUE(parseBytes(parser, bytes));
    ASSERT_EQ(parser.blocks().size(), 1u) << "the container without a valid GUID is left out";
    IxoFileContainer* read = firstContainer(parser);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->beatBlocks().size(), 1u);
    ASSERT_EQ(read->waveBlocks().size(), 1u) << "the inconsistent WAVE child is left out, the other is kept";
    EXPECT_EQ(read->waveBlocks()[0]->state(), std::vector<uint8_t>{1});
    // The size field counts only what was written, so the file holds nothing after the container.
    EXPECT_EQ(read->declaredSize(), keptSize);
    // Two children were written, one beat and one wave, so two size fields come on top of the
    // container's size.
    EXPECT_EQ(bytes.size(), 8u + 4 + static_cast<size_t>(keptSize) + 4 * 2);
}

TEST(IxoFileRoundTripTest, AGuidOfThirtyFiveCharactersIsPaddedToThirtySixBytes)
{
    auto container = fullContainer(0, false);
    container->setGuid(String("0f8b2c1e-3d4a-4b5c-8d6e-7f8091a2b3c"));
    const std::vector<uint8_t> bytes = fileWith(std::move(container));
    ASSERT_GE(bytes.size(), 8u + 12 + 36);
    // The GUID starts after 8 bytes of file header and 12 of block header. Its 35 characters fill
    // offsets 20 to 54, and offset 55 is the padding.
    EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 55), "0f8b2c1e-3d4a-4b5c-8d6e-7f8091a2b3c");
    EXPECT_EQ(bytes[55], 0);
    IxoFileParser parser;
    ASSERT_TRUE(parseBytes(parser, bytes));
    ASSERT_NE(firstContainer(parser), nullptr);
    // Without the padding byte the duration would start one byte early and read as another number.
    EXPECT_EQ(firstContainer(parser)->durationSamples(), 13'230'000) << "the facts follow at their offset";
}

TEST(IxoFileRoundTripTest, TheFileHeaderDecidesWhetherTheFileIsRead)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        bool parsed;
    };
    const std::vector<uint8_t> golden = goldenBytes();
    // Replaces the 8 header bytes and keeps the rest of the example, so a refused file can only be
    // due to its magic or version.
    auto withHeader = [&](const std::string& magic, int32_t version) {
        Bytes b;
        b.fileHeader(magic, version).raw(std::vector<uint8_t>(golden.begin() + 8, golden.end()));
        return b.data;
    };
    // The magic must match in case as well, and the versions on both sides of 2 are refused. A
    // header with nothing behind it is a valid, empty file.
    const Case cases[] = {
        {"empty", {}, false},
        {"seven bytes", std::vector<uint8_t>(golden.begin(), golden.begin() + 7), false},
        {"other magic", withHeader("IXDC", 2), false},
        {"lower-case magic", withHeader("ixdb", 2), false},
        {"version 3", withHeader("IXDB", 3), false},
        {"version 1", withHeader("IXDB", 1), false},
        {"exactly the header", std::vector<uint8_t>(golden.begin(), golden.begin() + 8), true},
        {"the example", golden, true},
    };
    for (const Case& c : cases) {
        IxoFileParser parser;
        EXPECT_EQ(parseBytes(parser, c.bytes), c.parsed) << c.what;
        // Only the complete example holds a container. The bare header parses but leaves the list
        // empty, as the refused files do.
        EXPECT_EQ(parser.blocks().size(), c.bytes == golden ? 1u : 0u) << c.what;
        // Reading a file does not count as a change, whether it was accepted or not.
        EXPECT_FALSE(parser.isModified());
    }
}

TEST(IxoFileRoundTripTest, AnUnknownTopLevelBlockIsSkippedByItsSize)
{
    IxoFileParser parser;
    ASSERT_TRUE(parseBytes(parser, twoContainersBytes()));
    ASSERT_EQ(parser.blocks().size(), 2u);
    // The second container is found only if the 24 bytes of the unknown block are stepped over
    // exactly. Its text shows that the reader was back in step.
    auto& second = dynamic_cast<IxoFileContainer&>(*parser.blocks()[1]);
    EXPECT_EQ(second.beatBlocks().size(), 1u);
    EXPECT_EQ(utf8(second.text(3)), "2011");
}

// The beat list is read by drawing and playback while it is edited; a written block holds one published list.
TEST(IxoFileRoundTripTest, AWrittenBeatBlockHoldsOnePublishedListWhileItIsEdited)
{
    // beat and stop are declared before the thread, which uses both by reference.
    IxoFileBeat beat;
    std::atomic<bool> stop{false};
    std::thread editor([&] {
        // Each list holds n copies of n, from 1 to 200 and then from 1 again; n = 3 gives {3, 3,
        // 3}. A mixture of two lists, or a count from one with positions from another, then
        // contradicts itself.
        for (int64_t n = 1; !stop.load(); n = n % 200 + 1) {
            std::vector<int64_t>& list = beat.beats().beginEdit();
            list.assign(static_cast<size_t>(n), n);
            beat.beats().commit();
        }
    });
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> bytes;
        // Runs while the editor publishes new lists, so declared size, count and positions must
        // all come from one list taken at the start.
        ASSERT_TRUE(beat.appendTo(bytes));
        kestro::test::MemoryFile file(bytes);
        IxoFileBlock header;
        // The header is read on its own first; the beat block is then built from it and reads the
        // rest of the same file.
        ASSERT_TRUE(header.read(file));
        IxoFileBeat read(header);
        ASSERT_TRUE(read.read(file));
        const std::vector<int64_t> positions = beatsOf(read);
        for (int64_t p : positions)
            ASSERT_EQ(p, static_cast<int64_t>(positions.size())) << "count and positions from one list";
    }
    // The editor works on locals of this test, so it has to be stopped and joined before they go
    // out of scope.
    stop.store(true);
    editor.join();
}

// The seed files of the parser's fuzz target are the writer's own output; a mismatch writes "<name>.actual".
TEST(IxoFileRoundTripTest, TheSeedCorpusIsWhatTheWriterMakes)
{
    struct Seed
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Changes to the fixtures or to the writer's layout change these bytes, and the stored files
    // then have to be replaced along with them.
    const Seed seeds[] = {
        {"example-249.kestrodb", fileWith(goldenContainer())},
        {"full.kestrodb", fileWith(fullContainer(8, true, 48))},
        {"two-containers.kestrodb", twoContainersBytes()},
    };
    for (const Seed& seed : seeds) {
        const std::string path = std::string(KESTRO_FUZZ_CORPUS_DIR) + "/ixofile/" + seed.name;
        std::ifstream in(path, std::ios::binary);
        // Stream buffer iterators take each byte as it is, without skipping white space. A file
        // that cannot be opened gives an empty vector and so is reported as a difference.
        const std::vector<uint8_t> stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_LT(seed.bytes.size(), 4096u);
        if (stored != seed.bytes) {
            std::ofstream actual(path + ".actual", std::ios::binary);
            actual.write(reinterpret_cast<const char*>(seed.bytes.data()),
                         static_cast<std::streamsize>(seed.bytes.size()));
            // Not fatal, so the remaining seeds are still compared and get their own output in the
            // same run.
            ADD_FAILURE() << path << " differs from the writer's output; see " << path << ".actual";
        }
    }
}

} // namespace
} // namespace engine::tools
