/*
 * Checks the parameters and node faces of the mixer effects against expected values. The two
 * table-driven tests make each effect by its registered name, then compare its parameter list
 * entry by entry or look up its faces in the shared connection manager. The remaining tests build
 * effects directly on a manager of their own, write through setParameter and read back by two
 * routes: a request record carrying an id, and a lookup by name in the list. Both routes are
 * tested because they can answer differently for the same parameter.
 */
#include "MixerFxFixture.h"
#include "engine/fx/AutoGain.h"
#include "engine/fx/CrossEQ.h"
#include "engine/fx/CrossFader.h"
#include "engine/fx/FxFactoryIf.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "engine/fx/SignalGenerator.h"
#include "engine/fx/Volume.h"

#include <memory>
#include <string>

namespace engine::fx::test
{
namespace
{

// One parameter record as an effect lists it.
struct Expected
{
    const char* name;
    int32_t id;
    bool number; // hasDoubleM only, kind 5; else hasIntM only, kind 2
    // Held as a double for both kinds; the integer rows use whole numbers, so the cast to int64_t
    // in the comparison loses nothing.
    double value;
    // Trailing zeros can be left out of a row, but a later field needs the earlier ones written:
    // "VU Interval" spells out mode 0 and type 0 to reach notAutomatable 1.
    int32_t mode = 0;
    int32_t type = 0;
    int32_t notAutomatable = 0;
};

struct EffectCase
{
    // Serves both as the key for the factory and as the text that the effect's name() must return.
    const char* factoryName;
    std::vector<Expected> parameters;
};

const std::vector<EffectCase>& effectCases()
{
    // Rows are compared by index, so their order is part of the expectation. It is not id order:
    // Volume lists ids 9 to 12 before 5 to 8. An empty list, as for "MixerEffect", requires that
    // the effect lists nothing.
    static const std::vector<EffectCase> cases = {
        {"CrossFader", {{"Pan", 0, true, 0.5}, {"Slope", 1, true, 0.0}}},
        {"AutoGain",
         {{"Mode", 0, false, 0}, {"Gain", 1, true, 0.0}, {"Reset", 2, false, 0}, {"Interval", 3, false, 11025}}},
        {"CrossEq",
         {{"Band 1", 0, true, 0.5}, {"Band 2", 1, true, 0.5}, {"Band 3", 2, true, 0.5}, {"Slope", 3, true, 0.0}}},
        {"Eq", {{"GainLow", 0, true, 0.5, 1}, {"GainMid", 1, true, 0.5, 1}, {"GainHigh", 2, true, 0.5, 1}}},
        {"Limiter", {{"Threshold", 0, true, 0.5, 0, 1}}},
        {"MixerEffect", {}},
        {"SignalGenerator", {{"Freq", 0, true, 0.0625, 1}, {"Amp", 1, true, 1.0, 1}}},
        {"Volume",
         {{"Volume", 0, true, 1.0, 1},
          {"VU Left", 1, true, 0.0, 0, 0, 1},
          {"VU Right", 2, true, 0.0, 0, 0, 1},
          {"VU PreLeft", 3, true, 0.0, 0, 0, 1},
          {"VU PreRight", 4, true, 0.0, 0, 0, 1},
          {"VU Max Left", 9, true, 0.0, 0, 0, 1},
          {"VU Max Right", 10, true, 0.0, 0, 0, 1},
          {"VU PreMax Left", 11, true, 0.0, 0, 0, 1},
          {"VU PreMax Right", 12, true, 0.0, 0, 0, 1},
          {"VU Interval", 5, false, 882, 0, 0, 1},
          {"VU Max Reset Interval", 6, false, 14700, 0, 0, 1},
          {"VU PreInterval", 7, false, 882, 0, 0, 1},
          {"VU PreMax Reset Interval", 8, false, 14700, 0, 0, 1}}},
    };
    return cases;
}

// An effect made the way the mixer makes it: by a factory of its registered name ("Limiter" has a factory class
// but no registration; its factory is made directly).
std::unique_ptr<AudioEffectIf> make(const char* name)
{
    // The factory lives only until this function returns, while the effect it created passes to
    // the caller and outlives it.
    std::unique_ptr<FxFactoryIf> factory(FxFactoryRegistry::makeFactory(String(name), 1, 1));
    // An unknown name gives null here, which the callers turn into a failed assertion instead of a
    // crash.
    if (factory == nullptr)
        return nullptr;
    return std::unique_ptr<AudioEffectIf>(factory->create());
}

TEST(MixerFxParameters, EveryEffectListsItsRecordsInOrderWithTheirDefaults)
{
    for (const EffectCase& c : effectCases()) {
        SCOPED_TRACE(c.factoryName);
        std::unique_ptr<AudioEffectIf> effect = make(c.factoryName);
        ASSERT_NE(effect, nullptr);
        EXPECT_STREQ(effect->name().c_str(), c.factoryName) << "the registered name";

        std::vector<EffectParameter> listed;
        effect->getParameters(listed);
        // Must stop the test on a mismatch, because the loop below indexes the expected rows with
        // the listed size and would run past their end.
        ASSERT_EQ(listed.size(), c.parameters.size());
        for (size_t k = 0; k < listed.size(); ++k) {
            const EffectParameter& got = listed[k];
            const Expected& want = c.parameters[k];
            SCOPED_TRACE(want.name);
            EXPECT_STREQ(got.nameM.c_str(), want.name);
            EXPECT_EQ(got.idM, want.id);
            EXPECT_EQ(got.hasDoubleM.load(), want.number);
            // Exactly one of the two number flags may be set, so a record that claims to be both
            // integer and double fails one of these checks.
            EXPECT_EQ(got.hasIntM.load(), !want.number);
            EXPECT_FALSE(got.hasTextM.load());
            EXPECT_EQ(got.valueTypeM, want.number ? 5 : 2);
            if (want.number)
                EXPECT_DOUBLE_EQ(got.doubleValueM.load(), want.value);
            else
                EXPECT_EQ(got.intValueM.load(), static_cast<int64_t>(want.value));
            EXPECT_EQ(got.automationModeM.load(), want.mode);
            EXPECT_EQ(got.parameterTypeM, want.type);
            EXPECT_EQ(got.notAutomatableM, want.notAutomatable);
            EXPECT_EQ(got.groupKindM, 0);
        }
    }
}

struct FaceCase
{
    const char* factoryName;
    // Kept apart from the factory name because the two can differ in case: the factory "CrossEq"
    // makes an effect whose node is called "CrossEQ".
    const char* nodeName;
    // One value serves both faces: an effect with a plain and a seekable face must register the
    // two with equal flags.
    int typeFlags;
    bool seekable;
};

TEST(MixerFxParameters, EveryEffectRegistersItsNodeFacesUntilDeleted)
{
    const FaceCase cases[] = {
        {"CrossFader", "CrossFader", 2, false},
        {"AutoGain", "AutoGain", 2, false},
        {"CrossEq", "CrossEQ", 2, false},
        {"Eq", "Eq", 4, true},
        {"Limiter", "Limiter", 4, true},
        {"MixerEffect", "MixerEffect", 2, false},
        {"SignalGenerator", "SignalGenerator", 4, true},
        {"Volume", "Volume", 2, true},
    };
    // Effects made by a factory are given no manager, so their faces are looked for in the
    // process-wide instance.
    ConnectionManager& manager = *ConnectionManager::instance();
    // Lists everything registered and keeps the items whose owner is the given address, since the
    // shared manager may hold items of other owners. The output vectors are cleared first, so the
    // same pair can be reused after the effect is gone.
    const auto itemsOf = [&manager](const void* owner, std::vector<ConnectionItem>& plain,
                                    std::vector<ConnectionItem>& seekable) {
        std::vector<ConnectionItem> allPlain;
        std::vector<ConnectionItem> allSeekable;
        manager.listItems(allPlain, allSeekable, ~0);
        plain.clear();
        seekable.clear();
        for (const ConnectionItem& item : allPlain)
            if (item.owner == owner)
                plain.push_back(item);
        for (const ConnectionItem& item : allSeekable)
            if (item.owner == owner)
                seekable.push_back(item);
    };
    for (const FaceCase& c : cases) {
        SCOPED_TRACE(c.factoryName);
        std::unique_ptr<AudioEffectIf> effect = make(c.factoryName);
        ASSERT_NE(effect, nullptr);
        // Kept as a bare address so that the lookup can be repeated after the effect is deleted;
        // it is compared but never dereferenced.
        const void* owner = effect.get();
        std::vector<ConnectionItem> plain;
        std::vector<ConnectionItem> seekable;
        itemsOf(owner, plain, seekable);
        ASSERT_EQ(plain.size(), 1u);
        EXPECT_EQ(seekable.size(), c.seekable ? 1u : 0u);
        for (const std::vector<ConnectionItem>* half : {&plain, &seekable}) {
            for (const ConnectionItem& item : *half) {
                EXPECT_STREQ(item.name.c_str(), c.nodeName);
                EXPECT_EQ(item.typeFlags, c.typeFlags);
                EXPECT_TRUE(item.hasInput);
                EXPECT_TRUE(item.hasOutput);
                EXPECT_EQ(item.inputChannels, 2);
                EXPECT_EQ(item.outputChannels, 2);
            }
        }
        effect.reset();
        itemsOf(owner, plain, seekable);
        EXPECT_TRUE(plain.empty() && seekable.empty()) << "unregistered by the destructor";
    }

    // CrossEq's two Eqs register their own faces.
    std::vector<ConnectionItem> before;
    // The inner Eqs are not found under the CrossEQ's address, so this part compares totals taken
    // before, during and after its life. With n plain and m seekable items before, it expects n +
    // 3 and m + 2, as CrossEQ itself has no seekable face.
    std::vector<ConnectionItem> beforeSeekable;
    manager.listItems(before, beforeSeekable, ~0);
    auto crossEq = std::make_unique<CrossEQ>();
    std::vector<ConnectionItem> during;
    std::vector<ConnectionItem> duringSeekable;
    manager.listItems(during, duringSeekable, ~0);
    EXPECT_EQ(during.size(), before.size() + 3) << "CrossEQ and two Eqs";
    EXPECT_EQ(duringSeekable.size(), beforeSeekable.size() + 2) << "the two Eqs";
    crossEq.reset();
    // Emptied so that the counts below hold whether listItems appends or replaces.
    during.clear();
    duringSeekable.clear();
    manager.listItems(during, duringSeekable, ~0);
    EXPECT_EQ(during.size(), before.size());
    EXPECT_EQ(duringSeekable.size(), beforeSeekable.size());
}

// Builds a request whose integer value is the marker 77. If 77 is still there after getParameter,
// the effect did not answer. Passing false leaves the integer flag off, so that a test can see the
// effect switch it on.
EffectParameter byId(int32_t id, bool asInteger = true)
{
    EffectParameter record;
    record.idM = id;
    record.hasIntM = asInteger;
    record.intValueM = 77;
    return record;
}

TEST(MixerFxParameters, CrossFaderAnswersAndTakesPanAndSlopeByIdOnly)
{
    // Declared before the effect so that it is destroyed after it; the effect unregisters its
    // faces in its destructor and needs the manager until then.
    ConnectionManager manager;
    CrossFader fader(&manager);
    EffectParameter pan = byId(0);
    fader.getParameter(pan);
    EXPECT_TRUE(pan.hasDoubleM.load());
    EXPECT_FALSE(pan.hasIntM.load());
    EXPECT_DOUBLE_EQ(pan.doubleValueM.load(), 0.5);
    EffectParameter unknown = byId(2);
    fader.getParameter(unknown);
    EXPECT_TRUE(unknown.hasIntM.load());
    EXPECT_EQ(unknown.intValueM.load(), 77) << "an id the effect does not handle is left alone";

    EffectParameter right = byId(0);
    right.intValueM = 1; // an integer value is taken as a number
    fader.setParameter(right);
    EXPECT_DOUBLE_EQ(numberNamed(fader, "Pan"), 1.0);
    EXPECT_FLOAT_EQ(fader.gains().a, 0.0f);
    EXPECT_FLOAT_EQ(fader.gains().b, 1.0f);
    setNumber(fader, 1, 0.25);
    EXPECT_DOUBLE_EQ(numberNamed(fader, "Slope"), 0.25);
    // Exact equality is intended: the fader must pass its stored pan of 1 and slope of 0.25 to
    // this same function.
    EXPECT_EQ(fader.gains().b, crossfadeGains(1.0f, 0.25f).b);
    // Writing to an id that the fader does not have must leave the pan at the 1.0 set above.
    setNumber(fader, 9, 0.0);
    EXPECT_DOUBLE_EQ(numberNamed(fader, "Pan"), 1.0);
}

TEST(MixerFxParameters, AutoGainReportsDecibelsInItsListAndTheKnobByRecord)
{
    struct Case
    {
        double knob;
        double db;
    };
    // The pairs lie on two straight lines that meet at 0 dB: 80 dB per unit of knob below the
    // middle (0.25 gives -20) and 20 dB per unit above it (0.75 gives 5).
    const Case cases[] = {{0.0, -40.0}, {0.25, -20.0}, {0.5, 0.0}, {0.75, 5.0}, {1.0, 10.0}};
    ConnectionManager manager;
    AutoGain gain(&manager);
    for (const Case& c : cases) {
        setNumber(gain, 1, c.knob);
        EXPECT_FLOAT_EQ(static_cast<float>(numberNamed(gain, "Gain")), static_cast<float>(c.db)) << c.knob;
        // The same parameter read by record gives back the knob position, not decibels, and the
        // integer flag set by byId must have been cleared.
        EffectParameter record = byId(1);
        gain.getParameter(record);
        EXPECT_TRUE(record.hasDoubleM.load() && !record.hasIntM.load());
        EXPECT_FLOAT_EQ(static_cast<float>(record.doubleValueM.load()), static_cast<float>(c.knob));
    }

    setNumber(gain, 0, 2.7); // "Mode": a number is truncated
    setNumber(gain, 3, 4410.9);
    setNumber(gain, 2, 1.0); // "Reset" is accepted
    // Starts with the integer flag off, so finding it on proves that the effect set it.
    EffectParameter mode = byId(0, false);
    gain.getParameter(mode);
    EXPECT_TRUE(mode.hasIntM.load() && !mode.hasDoubleM.load());
    EXPECT_EQ(mode.intValueM.load(), 2);
    EXPECT_EQ(numberNamed(gain, "Mode"), 2.0);
    EXPECT_EQ(numberNamed(gain, "Interval"), 4410.0);
    EXPECT_EQ(numberNamed(gain, "Reset"), 0.0);
    // The marker 77 turning into 0 shows that "Reset" is answered by record, yet the 1.0 written
    // above is not kept.
    EffectParameter reset = byId(2);
    gain.getParameter(reset);
    EXPECT_EQ(reset.intValueM.load(), 0);
}

TEST(MixerFxParameters, CrossEqBandsSetBothEqsAndTheSlopeStaysZero)
{
    ConnectionManager manager;
    CrossEQ crossEq(&manager);
    const auto eqGain = [](Eq& eq, int32_t id) {
        EffectParameter record = byId(id);
        eq.getParameter(record);
        return record.doubleValueM.load();
    };
    // The bands also default to 0.5, which would give sqrt(0.5), about 0.707, in each Eq. Reading
    // 0.5 shows that the constructor does not push the bands down.
    EXPECT_DOUBLE_EQ(eqGain(crossEq.eq(0), 0), 0.5) << "the Eqs keep their defaults until a band is set";

    setNumber(crossEq, 0, 0.25);
    setNumber(crossEq, 2, 1.0);
    EXPECT_DOUBLE_EQ(numberNamed(crossEq, "Band 1"), 0.25);
    // A band value b gives the first Eq sqrt(1 - b) and the second sqrt(b), so the squares of the
    // two gains add up to 1: 0.25 gives about 0.866 and 0.5.
    EXPECT_DOUBLE_EQ(eqGain(crossEq.eq(0), 0), std::sqrt(0.75));
    EXPECT_DOUBLE_EQ(eqGain(crossEq.eq(1), 0), std::sqrt(0.25));
    EXPECT_DOUBLE_EQ(eqGain(crossEq.eq(0), 1), 0.5) << "band 2 untouched";
    EXPECT_DOUBLE_EQ(eqGain(crossEq.eq(0), 2), 0.0);
    EXPECT_DOUBLE_EQ(eqGain(crossEq.eq(1), 2), 1.0);
    EffectParameter band = byId(0, false);
    crossEq.getParameter(band);
    EXPECT_TRUE(band.hasDoubleM.load() && !band.hasIntM.load());
    EXPECT_FLOAT_EQ(static_cast<float>(band.doubleValueM.load()), 0.25f);

    setNumber(crossEq, 1, -0.5); // past the end: the nearer end's gains, never the root of a negative number
    EXPECT_DOUBLE_EQ(eqGain(crossEq.eq(0), 1), 1.0);
    EXPECT_DOUBLE_EQ(eqGain(crossEq.eq(1), 1), 0.0);

    // The write is ignored, so the list goes on showing 0.
    setNumber(crossEq, 3, 0.7);
    EXPECT_DOUBLE_EQ(numberNamed(crossEq, "Slope"), 0.0);
    EffectParameter slope = byId(3);
    crossEq.getParameter(slope);
    EXPECT_EQ(slope.intValueM.load(), 77) << "\"Slope\" is not answered by record";
}

TEST(MixerFxParameters, ValueTextsAndGeneratorNumbers)
{
    ConnectionManager manager;
    Volume volume(&manager);
    // Formats through String itself, so the expected text follows that class's number format
    // instead of assuming a count of digits.
    const auto numberText = [](double value) {
        String text("");
        text += value;
        return std::string(text.c_str());
    };
    // The record carries 77, but the text must show the fader's stored 1.0: Volume uses the id and
    // ignores the value passed in.
    EffectParameter fader = byId(0);
    EXPECT_EQ(std::string(volume.valueText(fader).c_str()), numberText(1.0) + " db");
    EffectParameter meter = byId(1);
    EXPECT_EQ(std::string(volume.valueText(meter).c_str()), numberText(0.0));

    AutoGain gain(&manager); // holds no records: the argument's own number
    EffectParameter knob = byId(1, false);
    knob.hasDoubleM = true;
    knob.doubleValueM = 0.75;
    EXPECT_EQ(std::string(gain.valueText(knob).c_str()), numberText(0.75));

    SignalGenerator generator(&manager);
    EffectParameter freq = byId(0);
    // An integer written to "Freq" must be stored as a double, so the record found by name has
    // changed kind.
    freq.intValueM = 1;
    generator.setParameter(freq);
    EffectParameter stored = generator.getParameter(String("Freq"));
    EXPECT_TRUE(stored.hasDoubleM.load() && !stored.hasIntM.load());
    EXPECT_DOUBLE_EQ(stored.doubleValueM.load(), 1.0);
}

} // namespace
} // namespace engine::fx::test
