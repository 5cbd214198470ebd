#include "engine/fx/VstHost.h"
#include "VstTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace engine::fx::test
{
namespace
{

using namespace platform::vst;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr int32_t kProcessMark = TestVstPluginState::kProcessMark;

// Loading runs the initialisation sequence and leaves the plug-in as created (never resumed, so never suspended) and
// away from the audio thread; the host's fields and the plug-in's parameter are read from it.
TEST(VstHost, LoadRunsTheInitialisationSequenceAndLeavesThePluginAsCreated)
{
    TestPlugin plugin("gain");
    RecordingCallbacks callbacks;
    VstHost host(&callbacks);
    ASSERT_TRUE(host.load(plugin.url(), 0)) << host.lastError().c_str();

    EXPECT_THAT(plugin.opcodes(),
                ElementsAreArray({effOpen, effSetSampleRate, effSetBlockSize, effGetVstVersion, effGetEffectName,
                                  effGetVendorString, effGetProductString, effGetPlugCategory, effGetProgram,
                                  effGetProgramNameIndexed, effGetProgramNameIndexed, effGetParamName, effGetParamLabel,
                                  effGetParamDisplay}));
    EXPECT_EQ(plugin.state->calls[plugin.find(effSetSampleRate)].opt, 44100.0f);
    EXPECT_EQ(plugin.state->calls[plugin.find(effSetBlockSize)].value, VstHost::kBlockSize);

    EXPECT_TRUE(host.isLoaded());
    EXPECT_EQ(host.numInputs(), 2);
    EXPECT_EQ(host.numOutputs(), 2);
    EXPECT_EQ(host.numPrograms(), 2);
    EXPECT_EQ(host.numParams(), 1);
    EXPECT_EQ(host.vstVersion(), 2400);
    EXPECT_FALSE(host.canDoubleReplacing());
    EXPECT_STREQ(host.effectName().c_str(), "Kestro Test Gain");
    EXPECT_STREQ(host.vendor().c_str(), "Kestro Tests");
    EXPECT_STREQ(host.product().c_str(), "Test Gain Product");
    EXPECT_STREQ(host.parameterName(0).c_str(), "Gain");
    EXPECT_FLOAT_EQ(host.parameterValue(0), 0.5f);
    EXPECT_STREQ(host.parameterName(1).c_str(), "") << "no such parameter";

    float left[4] = {};
    float right[4] = {};
    float* channels[2] = {left, right};
    EXPECT_FALSE(host.isRunning());
    EXPECT_FALSE(host.process(channels, channels, 4)) << "not started: the audio thread does not see it";
    EXPECT_EQ(plugin.state->processCalls.load(), 0);

    EXPECT_FALSE(host.load(plugin.url(), 0)) << "one plug-in per host";
    EXPECT_STREQ(host.lastError().c_str(), "a plug-in is loaded already");
}

// The calls a plug-in needs to make sound frame its processing: sample rate and block size while suspended, resume
// and start before the first process call, stop and suspend before close.
TEST(VstHost, StartAndUnloadFrameProcessingWithTheStandardCalls)
{
    TestPlugin plugin("gain");
    VstHost host(nullptr);
    ASSERT_TRUE(host.load(plugin.url(), 0));
    const int loaded = plugin.calls();
    host.setSampleRate(48000); // not resumed yet: sent as it is
    ASSERT_TRUE(host.start());
    EXPECT_TRUE(host.isRunning());

    float left[512];
    float right[512];
    float* channels[2] = {left, right};
    std::fill(std::begin(left), std::end(left), 1.0f);
    std::fill(std::begin(right), std::end(right), 1.0f);
    EXPECT_TRUE(host.process(channels, channels, 512));
    EXPECT_FLOAT_EQ(left[0], 0.5f) << "the plug-in was resumed: it makes sound";
    host.unload();
    EXPECT_FALSE(host.isLoaded());
    EXPECT_FALSE(host.isRunning());

    EXPECT_THAT(plugin.opcodes(loaded), ElementsAre(effSetSampleRate, effMainsChanged, effStartProcess, kProcessMark,
                                                    effStopProcess, effMainsChanged, effClose));
    EXPECT_EQ(plugin.state->calls[loaded].opt, 48000.0f);
    EXPECT_EQ(plugin.state->calls[loaded + 1].value, 1) << "resume";
    EXPECT_EQ(plugin.state->calls[loaded + 5].value, 0) << "suspend";
    EXPECT_EQ(plugin.state->misuses.load(), 0);
    EXPECT_EQ(plugin.state->instancesClosed.load(), plugin.state->instancesCreated.load()) << "nothing is left open";
}

// A new sample rate for a running plug-in is sent while it is suspended and away from the audio thread; it runs on
// afterwards.
TEST(VstHost, SampleRateOfARunningPluginChangesWhileSuspended)
{
    TestPlugin plugin("gain");
    VstHost host(nullptr);
    ASSERT_TRUE(host.load(plugin.url(), 0));
    ASSERT_TRUE(host.start());
    const int started = plugin.calls();
    host.setSampleRate(96000);
    EXPECT_THAT(plugin.opcodes(started),
                ElementsAre(effStopProcess, effMainsChanged, effSetSampleRate, effMainsChanged, effStartProcess));
    EXPECT_EQ(plugin.state->calls[started + 2].opt, 96000.0f);
    EXPECT_FLOAT_EQ(host.sampleRate(), 96000.0f);
    EXPECT_TRUE(host.isRunning());
}

// A plug-in reporting version 1 is suspended and resumed through effMainsChanged alone; one without indexed program
// names is walked through its programs and put back on the one it started on.
TEST(VstHost, OlderPluginGetsOnlyMainsChangedAndKeepsItsProgram)
{
    TestPlugin plugin("mono");
    VstHost host(nullptr);
    ASSERT_TRUE(host.load(plugin.url(), 0));
    ASSERT_TRUE(host.start());
    host.unload();

    EXPECT_EQ(host.vstVersion(), 1);
    EXPECT_EQ(plugin.find(effStopProcess), -1);
    EXPECT_EQ(plugin.find(effStartProcess), -1);
    EXPECT_NE(plugin.find(effMainsChanged, 1), -1);
    EXPECT_LT(plugin.find(effMainsChanged, 0, plugin.find(effMainsChanged, 1)), plugin.find(effClose));

    std::vector<intptr_t> programs;
    for (int i = 0; i < plugin.calls(); ++i) {
        if (plugin.state->calls[i].opcode == effSetProgram)
            programs.push_back(plugin.state->calls[i].value);
    }
    EXPECT_THAT(programs, ElementsAre(0, 1, 0)) << "walked, then put back";
}

// The callback answers with the host's identity; a reported change reaches the wrapper's callbacks only while the
// plug-in is in the host table (not from inside its entry point, not after unload).
TEST(VstHost, CallbackAnswersAndForwardsReportedChanges)
{
    TestPlugin plugin("gain");
    RecordingCallbacks callbacks;
    VstHost host(&callbacks);
    ASSERT_TRUE(host.load(plugin.url(), 0));

    const TestVstPluginState& asked = *plugin.state;
    EXPECT_EQ(asked.hostVersion, 2400);
    EXPECT_EQ(asked.currentId, 1) << "a plain plug-in";
    EXPECT_EQ(asked.vendorVersion, 1);
    EXPECT_STREQ(asked.vendor, "Default vendor");
    EXPECT_STREQ(asked.product, "Default VST Host");
    EXPECT_EQ(asked.canDoSizeWindow, 1);
    EXPECT_EQ(asked.canDoOther, 0);
    EXPECT_EQ(VstHost::hostCallback(nullptr, audioMasterCanDo, 0, 0, nullptr, 0.0f), 0);
    EXPECT_EQ(VstHost::hostCallback(nullptr, 12345, 0, 0, nullptr, 0.0f), 0) << "unknown opcodes answer 0";
    EXPECT_TRUE(callbacks.changes.empty()) << "reported from inside the entry point";

    plugin.reportChange(0, 0.25f);
    ASSERT_EQ(callbacks.changes.size(), 1u);
    EXPECT_EQ(callbacks.changes[0], std::make_pair(0, 0.25f));

    host.unload();
    plugin.reportChange(0, 0.75f);
    EXPECT_EQ(callbacks.changes.size(), 1u) << "an unloaded plug-in reaches nobody";
}

// A shell lists its sub-plug-ins; loading with the first id creates that one, which learns its id through
// audioMasterCurrentId. The instances made for asking are closed.
TEST(VstHost, ShellCheckListsSubPluginsAndLoadCreatesTheChosenOne)
{
    TestPlugin plugin("shell");
    TestPlugin plain("gain");
    VstHost host(nullptr);

    VstShellEntry entries[4] = {};
    ASSERT_EQ(host.checkShell(plugin.url(), entries, 4), 2);
    EXPECT_STREQ(entries[0].name, "Kestro Shelled One");
    EXPECT_EQ(entries[0].id, 0x4b734131);
    EXPECT_STREQ(entries[1].name, "Kestro Shelled Two");
    EXPECT_EQ(entries[1].id, 0x4b734232);
    EXPECT_EQ(host.checkShell(plugin.url(), entries, 1), 1) << "capacity";
    EXPECT_EQ(plugin.state->instancesClosed.load(), plugin.state->instancesCreated.load());
    EXPECT_EQ(host.checkShell(plain.url(), entries, 4), 0) << "no shell";
    EXPECT_EQ(host.checkShell(String((vstPluginPath("missing")).c_str()), entries, 4), -1);
    EXPECT_FALSE(host.isLoaded()) << "checking loads nothing";

    ASSERT_TRUE(host.load(plugin.url(), entries[0].id));
    EXPECT_EQ(plugin.state->currentId, 0x4b734131);
    EXPECT_EQ(plugin.state->lastEffect.load()->uniqueID, 0x4b734131);
    EXPECT_EQ(VstHost::hostCallback(plugin.state->lastEffect.load(), audioMasterCurrentId, 0, 0, nullptr, 0.0f),
              0x4b734131)
        << "asked again once created";
}

// Loading the first sub-plug-in opens the library once and keeps the instance made to ask whether the plug-in is a
// shell when it is none; a shell's listing instance is closed and its first sub-plug-in created.
TEST(VstHost, LoadFirstCreatesOneInstanceForAPlainPlugin)
{
    struct Case
    {
        const char* kind;
        int created;
        int64_t uniqueId;
    };
    for (const Case& c : {Case{"gain", 1, 0x4b734761}, Case{"shell", 2, 0x4b734131}}) {
        SCOPED_TRACE(c.kind);
        TestPlugin plugin(c.kind);
        // Counts from here: the library may still hold what earlier tests made.
        const int created = plugin.state->instancesCreated.load();
        const int closed = plugin.state->instancesClosed.load();
        const int calls = plugin.calls();
        VstHost host(nullptr);
        ASSERT_TRUE(host.loadFirst(plugin.url())) << host.lastError().c_str();
        EXPECT_EQ(plugin.state->instancesCreated.load() - created, c.created);
        EXPECT_EQ(plugin.state->instancesClosed.load() - closed, c.created - 1) << "only the shell's listing instance";
        EXPECT_EQ(plugin.state->lastEffect.load()->uniqueID, c.uniqueId);
        EXPECT_EQ(host.instances(), 1);
        EXPECT_EQ(plugin.find(effOpen, -1, calls), plugin.find(effShellGetNextPlugin, -1, calls) + 1 + (c.created - 1))
            << "the asking comes before the open (and the listing instance's close)";
        host.unload();
        EXPECT_EQ(plugin.state->instancesClosed.load() - closed, c.created);
    }
    VstHost host(nullptr);
    EXPECT_FALSE(host.loadFirst(String(vstPluginPath("null").c_str())));
    EXPECT_NE(std::string(host.lastError().c_str()).find("refused to create an instance"), std::string::npos);
    EXPECT_FALSE(host.isLoaded());
}

// A second instance of a loaded plug-in starts from the first one's parameter values, is resumed, processed,
// suspended and closed with it; values set through the host reach both, and a change the first reports is copied to
// the second (which reports to nobody).
TEST(VstHost, FurtherInstanceFollowsTheFirst)
{
    TestPlugin plugin("mono");
    const int created = plugin.state->instancesCreated.load(); // the library may hold earlier tests' instances
    const int closed = plugin.state->instancesClosed.load();
    ASSERT_LE(created + 2, TestVstPluginState::kMaxInstances);
    RecordingCallbacks callbacks;
    VstHost host(&callbacks);
    EXPECT_FALSE(host.addInstance()) << "nothing loaded";
    ASSERT_TRUE(host.load(plugin.url(), 0));
    host.setPluginParameter(0, 0.3f);
    ASSERT_TRUE(host.addInstance()) << host.lastError().c_str();
    EXPECT_FALSE(host.addInstance()) << "two at most";
    ASSERT_EQ(plugin.state->instancesCreated.load() - created, 2);
    platform::vst::AEffect* first = plugin.state->effects[created].load();
    platform::vst::AEffect* second = plugin.state->effects[created + 1].load();
    EXPECT_FLOAT_EQ(second->getParameter(second, 0), 0.3f);

    host.setPluginParameter(0, 0.4f);
    EXPECT_FLOAT_EQ(first->getParameter(first, 0), 0.4f);
    EXPECT_FLOAT_EQ(second->getParameter(second, 0), 0.4f);
    VstHost::hostCallback(first, audioMasterAutomate, 0, 0, nullptr, 0.8f);
    EXPECT_FLOAT_EQ(second->getParameter(second, 0), 0.8f);
    VstHost::hostCallback(second, audioMasterAutomate, 0, 0, nullptr, 0.1f);
    ASSERT_EQ(callbacks.changes.size(), 1u);
    EXPECT_EQ(callbacks.changes[0], std::make_pair(0, 0.8f));

    ASSERT_TRUE(host.start());
    {
        const VstHost::AudioPass pass(host);
        ASSERT_EQ(pass.instances(), 2);
        float left[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        float right[8] = {};
        float* in[1] = {left};
        float* out[1] = {right};
        pass.process(1, in, out, 8);
        EXPECT_FLOAT_EQ(right[0], 0.8f) << "the second instance, resumed, at the copied value";
    }
    host.unload();
    EXPECT_EQ(plugin.state->instancesClosed.load() - closed, 2);
    EXPECT_EQ(plugin.state->misuses.load(), 0);
    EXPECT_EQ(plugin.state->unmatchedSuspends.load(), 0);
}

// The wrapper's parameter face reaches the plug-in's parameter entry; indexes outside the plug-in's are dropped.
TEST(VstHost, ParameterValuesReachThePlugin)
{
    TestPlugin plugin("gain");
    VstHost host(nullptr);
    host.setPluginParameter(0, 0.9f); // nothing loaded: nothing happens
    ASSERT_TRUE(host.load(plugin.url(), 0));
    host.setPluginParameter(0, 0.25f);
    EXPECT_FLOAT_EQ(host.parameterValue(0), 0.25f);
    host.setPluginParameter(1, 0.75f);
    host.setPluginParameter(-1, 0.75f);
    EXPECT_FLOAT_EQ(host.parameterValue(0), 0.25f);
    EXPECT_EQ(host.parameterValue(1), 0.0f);
}

} // namespace
} // namespace engine::fx::test
