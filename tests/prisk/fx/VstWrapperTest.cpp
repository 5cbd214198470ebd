#include "VstTestSupport.h"
#include "prisk/fx/FxFactoryIf.h"
#include "prisk/fx/FxFactoryRegistry.h"
#include "prisk/fx/VstHost.h"
#include "support/RealtimeScope.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace prisk::fx::test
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

// A plug-in with one input and one output processes the left samples and leaves the right ones as they came.
TEST_F(VstWrapperTest, MonoPluginProcessesTheLeftChannelOnly)
{
    TestPlugin plugin("mono");
    setUrl(plugin.url());
    ASSERT_TRUE(wrapper.host().isRunning());
    EXPECT_LT(deviation(pull(1000), 0.5f, 1.0f), 1e-6f);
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
        {"four outputs", vstPluginPath("quad"), "has 2 inputs and 4 outputs", "quad"},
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
        if (c.error[0] == '\0')
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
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
// test: the wrapper's and the source's).
TEST_F(VstWrapperTest, SteadyReadsThroughAPluginAllocateNothing)
{
    if (!RealtimeScope::hooksActive())
        GTEST_SKIP() << "allocation and lock hooks are compiled out under sanitizers";
    TestPlugin plugin("gain");
    setUrl(plugin.url());
    ASSERT_TRUE(wrapper.host().isRunning());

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
    EXPECT_EQ(plugin.state->processCalls.load() - before, kReads * 3);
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
} // namespace prisk::fx::test
