// A tiny VST 2 plug-in for the host's tests: a gain with one parameter ("Gain", normalised value = gain, 0.5 at
// start) and two programs, which records what its host does (TestVstPluginState) and checks the rules a host keeps.
//
// One source, one library per kind (KESTRO_TEST_VST_KIND):
//   0 gain          stereo, VST 2.4, indexed program names
//   1 editor        as gain, with an editor of 50 x 30 pixels
//   2 shell         a shell listing two sub-plug-ins; creates the listed one when the host asks for its id
//   3 mono          one input, one output, VST version 1, no indexed program names
//   4 quad          two inputs, four outputs
//   5 null          the entry point refuses (returns null)
//   6 badmagic      the entry point returns a record without the magic
//   7 noreplacing   offers only accumulating processing
//   8 mainonly      as gain, with the entry point under the old name "main" only
//   9 noentry       no entry point at all
//  10 in1out2       one input, two outputs
//  11 in2out1       two inputs, one output
//  12 in4out2       four inputs (the last two a side-chain key), two outputs
//  13 in2out6       two inputs, six outputs
//  14 instrument    no input, one output
//  15 crash         the entry point dies of SIGSEGV
//  16 hang          as gain, but effOpen sleeps for a minute
//  17 wide          as gain, with 20 parameters "Param1" .. "Param20" (the first is the gain)
//
// Processing: outputs 0 and 1 are input (c modulo numInputs) times the gain (silence for an instrument); further
// outputs carry kExtraOutputMark. Each instance records the largest magnitude it saw on each input.

#include "TestVstPluginState.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace platform::vst;
using kestro::test::TestVstCall;
using kestro::test::TestVstPluginState;

namespace
{

enum Kind
{
    Gain = 0,
    Editor = 1,
    Shell = 2,
    Mono = 3,
    Quad = 4,
    Null = 5,
    BadMagic = 6,
    NoReplacing = 7,
    MainOnly = 8,
    NoEntry = 9,
    In1Out2 = 10,
    In2Out1 = 11,
    In4Out2 = 12,
    In2Out6 = 13,
    Instrument = 14,
    Crash = 15,
    Hang = 16,
    Wide = 17,
};

struct Channels
{
    int32_t inputs;
    int32_t outputs;
};
constexpr Channels kChannels[] = {{2, 2}, {2, 2}, {2, 2}, {1, 1}, {2, 4}, {2, 2}, {2, 2}, {2, 2}, {2, 2},
                                  {2, 2}, {1, 2}, {2, 1}, {4, 2}, {2, 6}, {0, 1}, {2, 2}, {2, 2}, {2, 2}};
constexpr int kWideParameters = 20;
constexpr Kind kKind = static_cast<Kind>(KESTRO_TEST_VST_KIND);

constexpr int32_t kShellIds[2] = {0x4b734131, 0x4b734232}; // 'KsA1', 'KsB2'
constexpr const char* kShellNames[2] = {"Kestro Shelled One", "Kestro Shelled Two"};

TestVstPluginState state;

struct Instance
{
    AEffect effect{};
    HostCallback host = nullptr;
    std::atomic<float> gain{0.5f};
    std::atomic<float> extra[kWideParameters]{}; // the wide kind's parameters after the first
    std::atomic<bool> resumed{false};
    std::atomic<bool> started{false};
    int ordinal = 0; // creation order within the library
    std::atomic<bool> closed{false};
    std::atomic<bool> firstProcessLogged{false};
    std::atomic<int> processing{0};
    std::atomic<int> blockSize{0};
    int program = 0;
    int shellCursor = 0;
};

// Closed instances stay allocated until the library goes, so that a host that processes after effClose is caught
// as a misuse rather than as a crash.
std::mutex instancesLock;
std::vector<Instance*>* instances = nullptr;

struct Cleanup
{
    ~Cleanup()
    {
        if (instances == nullptr)
            return;
        for (Instance* instance : *instances)
            delete instance;
        delete instances;
    }
} cleanup;

Instance* of(AEffect* effect)
{
    return static_cast<Instance*>(effect->object);
}

void record(int32_t opcode, int32_t index, intptr_t value, float opt)
{
    const int slot = state.callCount.fetch_add(1);
    if (slot < TestVstPluginState::kMaxCalls)
        state.calls[slot] = TestVstCall{opcode, index, value, opt};
}

void copy(void* ptr, const char* text)
{
    std::snprintf(static_cast<char*>(ptr), 64, "%s", text);
}

intptr_t dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt)
{
    Instance* self = of(effect);
    record(opcode, index, value, opt);
    const bool changesRunningState = opcode == effMainsChanged || opcode == effClose || opcode == effStopProcess ||
                                     opcode == effSetSampleRate || opcode == effSetBlockSize;
    if (changesRunningState && self->processing.load() != 0)
        state.misuses.fetch_add(1);
    // A suspend, or a stop, of an instance that was not resumed, or not started.
    if ((opcode == effMainsChanged && value == 0 && !self->resumed.load()) ||
        (opcode == effStopProcess && !self->started.load()))
        state.unmatchedSuspends.fetch_add(1);
    switch (opcode) {
    case effStartProcess:
        self->started = true;
        return 0;
    case effStopProcess:
        self->started = false;
        return 0;
    case effOpen:
        if (kKind == Hang)
            std::this_thread::sleep_for(std::chrono::minutes(1));
        return 0;
    case effClose:
        self->closed = true;
        state.instancesClosed.fetch_add(1);
        return 0;
    case effSetProgram:
        self->program = static_cast<int>(value);
        return 0;
    case effGetProgram:
        return self->program;
    case effGetProgramName:
        std::snprintf(static_cast<char*>(ptr), 24, "Program %c", 'A' + self->program);
        return 0;
    case effGetProgramNameIndexed:
        if (kKind == Mono)
            return 0;
        std::snprintf(static_cast<char*>(ptr), 24, "Program %c", static_cast<char>('A' + index));
        return 1;
    case effGetParamName:
        if (kKind == Wide)
            copy(ptr, ("Param" + std::to_string(index + 1)).c_str());
        else
            copy(ptr, "Gain");
        return 0;
    case effGetParamLabel:
        copy(ptr, "x");
        return 0;
    case effGetParamDisplay:
        std::snprintf(
            static_cast<char*>(ptr), 8, "%.2f",
            static_cast<double>(index > 0 && index < kWideParameters ? self->extra[index].load() : self->gain.load()));
        return 0;
    case effSetBlockSize:
        self->blockSize = static_cast<int>(value);
        return 0;
    case effMainsChanged:
        self->resumed = value != 0;
        self->firstProcessLogged = false;
        return 0;
    case effEditGetRect: {
        static ERect rect{0, 0, 30, 50};
        if (kKind != Editor)
            return 0;
        *static_cast<ERect**>(ptr) = &rect;
        return 1;
    }
    case effEditOpen:
        state.editorParent = reinterpret_cast<uintptr_t>(ptr);
        return 1;
    case effEditIdle:
        state.editorIdles.fetch_add(1);
        return 0;
    case effGetEffectName:
        copy(ptr, kKind == Shell ? "Kestro Test Shell" : "Kestro Test Gain");
        return 1;
    case effGetVendorString:
        copy(ptr, "Kestro Tests");
        return 1;
    case effGetProductString:
        copy(ptr, "Test Gain Product");
        return 1;
    case effGetVstVersion:
        return kKind == Mono ? 1 : 2400;
    case effShellGetNextPlugin:
        if (kKind != Shell || self->shellCursor >= 2)
            return 0;
        copy(ptr, kShellNames[self->shellCursor]);
        return kShellIds[self->shellCursor++];
    default:
        return 0;
    }
}

void process(AEffect* effect, float** inputs, float** outputs, int32_t frames)
{
    Instance* self = of(effect);
    self->processing.fetch_add(1);
    state.processCalls.fetch_add(1);
    if (!self->resumed.load() || self->closed.load() || frames > self->blockSize.load())
        state.misuses.fetch_add(1);
    if (!self->firstProcessLogged.exchange(true))
        record(TestVstPluginState::kProcessMark, 0, frames, 0.0f);
    int largest = state.largestBlock.load();
    while (frames > largest && !state.largestBlock.compare_exchange_weak(largest, frames)) {
    }
    if (self->ordinal < TestVstPluginState::kMaxInstances) {
        for (int c = 0; c < std::min(effect->numInputs, TestVstPluginState::kMaxInputs); ++c) {
            float peak = state.inputPeak[self->ordinal][c].load();
            for (int32_t i = 0; i < frames; ++i)
                peak = std::max(peak, std::fabs(inputs[c][i]));
            state.inputPeak[self->ordinal][c].store(peak);
        }
    }
    // Silent while suspended, as a real plug-in would be.
    const float gain = self->resumed.load() ? self->gain.load() : 0.0f;
    for (int c = 0; c < effect->numOutputs; ++c) {
        for (int32_t i = 0; i < frames; ++i) {
            if (c >= 2)
                outputs[c][i] = TestVstPluginState::kExtraOutputMark;
            else
                outputs[c][i] = effect->numInputs > 0 ? inputs[c % effect->numInputs][i] * gain : 0.0f;
        }
    }
    self->processing.fetch_sub(1);
}

void setParameter(AEffect* effect, int32_t index, float value)
{
    if (index > 0 && index < kWideParameters)
        of(effect)->extra[index] = value;
    else
        of(effect)->gain = value;
}

float getParameter(AEffect* effect, int32_t index)
{
    if (index > 0 && index < kWideParameters)
        return of(effect)->extra[index].load();
    return of(effect)->gain.load();
}

[[maybe_unused]] AEffect* create(HostCallback host)
{
    // Ask what a plug-in asks in its entry point, and report a change before the host knows the effect.
    state.hostVersion = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    state.currentId = host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f);
    state.vendorVersion = host(nullptr, audioMasterGetVendorVersion, 0, 0, nullptr, 0.0f);
    host(nullptr, audioMasterGetVendorString, 0, 0, state.vendor, 0.0f);
    host(nullptr, audioMasterGetProductString, 0, 0, state.product, 0.0f);
    char sizeWindow[] = "sizeWindow";
    char other[] = "sendVstEvents";
    state.canDoSizeWindow = host(nullptr, audioMasterCanDo, 0, 0, sizeWindow, 0.0f);
    state.canDoOther = host(nullptr, audioMasterCanDo, 0, 0, other, 0.0f);

    if (kKind == Crash)
        std::raise(SIGSEGV);
    if (kKind == Null)
        return nullptr;
    if (kKind == BadMagic) {
        static AEffect notAnEffect{};
        return &notAnEffect;
    }
    auto* self = new Instance();
    {
        std::lock_guard<std::mutex> guard(instancesLock);
        if (instances == nullptr)
            instances = new std::vector<Instance*>();
        instances->push_back(self);
    }
    AEffect& effect = self->effect;
    self->host = host;
    effect.magic = kEffectMagic;
    effect.dispatcher = &dispatcher;
    effect.setParameter = &setParameter;
    effect.getParameter = &getParameter;
    effect.numPrograms = 2;
    effect.numParams = kKind == Wide ? kWideParameters : 1;
    effect.numInputs = kChannels[kKind].inputs;
    effect.numOutputs = kChannels[kKind].outputs;
    effect.flags = kKind == NoReplacing ? 0 : effFlagsCanReplacing;
    if (kKind == Editor)
        effect.flags |= effFlagsHasEditor;
    effect.object = self;
    effect.uniqueID = 0x4b734761; // 'KsGa'
    effect.version = 1;
    if (kKind == NoReplacing)
        effect.process = &process;
    else
        effect.processReplacing = &process;
    if (kKind == Shell) {
        // Asked with a listed id: that sub-plug-in (a gain); otherwise the shell itself, which lists them.
        for (int32_t id : kShellIds) {
            if (state.currentId == id)
                effect.uniqueID = id;
        }
    }
    host(&effect, audioMasterAutomate, 0, 0, nullptr, 0.75f); // not yet in the host's table: no effect
    self->ordinal = state.instancesCreated.fetch_add(1);
    if (self->ordinal < TestVstPluginState::kMaxInstances)
        state.effects[self->ordinal] = &effect;
    state.lastEffect = &effect;
    state.host = host;
    return &effect;
}

} // namespace

extern "C" __attribute__((visibility("default"))) TestVstPluginState* kestroTestVstState()
{
    return &state;
}

#if KESTRO_TEST_VST_KIND == 8
extern "C" __attribute__((visibility("default"))) AEffect* testPluginOldEntry(HostCallback host) __asm__("main");
extern "C" AEffect* testPluginOldEntry(HostCallback host)
{
    return create(host);
}
#elif KESTRO_TEST_VST_KIND != 9
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    return create(host);
}
#endif
