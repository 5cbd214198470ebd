#include "VstTestSupport.h"
#include "engine/fx/FxFactoryIf.h"
#include "engine/fx/FxFactoryRegistry.h"
#include "engine/fx/VstHost.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace engine::fx::test
{
namespace
{

using kestro::test::RealtimeScope;
using VstWrapperTest = VstWrapperFixture;

void expectUrlRecord(const EffectParameter& record, const String& path)
{
    EXPECT_STREQ(record.nameM.c_str(), "Plugin URL");
    EXPECT_EQ(record.idM, 0);
    EXPECT_EQ(record.valueTypeM, 6);
    EXPECT_EQ(record.automationModeM.load(), 0);
    EXPECT_EQ(record.parameterTypeM, 0);
    EXPECT_EQ(record.notAutomatableM, 0);
    EXPECT_TRUE(record.hasTextM.load());
    EXPECT_FALSE(record.hasIntM.load());
    EXPECT_FALSE(record.hasDoubleM.load());
    EXPECT_TRUE(record.textValueM == path) << record.textValueM.c_str();
}

// The effect's one parameter is "Plugin URL"; setting it loads the plug-in, whose own parameters the host reads.
TEST_F(VstWrapperTest, PluginUrlLoadsThePluginByPath)
{
    std::vector<EffectParameter> records;
    wrapper.getParameters(records);
    ASSERT_EQ(records.size(), 1u);
    expectUrlRecord(records[0], String(""));
    EXPECT_FALSE(wrapper.host().isLoaded());

    TestPlugin plugin("gain");
    EffectParameter record;
    record.idM = 0;
    record.textValueM = plugin.url();
    record.hasIntM = true; // as a default record carries it: the wrapper's record keeps text only
    wrapper.setParameter(record);
    records.clear();
    wrapper.getParameters(records);
    ASSERT_EQ(records.size(), 1u);
    expectUrlRecord(records[0], plugin.url());
    expectUrlRecord(wrapper.getParameter(String("Plugin URL")), plugin.url());
    EffectParameter byId;
    byId.idM = 0;
    wrapper.getParameter(byId);
    expectUrlRecord(byId, plugin.url());

    VstHost& host = wrapper.host();
    EXPECT_TRUE(host.isLoaded());
    EXPECT_TRUE(host.isRunning());
    EXPECT_STREQ(wrapper.pluginError().c_str(), "");
    EXPECT_EQ(host.numParams(), 1);
    EXPECT_STREQ(host.parameterName(0).c_str(), "Gain");
    EXPECT_FLOAT_EQ(host.parameterValue(0), 0.5f);

    EffectParameter other;
    other.idM = 1;
    other.textValueM = String("/elsewhere.so");
    other.hasTextM = true;
    wrapper.setParameter(other);
    EXPECT_TRUE(wrapper.getParameter(String("Plugin URL")).textValueM == plugin.url()) << "other ids do nothing";
    EXPECT_TRUE(host.isLoaded());
}

// Every usable kind of plug-in processes the sine at its gain, in blocks no larger than the block size it was given,
// and a change sent through the wrapper reaches it; bypassed, the effect passes its input through.
TEST_F(VstWrapperTest, ProcessesTheSineAtThePluginsGain)
{
    for (const char* kind : {"gain", "mainonly", "shell", "editor"}) {
        SCOPED_TRACE(kind);
        TestPlugin plugin(kind);
        setUrl(plugin.url());
        ASSERT_TRUE(wrapper.host().isRunning()) << wrapper.pluginError().c_str();

        std::vector<float> out = pull(2048);
        EXPECT_LT(deviation(out, 0.5f, 0.5f), 1e-6f);
        wrapper.setPluginParameter(0, 0.25f);
        out = pull(700);
        EXPECT_LT(deviation(out, 0.25f, 0.25f), 1e-6f);
        EXPECT_GT(deviation(out, 1.0f, 1.0f), 0.1f) << "the signal is not silent";
        EXPECT_EQ(plugin.state->largestBlock.load(), VstHost::kBlockSize);
        EXPECT_EQ(plugin.state->misuses.load(), 0);

        wrapper.setBypassed(1);
        EXPECT_EQ(deviation(pull(300), 1.0f, 1.0f), 0.0f);
        wrapper.setBypassed(0);
        setUrl(String(""));
        EXPECT_EQ(plugin.state->instancesClosed.load(), plugin.state->instancesCreated.load());
    }
}

// The sine on one side of the deck only, the other side silent.
class OneSideSource : public DataReadAbs
{
  public:
    explicit OneSideSource(bool left)
        : leftM(left)
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        for (int i = 0; i < bytes / 8; ++i, ++frameM) {
            buffer[2 * i] = leftM ? SineSource::left(frameM) : 0.0f;
            buffer[2 * i + 1] = leftM ? 0.0f : SineSource::left(frameM);
        }
        return bytes;
    }

  private:
    bool leftM;
    int64_t frameM = 0;
};

// Every channel layout plays in stereo: for a left-only and a right-only input, which input of which instance heard
// what, and what reaches each side of the deck (the plug-ins pass input c modulo their input count at gain 0.5 to
// outputs 0 and 1, and a loud mark to further outputs, which must never reach the deck).
TEST(VstWrapperChannels, EveryLayoutPlaysInStereo)
{
    struct Side
    {
        float deckLeft; // deck output per side, as a multiple of the sine
        float deckRight;
        std::vector<std::vector<float>> peaks; // per instance, per input: the largest magnitude it processed
    };
    struct Case
    {
        const char* kind;
        int instances;
        Side leftOnly;
        Side rightOnly;
    };
    const Case cases[] = {
        {"gain", 1, {0.5f, 0.0f, {{1, 0}}}, {0.0f, 0.5f, {{0, 1}}}},
        {"mono", 2, {0.5f, 0.0f, {{1}, {0}}}, {0.0f, 0.5f, {{0}, {1}}}},                // 1/1: dual mono
        {"in1out2", 1, {0.25f, 0.25f, {{0.5f}}}, {0.25f, 0.25f, {{0.5f}}}},             // mono sum
        {"in2out1", 2, {0.5f, 0.0f, {{1, 1}, {0, 0}}}, {0.0f, 0.5f, {{0, 0}, {1, 1}}}}, // side-chain mono: dual mono
        {"in4out2", 1, {0.5f, 0.0f, {{1, 0, 0, 0}}}, {0.0f, 0.5f, {{0, 1, 0, 0}}}},     // silent side-chain key
        {"in2out6", 1, {0.5f, 0.0f, {{1, 0}}}, {0.0f, 0.5f, {{0, 1}}}},
        {"quad", 1, {0.5f, 0.0f, {{1, 0}}}, {0.0f, 0.5f, {{0, 1}}}},
    };
    for (const Case& c : cases) {
        for (const bool left : {true, false}) {
            SCOPED_TRACE(std::string(c.kind) + (left ? ", left only" : ", right only"));
            const Side& side = left ? c.leftOnly : c.rightOnly;
            TestPlugin plugin(c.kind);
            ConnectionManager manager;
            OneSideSource source(left);
            VstWrapper wrapper(&manager);
            ASSERT_TRUE(manager.registerItem(&source, &source, true, true, String("source"), 4, 2, 2));
            ASSERT_TRUE(manager.connect(&source, &wrapper.plainFace()));
            const int before = plugin.state->instancesCreated.load();
            ASSERT_LE(before + c.instances, TestVstPluginState::kMaxInstances);
            ASSERT_TRUE(wrapper.loadPlugin(plugin.url())) << wrapper.pluginError().c_str();
            EXPECT_EQ(plugin.state->instancesCreated.load() - before, c.instances);
            EXPECT_EQ(wrapper.host().instances(), c.instances);

            std::vector<float> out(2 * 1500);
            wrapper.process(out.data(), static_cast<int>(out.size() * 4));
            float loudest = 0.0f;
            float worst = 0.0f;
            for (size_t i = 0; i < out.size() / 2; ++i) {
                const float sine = SineSource::left(static_cast<int64_t>(i));
                loudest = std::max({loudest, std::fabs(out[2 * i]), std::fabs(out[2 * i + 1])});
                worst = std::max(worst, std::fabs(out[2 * i] - side.deckLeft * sine));
                worst = std::max(worst, std::fabs(out[2 * i + 1] - side.deckRight * sine));
            }
            EXPECT_LT(loudest, 1.0f) << "extra outputs never reach the deck";
            EXPECT_LT(worst, 1e-5f);
            for (size_t instance = 0; instance < side.peaks.size(); ++instance) {
                for (size_t input = 0; input < side.peaks[instance].size(); ++input) {
                    EXPECT_NEAR(plugin.state->inputPeak[before + instance][input].load(), side.peaks[instance][input],
                                1e-3f)
                        << "instance " << instance << ", input " << input;
                }
            }
            EXPECT_EQ(plugin.state->misuses.load(), 0);
            wrapper.loadPlugin(String(""));
            manager.unregisterItem(&source);
        }
    }
}

// The instance that asks whether a plug-in is a shell is the one that plays; a plug-in run dual mono has two, a shell
// its listing instance (closed) and the sub-plug-in. Nothing is suspended that was not resumed, whether a load
// succeeds, is refused or is replaced.
TEST(VstWrapperChannels, LoadsCreateOnlyTheInstancesThatPlayAndSuspendOnlyResumedOnes)
{
    struct Case
    {
        const char* kind;
        bool loads;
        int created;
        int open; // after the load
    };
    const Case cases[] = {
        {"gain", true, 1, 1},    {"mono", true, 2, 2},        {"shell", true, 2, 1},
        {"in4out2", true, 1, 1}, {"instrument", false, 1, 0}, {"noreplacing", false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TestPlugin plugin(c.kind);
        // Counts from here: the library may still hold what earlier tests made.
        const int created = plugin.state->instancesCreated.load();
        ASSERT_EQ(plugin.state->instancesClosed.load(), created);
        ConnectionManager manager;
        VstWrapper wrapper(&manager);
        EXPECT_EQ(wrapper.loadPlugin(plugin.url()), c.loads) << wrapper.pluginError().c_str();
        EXPECT_EQ(plugin.state->instancesCreated.load() - created, c.created);
        EXPECT_EQ(plugin.state->instancesCreated.load() - plugin.state->instancesClosed.load(), c.open);
        wrapper.host().setSampleRate(48000);
        wrapper.loadPlugin(plugin.url()); // replaced by itself
        wrapper.loadPlugin(String(""));
        VstHost host(nullptr); // loaded and unloaded without ever being started
        if (host.load(plugin.url(), 0)) {
            host.setSampleRate(96000);
            host.unload();
        }
        EXPECT_EQ(plugin.state->instancesClosed.load(), plugin.state->instancesCreated.load());
        EXPECT_EQ(plugin.state->unmatchedSuspends.load(), 0);
        EXPECT_EQ(plugin.state->misuses.load(), 0);
    }
}

// A path that is no usable plug-in leaves the effect without one, passing its input through, with a text that says
// why; the plug-in loaded before is unloaded, and an instance the bad plug-in made is closed.
TEST_F(VstWrapperTest, BadPathsLeaveAPassThroughWithAClearError)
{
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("vst-bad-paths-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "folder.so");
    std::ofstream(folder / "text.so") << "not a library\n";

    struct Case
    {
        const char* name;
        std::string path;
        const char* error;       // a piece of the error text; "" for none
        const char* createdKind; // a test plug-in whose instances must all be closed, or null
    };
    const Case cases[] = {
        {"empty path", "", "", nullptr},
        {"missing file", (folder / "missing.so").string(), "No such file", nullptr},
        {"folder", (folder / "folder.so").string(), "cannot load", nullptr},
        {"text file", (folder / "text.so").string(), "cannot load", nullptr},
        {"bare name is not searched for", "libm.so.6", "cannot load libm.so.6", nullptr},
        {"no entry point", vstPluginPath("noentry"), "no entry point \"VSTPluginMain\" or \"main\"", nullptr},
        {"entry point refuses", vstPluginPath("null"), "refused to create an instance", nullptr},
        {"wrong magic", vstPluginPath("badmagic"), "no VST 2 effect", nullptr},
        {"no replacing process", vstPluginPath("noreplacing"), "no replacing process entry", "noreplacing"},
        {"instrument", vstPluginPath("instrument"), " is an instrument, not an effect", "instrument"},
    };
    TestPlugin good("gain");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TestPlugin> created(c.createdKind != nullptr ? new TestPlugin(c.createdKind) : nullptr);
        setUrl(good.url());
        ASSERT_TRUE(wrapper.host().isRunning());

        const String path(c.path.c_str());
        setUrl(path);
        EXPECT_FALSE(wrapper.host().isLoaded());
        EXPECT_FALSE(wrapper.host().isRunning());
        const std::string error = wrapper.pluginError().c_str();
        if (c.error[0] == '\0') {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
        if (std::string(c.name) == "instrument") {
            EXPECT_EQ(error, c.path + c.error);
        }
        EXPECT_EQ(deviation(pull(600), 1.0f, 1.0f), 0.0f) << "pass-through";
        EXPECT_TRUE(wrapper.getParameter(String("Plugin URL")).textValueM == path);
        if (created != nullptr) {
            EXPECT_GT(created->state->instancesCreated.load(), 0);
            EXPECT_EQ(created->state->instancesClosed.load(), created->state->instancesCreated.load());
            EXPECT_EQ(created->state->processCalls.load(), 0);
        }
    }
    EXPECT_EQ(good.state->instancesClosed.load(), good.state->instancesCreated.load());
    std::filesystem::remove_all(folder);
}

// Steady reads through a running plug-in allocate nothing and take only the graph's channel locks (the direct path's
// test: the wrapper's and the source's), whatever the plug-in's channel layout.
TEST_F(VstWrapperTest, SteadyReadsThroughAPluginAllocateNothing)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";
    for (const char* kind : {"gain", "mono", "in1out2", "in2out1", "in4out2", "in2out6"}) {
        SCOPED_TRACE(kind);
        TestPlugin plugin(kind);
        setUrl(plugin.url());
        ASSERT_TRUE(wrapper.host().isRunning());
        const int64_t instances = wrapper.host().instances();

        constexpr int kFrames = 1300; // three blocks, the last one short
        std::vector<float> buffer(2 * kFrames);
        for (int i = 0; i < 4; ++i)
            wrapper.process(buffer.data(), kFrames * 8);
        const int64_t before = plugin.state->processCalls.load();
        constexpr int kReads = 100;
        RealtimeScope scope;
        for (int i = 0; i < kReads; ++i)
            wrapper.process(buffer.data(), kFrames * 8);
        scope.end();
        EXPECT_EQ(scope.allocations(), 0u);
        EXPECT_EQ(scope.frees(), 0u);
        EXPECT_EQ(scope.locks(), kReads * 2u);
        EXPECT_EQ(plugin.state->processCalls.load() - before, kReads * 3 * instances);
        setUrl(String(""));
    }
}

// The registry makes the effect under its registered name, with its parameter.
TEST(VstWrapperFactory, RegistryMakesTheWrapper)
{
    std::unique_ptr<FxFactoryIf> factory(FxFactoryRegistry::makeFactory(String("VstWrapper"), 1, 2));
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<AudioEffectIf> effect(factory->create());
    ASSERT_NE(dynamic_cast<VstWrapper*>(effect.get()), nullptr);
    EXPECT_STREQ(effect->name().c_str(), "VstWrapper");
    expectUrlRecord(effect->getParameter(String("Plugin URL")), String(""));
}

} // namespace
} // namespace engine::fx::test
