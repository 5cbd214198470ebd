#include "FxTestEffects.h"
#include "VstTestSupport.h"
#include "engine/fx/VstHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace engine::fx::test
{
namespace
{

// Swapping plug-ins (good and bad paths, every channel layout, an instrument) while one thread pulls periods and
// another sets a plug-in parameter: every frame is either the input (no plug-in) or what a running plug-in makes of it,
// never the silence of a suspended plug-in or anything else; no plug-in is processed while suspended or closed, nor
// suspended or closed while it processes; every instance ends closed. Run under --tsan as well.
TEST(VstConcurrency, SwappingPluginsWhileAThreadPullsPeriods)
{
    TestPlugin gain("gain");
    TestPlugin mono("mono");
    TestPlugin oldEntry("mainonly");
    TestPlugin quad("quad");
    TestPlugin monoSum("in1out2");
    TestPlugin instrument("instrument");
    ConnectionManager manager;
    ConstantSource source(1.0f);
    VstWrapper wrapper(&manager);
    ASSERT_TRUE(manager.registerItem(&source, &source, true, true, String("source"), 4, 2, 2));
    ASSERT_TRUE(manager.connect(&source, &wrapper.plainFace()));

    std::atomic<bool> running{true};
    std::atomic<int64_t> periods{0};
    std::atomic<int64_t> processedPeriods{0};
    std::atomic<int64_t> wrongFrames{0};
    std::thread audio([&] {
        std::vector<float> buffer(2 * 700);
        while (running.load()) {
            wrapper.process(buffer.data(), static_cast<int>(buffer.size() * 4));
            bool processed = false;
            for (size_t i = 0; i < buffer.size(); i += 2) {
                const float left = buffer[i];
                const float right = buffer[i + 1];
                const bool dry = left == 1.0f && right == 1.0f;
                const bool stereo = left == 0.5f && right == 0.5f;
                if (!dry && !stereo)
                    wrongFrames.fetch_add(1);
                processed = processed || !dry;
            }
            if (processed)
                processedPeriods.fetch_add(1);
            periods.fetch_add(1);
        }
    });
    std::thread controller([&] {
        while (running.load()) {
            wrapper.setPluginParameter(0, 0.5f); // the plug-ins' own value: the output stays recognisable
            std::this_thread::yield();
        }
    });

    const String urls[] = {gain.url(),     mono.url(), String(""),    String("/no/such/plugin.so"),
                           oldEntry.url(), quad.url(), monoSum.url(), instrument.url(),
                           gain.url()};
    for (int round = 0; round < 6; ++round) {
        for (const String& url : urls) {
            EffectParameter record;
            record.idM = VstWrapper::kPluginUrlId;
            record.textValueM = url;
            record.hasTextM = true;
            wrapper.setParameter(record);
            // Let the audio thread through a few periods with whatever is loaded now.
            const int64_t seen = periods.load();
            while (periods.load() < seen + 3)
                std::this_thread::yield();
        }
    }
    running.store(false);
    audio.join();
    controller.join();
    wrapper.loadPlugin(String(""));
    manager.unregisterItem(&source);

    EXPECT_EQ(wrongFrames.load(), 0);
    EXPECT_GT(processedPeriods.load(), 0);
    for (const TestPlugin* plugin : {&gain, &mono, &oldEntry, &quad, &monoSum, &instrument}) {
        EXPECT_EQ(plugin->state->misuses.load(), 0);
        EXPECT_EQ(plugin->state->unmatchedSuspends.load(), 0);
        EXPECT_GT(plugin->state->instancesCreated.load(), 0);
        EXPECT_EQ(plugin->state->instancesClosed.load(), plugin->state->instancesCreated.load());
    }
    for (const TestPlugin* plugin : {&gain, &mono, &quad, &monoSum})
        EXPECT_GT(plugin->state->processCalls.load(), 0);
    EXPECT_EQ(instrument.state->processCalls.load(), 0);
}

} // namespace
} // namespace engine::fx::test
