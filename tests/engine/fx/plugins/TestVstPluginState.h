#pragma once

// What a test plug-in records about its host, shared with the tests. Each plug-in library holds one state for all its
// instances; a test reaches it through the library's exported function "kestroTestVstState" (dlopen the same file:
// the handle is shared with the host's, and holding it keeps the state across the host's unload).

#include "platform/vst/VstAbi.h"

#include <atomic>
#include <cstdint>

namespace kestro::test
{

// One dispatcher call, or a marker (opcode kProcessMark: the first replacing process call after a resume).
struct TestVstCall
{
    int32_t opcode;
    int32_t index;
    intptr_t value;
    float opt;
};

struct TestVstPluginState
{
    static constexpr int32_t kProcessMark = -1;
    static constexpr int kMaxCalls = 1 << 16;
    static constexpr int kMaxInstances = 64;
    static constexpr int kMaxInputs = 4;
    // What outputs past the first two carry.
    static constexpr float kExtraOutputMark = 100.0f;

    // Dispatcher calls of every instance in order (calls beyond kMaxCalls are counted, not kept).
    std::atomic<int> callCount{0};
    TestVstCall calls[kMaxCalls];

    std::atomic<int> instancesCreated{0};
    std::atomic<int> instancesClosed{0};

    // What the host answered during the last entry point.
    intptr_t hostVersion = 0;
    intptr_t currentId = 0;
    intptr_t vendorVersion = 0;
    intptr_t canDoSizeWindow = -1;
    intptr_t canDoOther = -1;
    char vendor[64] = {};
    char product[64] = {};

    // Processing.
    std::atomic<int64_t> processCalls{0};
    std::atomic<int> largestBlock{0};
    // Wrong use: processing while suspended or after effClose; a dispatcher call that suspends, reconfigures or
    // closes an instance while its processing runs; a block larger than the block size it was given.
    std::atomic<int> misuses{0};
    // effMainsChanged 0 to an instance that was not resumed, or effStopProcess to one that was not started.
    std::atomic<int> unmatchedSuspends{0};
    // Per instance (by creation order, the first kMaxInstances) and input: the largest magnitude processed.
    std::atomic<float> inputPeak[kMaxInstances][kMaxInputs] = {};

    // Editor.
    std::atomic<uintptr_t> editorParent{0};
    std::atomic<int> editorIdles{0};

    // The latest instance and the callback it was given, for tests that speak as the plug-in.
    std::atomic<platform::vst::AEffect*> lastEffect{nullptr};
    std::atomic<platform::vst::HostCallback> host{nullptr};
    // Every instance by creation order (the first kMaxInstances).
    std::atomic<platform::vst::AEffect*> effects[kMaxInstances] = {};
};

using TestVstStateProc = TestVstPluginState* (*)();

} // namespace kestro::test
