/*
 * Checks how a generator's tables survive in an IxoFileWave block: what finish, destruction and
 * reset leave there, and what a new generator on the same block loads. Arrays 3 to 6 hold the
 * section entries and array 8 the state, {1} for incomplete and {2} for complete. The fixture
 * connects a signal library, a block source registry and a manual scheduler, so a test can also
 * prove that no decoder was opened. The usual order is to construct on a block, init, feed and
 * finish, then build a second generator on that block and compare.
 */
#include "WaveformTestSupport.h"

#include "engine/cache/BlockSourceRegistry.h"
#include "engine/cache/IxoFileWave.h"
#include "engine/cache/WaveformGeneratorA.h"
#include "engine/cache/WaveformMath.h"

#include <gtest/gtest.h>

#include <cmath>

#include <memory>
#include <vector>

namespace engine::cache::test
{
namespace
{

std::vector<uint8_t> state(const tools::IxoFileWave& block)
{
    // Array 8 is the same data that block.state() gives write access to; the tests set it there
    // and read it back here.
    return block.array(8);
}

// The section entries of a generator, absent as -1.
std::vector<int64_t> entries(WaveformGeneratorA& generator, int64_t count)
{
    std::vector<int64_t> out;
    for (int64_t i = 0; i < count; ++i) {
        const auto entry = generator.sectionEntry(i);
        out.push_back(entry ? static_cast<int64_t>(*entry) : -1);
    }
    return out;
}

class WaveformStorageTest : public ::testing::Test
{
  protected:
    static constexpr int64_t kFrames = 10000;

    void SetUp() override
    {
        signal = makeSignal(kFrames, 2, [](int64_t i, int32_t) {
            // The fading envelope makes neighbouring sections differ and still leaves about a
            // sixth of the level at frame 10,000, so the last section is not silent.
            return static_cast<float>(0.8 * std::sin(static_cast<double>(i) * 0.05) * (1.0 - i / 12000.0));
        });
        track = library.add("song.wav", signal);
    }

    std::unique_ptr<WaveformGeneratorA> make(tools::IxoFileWave& block)
    {
        // The generator keeps working on the caller's block, scheduler and registry, so the tests
        // declare the block first and let it outlive the generator.
        return std::make_unique<WaveformGeneratorA>(&block, String("song.wav"), &scheduler, &registry);
    }
    // A generator on `block`, fed the whole track in 4,096-frame chunks and finished.
    void analyseInto(tools::IxoFileWave& block)
    {
        auto generator = make(block);
        generator->init(kFrames, 2, engine::PCM_FLOAT, 44100);
        feed(*generator, signal, 2, 4096);
        // The generator is destroyed on return, so only what finish stored in the block is left
        // for the test to use.
        generator->finish();
    }

    std::vector<float> signal;
    // Must stay above registry: members are initialised in order of declaration, and
    // library.factory() returns a function that keeps a pointer to this library.
    SignalLibrary library;
    BlockSourceRegistry registry{library.factory()};
    ManualScheduler scheduler;
    std::shared_ptr<SignalTrack> track;
};

TEST_F(WaveformStorageTest, FinishStoresTheTablesAndANewGeneratorReadsThemBackWithoutOpeningADecoder)
{
    tools::IxoFileWave block;
    auto first = make(block);
    EXPECT_EQ(state(block), std::vector<uint8_t>{1}) << "a new block starts incomplete";
    first->init(kFrames, 2, engine::PCM_FLOAT, 44100);
    feed(*first, signal, 2, 4096);
    // Section 15 has its full window, ending at frame 9728, but section 16 would need frames up to
    // 10,240 and waits for finish.
    const std::vector<int64_t> before = entries(*first, 20);
    EXPECT_EQ(before[16], -1) << "the last sections wait for the end of the track";
    first->finish();
    EXPECT_FALSE(first->needsData());
    EXPECT_TRUE(first->isFinished());
    EXPECT_EQ(state(block), std::vector<uint8_t>{2});
    const std::vector<int64_t> stored = entries(*first, 20);
    for (int i = 0; i < 20; ++i)
        EXPECT_GE(stored[static_cast<size_t>(i)], 0) << "every section of the track has an entry: " << i;
    // Section 19 starts at frame 19 * 512 = 9728, so its peaks cover only the remaining 272
    // frames.
    EXPECT_EQ(waveform::peakOf(static_cast<uint32_t>(stored[19])),
              waveform::peakPair(signal.data() + 9728 * 2, kFrames - 9728, 2))
        << "the last section's peaks come from its own frames";
    // 10,000 / 512 is 19.5, so the track has 20 sections, the last one partial, and each array
    // holds one byte per section.
    ASSERT_EQ(block.array(3).size(), 20u);
    EXPECT_TRUE(block.hasConsistentArrays());
    // An entry is stored split by bytes, highest in array 3 and lowest in array 6: 0x11223344
    // becomes 0x11, 0x22, 0x33 and 0x44.
    for (size_t i = 0; i < 20; ++i) {
        const auto entry = static_cast<uint32_t>(stored[i]);
        EXPECT_EQ(block.array(3)[i], entry >> 24);
        EXPECT_EQ(block.array(4)[i], static_cast<uint8_t>(entry >> 16));
        EXPECT_EQ(block.array(5)[i], static_cast<uint8_t>(entry >> 8));
        EXPECT_EQ(block.array(6)[i], static_cast<uint8_t>(entry));
    }
    first.reset();
    EXPECT_EQ(state(block), std::vector<uint8_t>{2}) << "destruction after finish keeps the state";

    auto second = make(block);
    EXPECT_FALSE(second->needsData());
    EXPECT_EQ(entries(*second, 20), stored);
    // 20 * 512 = 10240 lies past the track's 10,000 frames, so nothing is left to request.
    EXPECT_EQ(second->nextNeededPosition(), 20 * 512);
    // The cache item still tells a complete generator finish; nothing changes.
    second->finish();
    EXPECT_EQ(state(block), std::vector<uint8_t>{2});
    // Coarse drawing serves the loaded tables; the last entry merges alone because the tables are complete.
    const uint32_t* values = nullptr;
    // Each value covers 8,192 frames, or 16 sections. The second one finds only sections 16 to 19
    // and must still be drawn from them.
    ASSERT_EQ(second->waveformForRange(0, 2, 8192, &values), 2);
    EXPECT_NE(values[1], waveform::kSilentEntry);
    EXPECT_FALSE(second->hasReader());
    // The library's factory raises opens each time it builds a decoder for this path, so 0 shows
    // that none was made.
    EXPECT_EQ(track->opens.load(), 0) << "a complete track-data file opens no decoder";
    EXPECT_EQ(scheduler.created.load(), 0);
}

TEST_F(WaveformStorageTest, TheStateArrayDecidesWhatIsLoaded)
{
    tools::IxoFileWave complete;
    analyseInto(complete);
    const std::vector<uint8_t> sections = complete.array(3);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> state;
        bool needsData;
        bool loaded;
        bool arraysKept;
        std::vector<uint8_t> stateAfter;
    };
    // Only {2} means that no data is needed, and only {1} and {2} load the tables. An unknown
    // single byte is left untouched, an overlong state clears the arrays and becomes {1}, and an
    // empty state becomes {1} with the arrays kept but not loaded.
    const Case cases[] = {
        {"incomplete", {1}, true, true, true, {1}},
        {"complete", {2}, false, true, true, {2}},
        {"unknown single byte", {7}, true, false, true, {7}},
        {"longer than one byte", {2, 2}, true, false, false, {1}},
        {"empty", {}, true, false, true, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works on a fresh copy, and the state is set before make because the
        // constructor is what reads it.
        tools::IxoFileWave block = complete;
        block.state() = c.state;
        auto generator = make(block);
        EXPECT_EQ(generator->needsData(), c.needsData);
        EXPECT_EQ(generator->sectionEntry(0).has_value(), c.loaded);
        EXPECT_EQ(block.array(3).empty(), !c.arraysKept);
        EXPECT_EQ(state(block), c.stateAfter);
        // Finish without any chunk leaves the block as it is.
        generator->finish();
        // After finish, needsData is false even where the state is still {1}, so it does not tell
        // whether the block is complete.
        EXPECT_FALSE(generator->needsData());
        EXPECT_EQ(state(block), c.stateAfter);
        EXPECT_EQ(block.array(3).empty(), !c.arraysKept);
    }
}

TEST_F(WaveformStorageTest, ALoadedCompleteBlockIgnoresChunks)
{
    tools::IxoFileWave block;
    analyseInto(block);
    auto generator = make(block);
    WindowRecorder windows;
    generator->addNotification(&windows);
    generator->init(kFrames, 2, engine::PCM_FLOAT, 44100);
    feed(*generator, signal, 2, 4096);
    EXPECT_EQ(windows.calls(), 0);
    // The recorder was declared after the generator and is destroyed first, so it has to be
    // unregistered before the scope ends.
    generator->removeNotification(&windows);
}

TEST_F(WaveformStorageTest, AnAnalysisInterruptedByDestructionResumesAfterItsTableAndEndsLikeAWholeRun)
{
    const int64_t frames = 300000;
    const auto longSignal = makeSignal(frames, 2, [](int64_t i, int32_t c) {
        const double t = static_cast<double>(i);
        return static_cast<float>(0.5 * std::sin(t * (0.01 + c * 0.001)) * std::sin(t * 0.00013));
    });
    // A multiple of 512 (128 sections), so the blocks start on the section grid.
    constexpr int64_t kBlock = 65536;

    tools::IxoFileWave reference;
    {
        // The library knows only song.wav and would return no decoder for this path; the samples
        // come from feed alone. The inner scope ends the generator before its block is compared.
        WaveformGeneratorA whole(&reference, String("long.wav"), &scheduler, &registry);
        whole.init(frames, 2, engine::PCM_FLOAT, 44100);
        feed(whole, longSignal, 2, kBlock);
        whole.finish();
    }

    tools::IxoFileWave block;
    {
        WaveformGeneratorA first(&block, String("long.wav"), &scheduler, &registry);
        first.init(frames, 2, engine::PCM_FLOAT, 44100);
        feed(first, longSignal, 2, kBlock, 0, 2 * kBlock);
    }
    EXPECT_EQ(state(block), std::vector<uint8_t>{1}) << "destroyed before finish: partial tables, incomplete";
    // Two blocks hold 131072 / 512 = 256 sections, but the windows of the last three run past the
    // fed data, so 253 are stored.
    EXPECT_EQ(block.array(3).size(), static_cast<size_t>(2 * kBlock / 512 - 3));

    WaveformGeneratorA second(&block, String("long.wav"), &scheduler, &registry);
    EXPECT_TRUE(second.needsData());
    const int64_t resume = second.nextNeededPosition();
    EXPECT_EQ(resume, 2 * kBlock - 3 * 512) << "resumes after the stored sections, not from 0";
    // The cache item resumes from the start of the analysis block holding that position.
    second.init(frames, 2, engine::PCM_FLOAT, 44100);
    // 129536 rounds down to 65536, so the second block is fed again. Windows 125 to 127, which
    // span that start, cannot be produced from it, but they are already among the 253 stored
    // sections.
    feed(second, longSignal, 2, kBlock, resume / kBlock * kBlock);
    second.finish();
    EXPECT_EQ(block.array(3), reference.array(3));
    EXPECT_EQ(block.array(4), reference.array(4));
    EXPECT_EQ(block.array(5), reference.array(5));
    EXPECT_EQ(block.array(6), reference.array(6));
    EXPECT_EQ(state(block), std::vector<uint8_t>{2});
}

TEST_F(WaveformStorageTest, ResetForgetsTheTablesAndAnalysesAgain)
{
    tools::IxoFileWave block;
    auto generator = make(block);
    generator->init(kFrames, 2, engine::PCM_FLOAT, 44100);
    feed(*generator, signal, 2, 4096);
    generator->finish();
    const std::vector<int64_t> analysed = entries(*generator, 20);

    generator->reset();
    EXPECT_TRUE(generator->needsData());
    EXPECT_FALSE(generator->isFinished());
    EXPECT_EQ(generator->sectionCount(), 0);
    EXPECT_EQ(generator->nextNeededPosition(), 0);
    const uint32_t* values = nullptr;
    // The call still delivers four values although no section is known; a caller gets silence, not
    // a shorter range.
    ASSERT_EQ(generator->waveformForRange(0, 4, 512, &values), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(values[i], waveform::kSilentEntry) << "forgotten sections draw as silence";
    EXPECT_EQ(block.array(3).size(), 20u) << "the block keeps its arrays until the next finish";

    // No second init is needed: the stream format given before reset still applies.
    feed(*generator, signal, 2, 4096);
    generator->finish();
    EXPECT_EQ(entries(*generator, 20), analysed);
    EXPECT_EQ(state(block), std::vector<uint8_t>{2});
}

} // namespace
} // namespace engine::cache::test
