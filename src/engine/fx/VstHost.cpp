/*
 * Loads a VST 2 plug-in, runs one or more instances of it and answers questions about it. load()
 * or loadFirst() goes through adopt() to initialise(), addInstance() may add copies, and start()
 * switches them on and publishes their number in runningM. Control calls take lockM, while the
 * audio thread opens an AudioPass instead and reads that number. Before instances are suspended or
 * closed, withdraw() sets it to 0 and waits for an open pass. Editor windows are opened and closed
 * without lockM, since their callbacks take it.
 */
#include "engine/fx/VstHost.h"

#include "engine/fx/VSTWrapperEffectCallbacksIf.h"
#include "os/file/LogFile.h"

#include <algorithm>
#include <string>
#include <thread>

namespace engine::fx
{

using namespace platform::vst;
using os::thread::ScopedCriticalSection;

namespace
{

String fromText(const std::array<char, VstHost::kTextBytes>& text)
{
    // Reads up to the first zero byte, so the array must hold one; dispatchText() and
    // resetFields() see to that.
    return String::fromUtf8(text.data(), std::char_traits<char>::length(text.data()));
}

} // namespace

VstHost::VstHost(VSTWrapperEffectCallbacksIf* callbacks)
    : callbacksM(callbacks)
{}

VstHost::~VstHost()
{
    unload();
}

// Speaks to the first instance only, which stands for all of them in queries. Without a plug-in
// the answer is 0, the same as a plug-in's "not handled".
intptr_t VstHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const
{
    AEffect* effect = effectsM[0];
    if (effect == nullptr)
        return 0;
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// Passes no data pointer, so it suits only opcodes that need none. Entries below instanceCountM
// are never null.
void VstHost::dispatchAll(int32_t opcode, int32_t index, intptr_t value, float opt) const
{
    for (int i = 0; i < instanceCountM; ++i)
        effectsM[i]->dispatcher(effectsM[i], opcode, index, value, nullptr, opt);
}

void VstHost::dispatchText(int32_t opcode, int32_t index, Text& text) const
{
    // Cleared first, so a plug-in that ignores the opcode yields an empty text rather than the
    // previous one; the last byte is then forced to zero in case the text filled the array.
    text.fill('\0');
    dispatch(opcode, index, 0, text.data());
    text.back() = '\0';
}

void VstHost::fail(const String& path, const char* reason)
{
    lastErrorM = path;
    lastErrorM += reason;
}

// Clears the last error too, so it must run before the loading steps that may record a new one.
// The callers run it after their "loaded already" test, which leaves a loaded plug-in's fields
// alone.
void VstHost::resetFields()
{
    blockSizeM = kBlockSize;
    sampleRateM = kDefaultSampleRate;
    vstVersionM = 0;
    categoryM = 0;
    numInputsM = 0;
    numOutputsM = 0;
    numProgramsM = 0;
    numParamsM = 0;
    canDoubleReplacingM = false;
    resumedM = false;
    effectNameM.fill('\0');
    vendorM.fill('\0');
    productM.fill('\0');
    lastErrorM = String("");
}

bool VstHost::load(const String& path, int64_t shellId)
{
    ScopedCriticalSection lock(lockM);
    if (effectsM[0] != nullptr) {
        lastErrorM = String("a plug-in is loaded already");
        return false;
    }
    resetFields();
    if (!openLibrary(libraryM, path))
        return false;
    // adopt() deals with a null instance and closes the library, so the result needs no test here.
    return adopt(createInstance(libraryM, path, shellId), path, shellId);
}

bool VstHost::loadFirst(const String& path)
{
    ScopedCriticalSection lock(lockM);
    if (effectsM[0] != nullptr) {
        lastErrorM = String("a plug-in is loaded already");
        return false;
    }
    resetFields();
    debugMessage("", "checking plugin %s if shelled...", path.c_str());
    if (!openLibrary(libraryM, path))
        return false;
    AEffect* effect = createInstance(libraryM, path, 0);
    if (effect == nullptr) {
        libraryM.close();
        return false;
    }
    // Registered only while it is being asked for its entries, then withdrawn again: adopt()
    // registers the chosen instance itself, with its own shell id.
    registerEffect(effect, this, 0);
    Text name{};
    const intptr_t firstId = nextShellEntry(effect, name);
    unregisterEffect(effect);
    if (firstId == 0)
        return adopt(effect, path, 0); // no shell: the instance made for asking is the plug-in
    // A shell: the instance that listed its sub-plug-ins goes, the first sub-plug-in is created from the same library.
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    // The library stays open between closing the listing instance and creating this one; if the
    // creation fails, adopt() closes it.
    return adopt(createInstance(libraryM, path, firstId), path, firstId);
}

// Takes over the instance and the open library. On failure both are closed and effectsM stays
// empty, so another load can follow. The caller holds lockM.
bool VstHost::adopt(AEffect* effect, const String& path, int64_t shellId)
{
    if (effect == nullptr) {
        libraryM.close();
        return false;
    }
    if (effect->processReplacing == nullptr) {
        // Only replacing processing is provided for; the instance is closed again.
        fail(path, ": the plug-in offers no replacing process entry");
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        libraryM.close();
        return false;
    }
    // These fields are set before initialise(), whose dispatch() calls go to effectsM[0].
    // Registration precedes effOpen, so a plug-in that calls the host while opening is already
    // known. The audio thread sees nothing yet: runningM changes only in start().
    effectsM[0] = effect;
    instanceCountM = 1;
    shellIdM = shellId;
    pathM = path;
    registerEffect(effect, this, shellId);
    initialise();
    return true;
}

bool VstHost::addInstance()
{
    ScopedCriticalSection lock(lockM);
    // Refused once resumed, because resume() switches on only the instances present at that moment
    // and a later one would miss effMainsChanged.
    if (effectsM[0] == nullptr || resumedM || instanceCountM >= kMaxInstances) {
        lastErrorM = String("no further instance can be added now");
        return false;
    }
    AEffect* effect = createInstance(libraryM, pathM, shellIdM);
    if (effect == nullptr)
        return false;
    // The instances must agree in channel counts, as callers size their pointer arrays from the
    // first one's. A mismatch closes only the new instance; the existing ones stay.
    if (effect->processReplacing == nullptr || effect->numInputs != numInputsM || effect->numOutputs != numOutputsM) {
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        fail(pathM, ": a further instance of the plug-in differs from the first");
        return false;
    }
    effectsM[instanceCountM++] = effect;
    registerEffect(effect, this, shellIdM, effectsM[0]);
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, sampleRateM);
    effect->dispatcher(effect, effSetBlockSize, 0, blockSizeM, nullptr, 0.0f);
    // It starts where the first one stands.
    for (int32_t parameter = 0; parameter < numParamsM; ++parameter) {
        if (effectsM[0]->getParameter != nullptr && effect->setParameter != nullptr)
            effect->setParameter(effect, parameter, effectsM[0]->getParameter(effectsM[0], parameter));
    }
    return true;
}

// Opens the plug-in and gives it rate and block size before asking anything. The counts are read
// after effOpen, so they include what the plug-in set while opening. The version kept here later
// decides whether suspend() and resume() send the start and stop opcodes.
void VstHost::initialise()
{
    debugMessage("", "HOST> Init sequence...");
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRateM);
    dispatch(effSetBlockSize, 0, blockSizeM);
    vstVersionM = static_cast<int32_t>(dispatch(effGetVstVersion));
    numInputsM = effectsM[0]->numInputs;
    numOutputsM = effectsM[0]->numOutputs;
    numProgramsM = effectsM[0]->numPrograms;
    numParamsM = effectsM[0]->numParams;
    canDoubleReplacingM = (effectsM[0]->flags & effFlagsCanDoubleReplacing) != 0;

    debugMessage("", "HOST: Gathering properties...");
    dispatchText(effGetEffectName, 0, effectNameM);
    dispatchText(effGetVendorString, 0, vendorM);
    dispatchText(effGetProductString, 0, productM);
    categoryM = static_cast<int32_t>(dispatch(effGetPlugCategory));
    debugMessage("", "Name = %s\nVendor = %s\nProduct = %s", effectNameM.data(), vendorM.data(), productM.data());
    debugMessage("", "numPrograms = %d\nnumParams = %d\nnumInputs = %d\nnumOutputs = %d\n", numProgramsM, numParamsM,
                 numInputsM, numOutputsM);
    gatherProgramsAndParameters();
}

// The names and values read here go only to debugMessage(); nothing is stored, and later queries
// ask the plug-in again.
void VstHost::gatherProgramsAndParameters()
{
    Text text{};
    // A plug-in without indexed program names is walked through its programs; it is put back on the program it
    // started on, so that loading it leaves its own choice in place.
    const intptr_t startProgram = dispatch(effGetProgram);
    bool programChanged = false;
    for (int32_t program = 0; program < numProgramsM; ++program) {
        text.fill('\0');
        // A return of 0 means the plug-in cannot name a program by index, so the program is
        // selected and asked for its own name.
        if (dispatch(effGetProgramNameIndexed, program, 0, text.data()) == 0) {
            dispatch(effSetProgram, 0, program);
            dispatchText(effGetProgramName, 0, text);
            programChanged = true;
        }
        text.back() = '\0';
        debugMessage("", "Program %03d: %s", program, text.data());
    }
    // Skipped when all names came by index, since the program was then never switched.
    if (programChanged)
        dispatch(effSetProgram, 0, startProgram);

    Text label{};
    Text display{};
    for (int32_t parameter = 0; parameter < numParamsM; ++parameter) {
        dispatchText(effGetParamName, parameter, text);
        dispatchText(effGetParamLabel, parameter, label);
        dispatchText(effGetParamDisplay, parameter, display);
        const float value =
            effectsM[0]->getParameter != nullptr ? effectsM[0]->getParameter(effectsM[0], parameter) : 0.0f;
        debugMessage("", "Param %03d: %s [%s %s] (normalized = %f)", parameter, text.data(), display.data(),
                     label.data(), static_cast<double>(value));
    }
}

void VstHost::suspend()
{
    if (!resumedM)
        return; // a fresh or suspended instance is not suspended again
    debugMessage("", "HOST> Suspend effect...");
    // Processing is stopped before the mains go off, the reverse of resume(). A plug-in reporting
    // 2400 gets both opcodes, one reporting 0 or 1 only effMainsChanged.
    if (vstVersionM >= 2)
        dispatchAll(effStopProcess);
    dispatchAll(effMainsChanged, 0, 0);
    resumedM = false;
}

void VstHost::resume()
{
    if (resumedM)
        return;
    dispatchAll(effMainsChanged, 0, 1);
    if (vstVersionM >= 2)
        dispatchAll(effStartProcess);
    resumedM = true;
}

// Takes the instances away from the audio thread and returns only when no pass can still be using
// them. The caller must keep runningM from being set again meanwhile, which holding lockM does.
void VstHost::withdraw() noexcept
{
    // Store first, then load; AudioPass does the mirror image, incrementing its counter and then
    // loading runningM. In the single order of seq_cst operations either the load below sees the
    // open pass, or that pass reads 0 instances. With weaker ordering both could miss each other.
    runningM.store(0, std::memory_order_seq_cst);
    // Odd: an AudioPass is open that may have seen the instances; it ends within one process call of the effect.
    const uint64_t pass = audioPassM.load(std::memory_order_seq_cst);
    if ((pass & 1u) == 0)
        return;
    int spins = 0;
    // Waits for a change, not for an even value. If 7 was seen, 8 means the pass ended, and 9
    // means a newer one has begun, which has already read 0 and need not be waited for.
    while (audioPassM.load(std::memory_order_seq_cst) == pass) {
        // Spins briefly for a pass that is about to end, then yields so the audio thread can get
        // the processor.
        if (++spins > 64)
            std::this_thread::yield();
    }
}

// Makes the counter odd before looking at runningM; withdraw() relies on that order. Only one pass
// may be open at a time, as a second would make the counter even again and hide the first.
VstHost::AudioPass::AudioPass(VstHost& host) noexcept
    : hostM(host)
{
    hostM.audioPassM.fetch_add(1, std::memory_order_seq_cst);
    instancesM = hostM.runningM.load(std::memory_order_seq_cst);
}

VstHost::AudioPass::~AudioPass()
{
    // Back to even, which releases a waiting withdraw(). The instances must not be touched after
    // this.
    hostM.audioPassM.fetch_add(1, std::memory_order_seq_cst);
}

// `instance` must be below the number this pass read; it is not checked. The entry point needs no
// null test, as adopt() and addInstance() turn away instances without one.
void VstHost::AudioPass::process(int instance, float** inputs, float** outputs, int32_t frames) const noexcept
{
    AEffect* effect = hostM.effectsM[static_cast<size_t>(instance)];
    effect->processReplacing(effect, inputs, outputs, frames);
}

// Runs the first instance only. On false the output buffers are left untouched, so the caller must
// supply the sound itself.
bool VstHost::process(float** inputs, float** outputs, int32_t frames) noexcept
{
    const AudioPass pass(*this);
    if (pass.instances() == 0)
        return false;
    pass.process(0, inputs, outputs, frames);
    return true;
}

bool VstHost::start()
{
    ScopedCriticalSection lock(lockM);
    if (effectsM[0] == nullptr)
        return false;
    // Resumed before the number is published, so the audio thread never meets an instance that is
    // still switched off. A repeated call changes nothing.
    resume();
    runningM.store(instanceCountM, std::memory_order_seq_cst);
    return true;
}

void VstHost::setSampleRate(int rate)
{
    ScopedCriticalSection lock(lockM);
    // Without a plug-in the rate is not remembered, and each load starts from kDefaultSampleRate,
    // so it has to be set after loading.
    if (effectsM[0] == nullptr)
        return;
    sampleRateM = static_cast<float>(rate);
    // Both states are noted so the call leaves them as it found them. With two instances running,
    // runningM goes from 2 to 0 and back to 2, and process() returns false in between.
    const int running = runningM.load();
    const bool wasResumed = resumedM;
    if (running != 0)
        withdraw();
    suspend();
    // Sent between suspend() and resume(), so no instance gets a new rate while it is switched on.
    dispatchAll(effSetSampleRate, 0, 0, sampleRateM);
    if (wasResumed)
        resume();
    if (running != 0)
        runningM.store(running, std::memory_order_seq_cst);
}

void VstHost::closeEditor()
{
    std::unique_ptr<VstEditorWindow> editor;
    {
        ScopedCriticalSection lock(lockM);
        // Moved out under the lock and closed after it is released: the window's thread calls
        // editorClose(), which takes lockM, and would otherwise wait for this thread. The move
        // also means that of two callers only one gets the window.
        editor = std::move(editorM);
    }
    if (editor != nullptr)
        editor->close();
}

// The order matters: the editor goes while its plug-in still exists, the audio thread is kept out
// before the instances are suspended, and effClose comes before the library closes, because the
// plug-in's code lives there. Names and counts keep their last values until the next load.
void VstHost::unload()
{
    closeEditor();
    ScopedCriticalSection lock(lockM);
    if (effectsM[0] == nullptr)
        return;
    withdraw();
    suspend();
    for (int i = 0; i < instanceCountM; ++i)
        unregisterEffect(effectsM[i]);
    debugMessage("", "HOST> Close effect...");
    dispatchAll(effClose);
    libraryM.close();
    effectsM.fill(nullptr);
    instanceCountM = 0;
    shellIdM = 0;
}

void VstHost::setPluginParameter(int32_t index, float value)
{
    ScopedCriticalSection lock(lockM);
    if (index < 0 || index >= numParamsM)
        return;
    // Each instance gets the value, so that both sides of a dual mono plug-in keep sounding alike.
    for (int i = 0; i < instanceCountM; ++i) {
        if (effectsM[i]->setParameter != nullptr)
            effectsM[i]->setParameter(effectsM[i], index, value);
    }
}

bool VstHost::openEditor()
{
    bool closedByUser = false;
    {
        ScopedCriticalSection lock(lockM);
        // A window that exists but is not shown was closed by the user; it still occupies editorM
        // and has to go before a new one can be made.
        closedByUser = editorM != nullptr && !editorM->isShown();
    }
    if (closedByUser)
        closeEditor(); // the hidden window goes; the editor opens again in a new one
    VstEditorWindow* window = nullptr;
    String title;
    {
        ScopedCriticalSection lock(lockM);
        if (effectsM[0] == nullptr || editorM != nullptr)
            return false;
        if ((effectsM[0]->flags & effFlagsHasEditor) == 0) {
            debugMessage("", "This plugin does not have an editor!");
            return false;
        }
        // Stored before it is opened, so that a second call arriving meanwhile finds it and
        // returns false.
        editorM = std::make_unique<VstEditorWindow>(static_cast<VstEditorClient&>(*this));
        window = editorM.get();
        title = fromText(effectNameM);
    }
    // Without the lock: the window's thread opens the editor through it.
    std::string error;
    if (window->open(title.c_str(), error))
        return true;
    debugMessage("", "HOST> Editor not opened: %s", error.c_str());
    ScopedCriticalSection lock(lockM);
    // Dropped after a failed open, so that a later call can try again.
    editorM.reset();
    return false;
}

void VstHost::editorOpen(unsigned long window)
{
    ScopedCriticalSection lock(lockM);
    debugMessage("", "HOST> Open editor...");
    // effEditOpen takes the parent window in its pointer argument, so the window number is
    // converted to a pointer that is never dereferenced here.
    dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
}

bool VstHost::editorRect(int& width, int& height)
{
    ScopedCriticalSection lock(lockM);
    debugMessage("", "HOST> Get editor rect..");
    // The plug-in sets this to a rectangle of its own, which is only read here and not freed. It
    // stays null when the plug-in gives none, and then width and height are left unchanged.
    ERect* rect = nullptr;
    dispatch(effEditGetRect, 0, 0, &rect);
    if (rect == nullptr)
        return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return true;
}

void VstHost::editorIdle()
{
    ScopedCriticalSection lock(lockM);
    dispatch(effEditIdle);
}

void VstHost::editorClose()
{
    ScopedCriticalSection lock(lockM);
    debugMessage("", "HOST> Close editor..");
    dispatch(effEditClose);
}

String VstHost::lastError() const
{
    ScopedCriticalSection lock(lockM);
    // Returned by value, so the text stays valid after the lock is released and the next load
    // clears the member.
    return lastErrorM;
}

bool VstHost::isLoaded() const
{
    ScopedCriticalSection lock(lockM);
    return effectsM[0] != nullptr;
}

int VstHost::instances() const
{
    ScopedCriticalSection lock(lockM);
    return instanceCountM;
}

// Like the other stored properties, this keeps the value of the last plug-in after unload();
// isLoaded() tells whether it is current.
int VstHost::numInputs() const
{
    ScopedCriticalSection lock(lockM);
    return numInputsM;
}

int VstHost::numOutputs() const
{
    ScopedCriticalSection lock(lockM);
    return numOutputsM;
}

int VstHost::numPrograms() const
{
    ScopedCriticalSection lock(lockM);
    return numProgramsM;
}

int VstHost::numParams() const
{
    ScopedCriticalSection lock(lockM);
    return numParamsM;
}

int VstHost::vstVersion() const
{
    ScopedCriticalSection lock(lockM);
    return vstVersionM;
}

int VstHost::category() const
{
    ScopedCriticalSection lock(lockM);
    return categoryM;
}

bool VstHost::canDoubleReplacing() const
{
    ScopedCriticalSection lock(lockM);
    return canDoubleReplacingM;
}

float VstHost::sampleRate() const
{
    ScopedCriticalSection lock(lockM);
    return sampleRateM;
}

String VstHost::effectName() const
{
    ScopedCriticalSection lock(lockM);
    return fromText(effectNameM);
}

String VstHost::vendor() const
{
    ScopedCriticalSection lock(lockM);
    return fromText(vendorM);
}

String VstHost::product() const
{
    ScopedCriticalSection lock(lockM);
    return fromText(productM);
}

String VstHost::parameterName(int32_t index) const
{
    ScopedCriticalSection lock(lockM);
    Text text{};
    // numParamsM outlives unload(), so a valid index alone does not prove that a plug-in is there.
    if (effectsM[0] == nullptr || index < 0 || index >= numParamsM)
        return String("");
    dispatchText(effGetParamName, index, text);
    return fromText(text);
}

float VstHost::parameterValue(int32_t index) const
{
    ScopedCriticalSection lock(lockM);
    // The getter is optional, and 0 stands in for a missing one as well as for a bad index.
    if (effectsM[0] == nullptr || effectsM[0]->getParameter == nullptr || index < 0 || index >= numParamsM)
        return 0.0f;
    return effectsM[0]->getParameter(effectsM[0], index);
}

String VstHost::parameterText(int32_t index) const
{
    ScopedCriticalSection lock(lockM);
    if (effectsM[0] == nullptr || index < 0 || index >= numParamsM)
        return String("");
    Text display{};
    Text label{};
    dispatchText(effGetParamDisplay, index, display);
    dispatchText(effGetParamLabel, index, label);
    std::string text(display.data());
    const std::string unit(label.data());
    const auto trim = [](std::string& value) {
        const size_t first = value.find_first_not_of(' ');
        const size_t last = value.find_last_not_of(' ');
        // A text of spaces only has no first non-space, and substr() would throw on that position,
        // so it becomes empty directly.
        value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    };
    trim(text);
    std::string trimmedUnit = unit;
    trim(trimmedUnit);
    if (!trimmedUnit.empty())
        text += (text.empty() ? "" : " ") + trimmedUnit;
    return String::fromUtf8(text.data(), text.size());
}

bool VstHost::hasEditor() const
{
    ScopedCriticalSection lock(lockM);
    // The null test comes first, as the flags are read from the instance itself.
    return effectsM[0] != nullptr && (effectsM[0]->flags & effFlagsHasEditor) != 0;
}

} // namespace engine::fx
