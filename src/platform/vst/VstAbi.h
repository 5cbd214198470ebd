#pragma once

// Our declarations of the VST 2 plug-in binary interface, written from its published behaviour: the effect record a
// plug-in's entry point returns, the dispatcher and host-callback signatures, and the opcodes, flags and constants
// this host uses, under their published names and numbers. Only what the host sends or answers is declared.
//
// Layout: the record is read and written by plug-ins compiled elsewhere, so field order, types and sizes are the
// interface itself (checked by the static_asserts below for x86-64 Linux). Pointer-sized integers are intptr_t.

#include <cstddef>
#include <cstdint>

namespace platform::vst
{

struct AEffect;

// The host's answer to a plug-in: (effect, opcode, index, value, ptr, opt) -> result. `effect` is null while the
// plug-in's entry point runs for some plug-ins.
using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt);
// Accumulating (old) and replacing processing: `inputs` and `outputs` hold numInputs / numOutputs channel pointers.
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float parameter);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);
// The plug-in's exported entry point ("VSTPluginMain", in older plug-ins "main").
using PluginEntryProc = AEffect* (*)(HostCallback host);

// 'VstP': the first field of every valid effect record.
constexpr int32_t kEffectMagic = 0x56737450;

// The effect record, owned by the plug-in from its entry point until effClose.
struct AEffect
{
    int32_t magic; // kEffectMagic
    DispatcherProc dispatcher;
    ProcessProc process; // accumulating; deprecated
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    int32_t numPrograms;
    int32_t numParams;
    int32_t numInputs;
    int32_t numOutputs;
    int32_t flags; // VstAEffectFlags
    intptr_t resvd1;
    intptr_t resvd2;
    int32_t initialDelay;  // latency in samples
    int32_t realQualities; // deprecated
    int32_t offQualities;  // deprecated
    float ioRatio;         // deprecated
    void* object;          // the plug-in's own object
    void* user;            // free for the host
    int32_t uniqueID;
    int32_t version; // the plug-in's own version
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

static_assert(sizeof(void*) == 8, "the declarations are laid out for 64-bit plug-ins");
static_assert(offsetof(AEffect, dispatcher) == 8);
static_assert(offsetof(AEffect, numPrograms) == 40);
static_assert(offsetof(AEffect, flags) == 56);
static_assert(offsetof(AEffect, resvd1) == 64);
static_assert(offsetof(AEffect, initialDelay) == 80);
static_assert(offsetof(AEffect, object) == 96);
static_assert(offsetof(AEffect, uniqueID) == 112);
static_assert(offsetof(AEffect, processReplacing) == 120);
static_assert(offsetof(AEffect, future) == 136);
static_assert(sizeof(AEffect) == 192);

// AEffect::flags bits.
enum VstAEffectFlags : int32_t
{
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12,
};

// Host -> plug-in (AEffect::dispatcher).
enum AEffectOpcodes : int32_t
{
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,      // value: program index
    effGetProgram = 3,      // result: current program index
    effGetProgramName = 5,  // ptr: text buffer
    effGetParamLabel = 6,   // index; ptr: text buffer
    effGetParamDisplay = 7, // index; ptr: text buffer
    effGetParamName = 8,    // index; ptr: text buffer
    effSetSampleRate = 10,  // opt: rate in Hz
    effSetBlockSize = 11,   // value: largest frame count per process call
    effMainsChanged = 12,   // value: 0 suspend, 1 resume
    effEditGetRect = 13,    // ptr: ERect** the plug-in fills
    effEditOpen = 14,       // ptr: the parent window (an X11 window id here)
    effEditClose = 15,
    effEditIdle = 19,
    effGetProgramNameIndexed = 29, // index; ptr: text buffer; result 1 when supported
    effGetPlugCategory = 35,
    effGetEffectName = 45,      // ptr: text buffer
    effGetVendorString = 47,    // ptr: text buffer
    effGetProductString = 48,   // ptr: text buffer
    effGetVstVersion = 58,      // result: 2400 for version 2.4
    effShellGetNextPlugin = 70, // ptr: name buffer; result: the next sub-plug-in's id, 0 at the end
    effStartProcess = 71,
    effStopProcess = 72,
};

// Plug-in -> host (HostCallback).
enum AudioMasterOpcodes : int32_t
{
    audioMasterAutomate = 0, // index: parameter; opt: its new normalised value
    audioMasterVersion = 1,
    audioMasterCurrentId = 2, // the id of the (sub-)plug-in being created
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterGetVendorString = 32,  // ptr: text buffer
    audioMasterGetProductString = 33, // ptr: text buffer
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37, // ptr: the capability's text
};

// The editor's rectangle (effEditGetRect), in pixels.
struct ERect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// Text lengths the interface promises for buffers (terminator included). Plug-ins are known to write past the short
// ones, so this host hands every text request a buffer of kHostTextBytes.
constexpr int kVstMaxProgNameLen = 24;
constexpr int kVstMaxParamStrLen = 8;
constexpr int kVstMaxVendorStrLen = 64;
constexpr int kVstMaxProductStrLen = 64;
constexpr int kVstMaxEffectNameLen = 32;
constexpr int kHostTextBytes = 256;

} // namespace platform::vst
