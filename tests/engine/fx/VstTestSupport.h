#pragma once

// Test plug-ins and fixtures for the VST host and the plug-in wrapper.

#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/fx/VSTWrapperEffectCallbacksIf.h"
#include "engine/fx/VstWrapper.h"
#include "plugins/TestVstPluginState.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace engine::fx::test
{

using kestro::test::TestVstPluginState;

// The library file of a test plug-in kind ("gain", "editor", "shell", "mono", "quad", "null", "badmagic",
// "noreplacing", "mainonly", "noentry").
inline std::string vstPluginPath(const char* kind)
{
    return std::string(KESTRO_TEST_VST_DIR) + "/kestro_test_vst_" + kind + ".so";
}

// Holds a test plug-in's library open, so that what it recorded outlives the host's unload, and reads it.
class TestPlugin
{
  public:
    // A copy of a test plug-in elsewhere, by its file.
    struct File
    {
        std::string path;
    };

    explicit TestPlugin(const char* kind)
        : TestPlugin(File{vstPluginPath(kind)})
    {}
    explicit TestPlugin(const File& file)
        : pathM(file.path)
    {
        handleM = dlopen(pathM.c_str(), RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(handleM, nullptr) << dlerror();
        if (handleM != nullptr) {
            auto stateOf = reinterpret_cast<kestro::test::TestVstStateProc>(dlsym(handleM, "kestroTestVstState"));
            state = stateOf != nullptr ? stateOf() : nullptr;
        }
    }
    ~TestPlugin()
    {
        if (handleM != nullptr)
            dlclose(handleM);
    }
    TestPlugin(const TestPlugin&) = delete;
    TestPlugin& operator=(const TestPlugin&) = delete;

    [[nodiscard]] String url() const { return String(pathM.c_str()); }

    // The recorded dispatcher opcodes (and process markers) from `from` on.
    [[nodiscard]] std::vector<int32_t> opcodes(int from = 0) const
    {
        std::vector<int32_t> out;
        const int count = std::min(state->callCount.load(), TestVstPluginState::kMaxCalls);
        for (int i = from; i < count; ++i)
            out.push_back(state->calls[i].opcode);
        return out;
    }
    // The position of the first call with `opcode` (and `value`, unless -1) at or after `from`; -1 when none.
    [[nodiscard]] int find(int32_t opcode, intptr_t value = -1, int from = 0) const
    {
        const int count = std::min(state->callCount.load(), TestVstPluginState::kMaxCalls);
        for (int i = from; i < count; ++i) {
            if (state->calls[i].opcode == opcode && (value == -1 || state->calls[i].value == value))
                return i;
        }
        return -1;
    }
    [[nodiscard]] int calls() const { return state->callCount.load(); }
    // Speaks as the latest instance: reports a parameter change to its host.
    void reportChange(int32_t index, float value) const
    {
        state->host.load()(state->lastEffect.load(), platform::vst::audioMasterAutomate, index, 0, nullptr, value);
    }

    TestVstPluginState* state = nullptr;

  private:
    std::string pathM;
    void* handleM = nullptr;
};

// Records the changes a plug-in reports.
class RecordingCallbacks : public VSTWrapperEffectCallbacksIf
{
  public:
    void setPluginParameter(int32_t, float) override {}
    void pluginParameterChanged(int32_t index, float value) override { changes.emplace_back(index, value); }
    std::vector<std::pair<int32_t, float>> changes;
};

// Left: a 441 Hz sine at full scale; right: the same at half scale. Frame n of the stream is sample(n).
class SineSource : public DataReadAbs
{
  public:
    SineSource() { setSourceChannels(2); }
    static float left(int64_t frame) { return static_cast<float>(std::sin(2.0 * M_PI * 441.0 * frame / 44100.0)); }
    static float right(int64_t frame) { return 0.5f * left(frame); }
    int process(float* buffer, int bytes) noexcept override
    {
        for (int i = 0; i < bytes / 8; ++i, ++frameM) {
            buffer[2 * i] = left(frameM);
            buffer[2 * i + 1] = right(frameM);
        }
        return bytes;
    }

  private:
    int64_t frameM = 0;
};

// A wrapper on a private connection manager, fed by the sine.
class VstWrapperFixture : public ::testing::Test
{
  protected:
    VstWrapperFixture()
    {
        EXPECT_TRUE(manager.registerItem(this, &source, true, true, String("source"), 4, 2, 2));
        EXPECT_TRUE(manager.connect(&source, &wrapper.plainFace()));
    }
    ~VstWrapperFixture() override { manager.unregisterItem(&source); }

    void setUrl(const String& path)
    {
        EffectParameter record;
        record.idM = VstWrapper::kPluginUrlId;
        record.textValueM = path;
        record.hasTextM = true;
        wrapper.setParameter(record);
    }
    // Pulls `frames` frames; returns them with the frame number the first one has in the source's stream.
    std::vector<float> pull(int frames)
    {
        std::vector<float> out(static_cast<size_t>(frames) * 2, -99.0f);
        EXPECT_EQ(wrapper.process(out.data(), frames * 8), frames * 8);
        firstFrame = pulled;
        pulled += frames;
        return out;
    }
    // The largest difference between a pulled buffer and the sine scaled per channel.
    [[nodiscard]] float deviation(const std::vector<float>& out, float leftGain, float rightGain) const
    {
        float worst = 0.0f;
        for (size_t i = 0; i < out.size() / 2; ++i) {
            const int64_t frame = firstFrame + static_cast<int64_t>(i);
            worst = std::max(worst, std::fabs(out[2 * i] - leftGain * SineSource::left(frame)));
            worst = std::max(worst, std::fabs(out[2 * i + 1] - rightGain * SineSource::right(frame)));
        }
        return worst;
    }

    ConnectionManager manager;
    SineSource source;
    VstWrapper wrapper{&manager};
    int64_t pulled = 0;
    int64_t firstFrame = 0;
};

} // namespace engine::fx::test
