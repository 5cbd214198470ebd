// What the twelve insert effects share: their parameter records, their registration by name and as graph nodes, and
// the audio-thread rules on both faces.

#include "FxTestEffects.h"
#include "InsertTestSupport.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "engine/fx/GraphicEQ.h"
#include "engine/fx/InsertEffectAbs.h"
#include "os/thread/AudioThreadScope.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace engine::fx::test
{
namespace
{

// One expected parameter record. The defaults describe a plain automatable knob holding a double,
// so that rows of the table spell out only what differs.
struct Param
{
    int32_t id;
    const char* name;
    double initial;
    int32_t widget = 1;   // parameterTypeM
    int32_t group = 0;    // groupKindM
    int32_t fixed = 0;    // notAutomatableM
    int32_t mode = 0;     // automationModeM
    bool integer = false; // hasIntM instead of hasDoubleM
};

// The node names are held apart from the effect name because they can differ: "BitCrusher"
// registers its plain face as "Bitcrusher".
struct EffectRow
{
    const char* name;
    const char* plainNode;
    const char* seekableNode;
    std::vector<Param> params;
};

// The rows are built on the first call and shared afterwards. The order of params matters, since
// it is compared index by index with what getParameters() returns.
const std::vector<EffectRow>& effectTable()
{
    // Read by position, {3, "LPF", 1.0, 5, 0, 1} means id 3, initial value 1.0, widget 5, group 0
    // and not automatable. Values such as 0.2f are widened from float because the comparison is
    // exact: the float is about 0.200000003, and a plain 0.2 would not match. Ids need not be
    // consecutive; "Reverb" has 0 and 2.
    static const std::vector<EffectRow> rows = {
        {"ComboFilter", "ComboFilter", "ComboFilter", {{0, "Knob", 0.5, 0}}},
        {"SweepingFilter",
         "SweepingFilter",
         "SweepingFilter",
         {{0, "Cutoff", 1.0, 1, 0, 0, 1},
          {1, "Res", 0.0, 1, 0, 0, 1},
          {2, "Mode", 0.0, 0, 3, 0, 0, true},
          {3, "LPF", 1.0, 5, 0, 1},
          {4, "HPF", 0.0, 5, 0, 1},
          {5, "Mode", 0.0, 0, 4, 0, 0, true}}},
        {"ParamEQ", "ParamEQ", "ParamEQ", {{0, "Gain", 0.5, 0}, {1, "Frequency", 0.5}, {2, "Q", 0.5}}},
        {"Flanger", "Flanger", "Flanger", {{0, "Freq", static_cast<double>(0.2f)}, {1, "Depth", 0.0}}},
        {"Phaser", "Phaser", "Phaser", {{0, "Depth", 0.5}, {1, "Frequency", 0.0}}},
        {"FrequencyMasher", "FrequencyMasher", "FrequencyMasher", {{0, "Mash amt", 0.0}}},
        {"Delay", "Delay", "Delay", {{0, "Amount", 0.5}, {1, "FB", 0.0}, {2, "Length", 0.5}}},
        {"Reverb", "Reverb", "Reverb", {{0, "Decay", 1.0}, {2, "Mix", 0.5}}},
        {"Stutter", "Stutter", "Stutter", {{0, "Length", 1.0}}},
        {"Gater", "Gater", "Gater", {{0, "Length", 0.0, 1, 0, 0, 0, true}}},
        {"Compressor",
         "Compressor",
         "Compressor",
         {{0, "Thrs", 0.5},
          {1, "Rat", static_cast<double>(0.35f)},
          {2, "Att", static_cast<double>(0.1f)},
          {3, "Rel", static_cast<double>(0.3f)},
          {4, "Mkup", 0.0}}},
        {"BitCrusher", "Bitcrusher", "BitCrusher", {{0, "DSampl", 0.0}, {1, "Depth", 0.0}, {2, "Drive", 0.0}}},
    };
    return rows;
}

TEST(InsertEffects, ParameterRecordsAsBuilt)
{
    for (const EffectRow& row : effectTable()) {
        std::unique_ptr<AudioEffectAbs> effect = makeInsertEffect(row.name);
        ASSERT_NE(effect, nullptr) << row.name;
        EXPECT_STREQ(effect->name().c_str(), row.name);
        std::vector<EffectParameter> records;
        effect->getParameters(records);
        // Has to stop the test on a mismatch, because the loop uses one index for both vectors.
        ASSERT_EQ(records.size(), row.params.size()) << row.name;
        for (size_t i = 0; i < records.size(); ++i) {
            const EffectParameter& r = records[i];
            const Param& p = row.params[i];
            const std::string where = std::string(row.name) + " record " + std::to_string(i);
            EXPECT_EQ(r.idM, p.id) << where;
            EXPECT_STREQ(r.nameM.c_str(), p.name) << where;
            EXPECT_EQ(r.storedValue(), p.initial) << where;
            EXPECT_EQ(r.hasIntM.load(), p.integer) << where;
            // Together with the line above, this requires exactly one of the two number flags to
            // be set.
            EXPECT_EQ(r.hasDoubleM.load(), !p.integer) << where;
            EXPECT_FALSE(r.hasTextM.load()) << where;
            EXPECT_EQ(r.valueTypeM, 5) << where;
            EXPECT_EQ(r.parameterTypeM, p.widget) << where;
            EXPECT_EQ(r.groupKindM, p.group) << where;
            EXPECT_EQ(r.notAutomatableM, p.fixed) << where;
            EXPECT_EQ(r.automationModeM.load(), p.mode) << where;
        }
        // Ids are unique within the effect (the records are found by id).
        for (size_t i = 0; i < records.size(); ++i)
            for (size_t j = i + 1; j < records.size(); ++j)
                EXPECT_NE(records[i].idM, records[j].idM) << row.name << " " << i << " " << j;
    }
}

// Values are printed with nine decimals. The unit depends on the parameter and not on the effect:
// "Amount" gets " db" while "Length" of the same "Delay" has none.
TEST(InsertEffects, ValueTexts)
{
    std::unique_ptr<AudioEffectAbs> delay = makeInsertEffect("Delay");
    std::unique_ptr<AudioEffectAbs> filter = makeInsertEffect("SweepingFilter");
    std::unique_ptr<AudioEffectAbs> reverb = makeInsertEffect("Reverb");
    EXPECT_STREQ(delay->valueText(delay->getParameter(String("Amount"))).c_str(), "0.500000000 db");
    EXPECT_STREQ(delay->valueText(delay->getParameter(String("Length"))).c_str(), "0.500000000");
    EXPECT_STREQ(filter->valueText(filter->getParameter(String("Cutoff"))).c_str(), "1.000000000 Hz");
    EXPECT_STREQ(filter->valueText(filter->getParameter(String("Res"))).c_str(), "0.000000000");
    EXPECT_STREQ(reverb->valueText(reverb->getParameter(String("Mix"))).c_str(), "0.500000000");
}

// "Mode" has its own ids: setting a record found by the name "Mode" does not reach "Cutoff".
TEST(InsertEffects, SweepingFilterModeDoesNotAliasCutoff)
{
    std::unique_ptr<AudioEffectAbs> filter = makeInsertEffect("SweepingFilter");
    // A copy of the record, so the new value reaches the filter only through setParameter(), which
    // looks the record up by its id. If "Mode" shared id 0 with "Cutoff", the call would turn
    // "Cutoff" into an integer record.
    EffectParameter mode = filter->getParameter(String("Mode"));
    mode.intValueM = 1;
    filter->setParameter(mode);
    EXPECT_EQ(filter->getParameter(String("Cutoff")).storedValue(), 1.0);
    EXPECT_FALSE(filter->getParameter(String("Cutoff")).hasIntM.load());
}

// Each effect registers both faces with the process-wide connection manager (type flags 4, stereo in and out) and
// unregisters them when destroyed; the registry offers them to the effects unit under their names.
TEST(InsertEffects, RegisteredByNameAndAsGraphNodes)
{
    ConnectionManager& manager = *ConnectionManager::instance();
    FxFactoryRegistry registry;
    for (const EffectRow& row : effectTable()) {
        registry.addFactory(FxFactoryRegistry::makeFactory(String(row.name), 1, 2));
        std::unique_ptr<AudioEffectAbs> effect = makeInsertEffect(row.name);
        std::vector<ConnectionItem> plain;
        std::vector<ConnectionItem> seekable;
        manager.listItems(plain, seekable, 4);
        // Looks for the address of the face and not for a name, so that another node of the same
        // name could not be mistaken for this effect.
        const auto plainItem = std::find_if(
            plain.begin(), plain.end(), [&](const ConnectionItem& item) { return item.node == &effect->plainFace(); });
        const auto seekableItem = std::find_if(seekable.begin(), seekable.end(), [&](const ConnectionItem& item) {
            return item.seekableNode == &effect->seekableFace();
        });
        // Both checks must stop the test, since the iterators are dereferenced right after them.
        ASSERT_NE(plainItem, plain.end()) << row.name;
        ASSERT_NE(seekableItem, seekable.end()) << row.name;
        for (const ConnectionItem* item : {&*plainItem, &*seekableItem}) {
            EXPECT_EQ(item->typeFlags, 4) << row.name;
            EXPECT_TRUE(item->hasInput && item->hasOutput) << row.name;
            EXPECT_EQ(item->inputChannels, 2) << row.name;
            EXPECT_EQ(item->outputChannels, 2) << row.name;
        }
        EXPECT_STREQ(plainItem->name.c_str(), row.plainNode);
        EXPECT_STREQ(seekableItem->name.c_str(), row.seekableNode);
        // Destroyed while the manager is still in use, so that the second listing shows whether
        // the destructor took both faces out. The iterators found above must not be used once the
        // vectors are cleared.
        effect.reset();
        plain.clear();
        seekable.clear();
        manager.listItems(plain, seekable, 4);
        // The manager is shared by the process, so this also needs other tests to have
        // unregistered their nodes with type flag 4.
        EXPECT_TRUE(plain.empty() && seekable.empty()) << row.name << " unregisters both faces";
    }
    std::vector<String> names;
    registry.listEffectNames(names, 1, 2);
    // The table has twelve rows, and each must be offered for usage 1 and category 2, the masks
    // given to makeFactory() above.
    EXPECT_EQ(names.size(), effectTable().size());
    std::unique_ptr<AudioEffectIf> eq(registry.createEffect(String("ParamEQ")));
    // The registered name and the class name differ here: "ParamEQ" creates a GraphicEQ.
    EXPECT_NE(dynamic_cast<GraphicEQ*>(eq.get()), nullptr);
}

// --- Both faces on the audio thread -------------------------------------------------------------------------------

// Steady reads of both faces allocate nothing; the only locks are the plain read's channel locks (the effect's and
// its source's) and, for the Flanger, its own lock once per read of either face. A bypassed effect passes its input.
TEST(InsertEffects, FacesAreRealtimeSafe)
{
    // Without the hooks nothing is counted, and the exact number of locks expected below could not
    // be met.
    if (!kestro::test::RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";
    constexpr int kFrames = 512;
    constexpr int kReads = 40; // 20,480 frames: the frequency masher completes blocks inside the scope
    for (const char* name : kInsertEffectNames) {
        ConnectionManager& manager = *ConnectionManager::instance();
        // Both sources give the same level, so that one expected buffer serves for both faces in
        // the bypass checks.
        ConstantSource source(0.25f);
        SeekableConstant seekableSource(0.25f);
        ASSERT_TRUE(manager.registerItem(&source, &source, true, true, "source", 4, 2, 2));
        ASSERT_TRUE(manager.registerSeekableItem(&source, &seekableSource, true, true, "source", 4, 2, 2));
        std::unique_ptr<AudioEffectAbs> effect = makeInsertEffect(name);
        ASSERT_TRUE(manager.connect(&source, &effect->plainFace()));
        ASSERT_TRUE(manager.connectSeekable(&seekableSource, &effect->seekableFace()));

        std::vector<float> buffer(2 * kFrames);
        // Runs on through the warm-up and the measured reads, so the seekable face sees one
        // unbroken stretch of positions.
        int64_t position = 0;
        {
            os::thread::AudioThreadScope audio;
            // Four reads of each face before counting starts, so that work done only on the first
            // reads is not measured. A read asks for 512 frames of 8 bytes, 4,096 bytes, which is
            // exactly the 1,024 floats of the buffer.
            for (int i = 0; i < 4; ++i, position += kFrames) {
                effect->process(buffer.data(), kFrames * 8);
                effect->process(buffer.data(), kFrames * 8, position);
            }
            kestro::test::RealtimeScope scope;
            for (int i = 0; i < kReads; ++i, position += kFrames) {
                effect->process(buffer.data(), kFrames * 8);
                effect->process(buffer.data(), kFrames * 8, position);
            }
            // Counting stops before the checks, which may allocate or lock themselves.
            scope.end();
            // The extra locks of one pass through the loop, which reads the plain face once and
            // the seekable face once.
            const uint64_t own = std::string(name) == "Flanger" ? 2 : 0;
            EXPECT_EQ(scope.allocations(), 0u) << name;
            EXPECT_EQ(scope.frees(), 0u) << name;
            // 40 passes with 2 channel locks each make 80. "Flanger" adds 2 per pass and comes to
            // 160. The comparison is exact, so a lock too few fails as well.
            EXPECT_EQ(scope.locks(), kReads * (2 + own)) << name;
        }

        effect->setBypassed(1);
        effect->process(buffer.data(), kFrames * 8);
        // The buffer still held processed audio before this read, and the comparison is exact: a
        // bypassed effect must deliver the source's samples unchanged.
        EXPECT_EQ(buffer, std::vector<float>(2 * kFrames, 0.25f)) << name << ": bypassed plain face";
        effect->process(buffer.data(), kFrames * 8, position);
        EXPECT_EQ(buffer, std::vector<float>(2 * kFrames, 0.25f)) << name << ": bypassed seekable face";

        // The effect goes first, while the sources connected to it still exist and are registered.
        // The sources are local to this pass and must be out of the process-wide manager before
        // they are destroyed, or it would keep pointers to dead objects.
        effect.reset();
        manager.unregisterItem(&source);
        manager.unregisterSeekableItem(&seekableSource);
    }
}

} // namespace
} // namespace engine::fx::test
