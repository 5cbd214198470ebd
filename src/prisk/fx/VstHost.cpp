/*
 * Loads one VST plug-in at a time and runs it for an audio thread, control calls and an editor
 * window. Control calls take lockM and reach the plug-in mostly through dispatch(), while
 * process() takes no lock and sees the instance through runningM alone. The order is load(), which
 * leaves the plug-in suspended, then setSampleRate(), then start(), which publishes the instance.
 * Before a running plug-in is suspended or closed, withdraw() takes the instance back and waits
 * for the current audio pass to end. Values read at load time stay readable until the next load().
 */
#include "prisk/fx/VstHost.h"

#include "os/file/LogFile.h"
#include "prisk/fx/VSTWrapperEffectCallbacksIf.h"

#include <algorithm>
#include <string>
#include <thread>

namespace prisk::fx
{

using namespace platform::vst;
using os::thread::ScopedCriticalSection;

namespace
{

// Reads up to the first zero byte, so the text must be terminated; dispatchText() sees to that.
String fromText(const std::array<char, VstHost::kTextBytes>& text)
{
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

// Gives 0 when nothing is loaded, so the editor callbacks need no check of their own before
// calling it.
intptr_t VstHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) const
{
    if (effectM == nullptr)
        return 0;
    return effectM->dispatcher(effectM, opcode, index, value, ptr, opt);
}

void VstHost::dispatchText(int32_t opcode, int32_t index, Text& text) const
{
    // Cleared first so that a plug-in that writes nothing yields empty text; the last byte is
    // zeroed afterwards in case the plug-in filled the whole buffer.
    text.fill('\0');
    dispatch(opcode, index, 0, text.data());
    text.back() = '\0';
}

void VstHost::fail(const String& path, const char* reason)
{
    lastErrorM = path;
    lastErrorM += reason;
}

bool VstHost::load(const String& path, int64_t shellId)
{
    ScopedCriticalSection lock(lockM);
    if (effectM != nullptr) {
        lastErrorM = String("a plug-in is loaded already");
        return false;
    }
    // Reset before the new instance exists, so a failed load leaves no values of the previous
    // plug-in behind.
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

    AEffect* effect = createInstance(libraryM, path, shellId);
    if (effect == nullptr)
        return false;
    if (effect->processReplacing == nullptr) {
        // Only replacing processing is provided for; the instance is closed again.
        fail(path, ": the plug-in offers no replacing process entry");
        // Called on the instance directly, because effectM is not set yet and dispatch() would do
        // nothing.
        effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
        libraryM.close();
        return false;
    }
    effectM = effect;
    // Registered before effOpen is sent, since a plug-in may call back into its host while it
    // opens.
    registerEffect(effect, this, shellId);
    initialise();
    // Needs the version that initialise() read, and leaves resumedM false so that start() does the
    // resume.
    suspend();
    return true;
}

void VstHost::initialise()
{
    debugMessage("", "HOST> Init sequence...");
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRateM);
    dispatch(effSetBlockSize, 0, blockSizeM);
    vstVersionM = static_cast<int32_t>(dispatch(effGetVstVersion));
    numInputsM = effectM->numInputs;
    numOutputsM = effectM->numOutputs;
    numProgramsM = effectM->numPrograms;
    numParamsM = effectM->numParams;
    canDoubleReplacingM = (effectM->flags & effFlagsCanDoubleReplacing) != 0;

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

void VstHost::gatherProgramsAndParameters()
{
    Text text{};
    // A plug-in without indexed program names is walked through its programs; it is put back on the program it
    // started on, so that loading it leaves its own choice in place.
    const intptr_t startProgram = dispatch(effGetProgram);
    bool programChanged = false;
    for (int32_t program = 0; program < numProgramsM; ++program) {
        text.fill('\0');
        // A return of 0 means no name came for this index, so the program is selected and asked
        // directly. With 8 such programs and a start on 3, programs 0 to 7 are selected in turn,
        // then 3 again.
        if (dispatch(effGetProgramNameIndexed, program, 0, text.data()) == 0) {
            dispatch(effSetProgram, 0, program);
            dispatchText(effGetProgramName, 0, text);
            programChanged = true;
        }
        text.back() = '\0';
        debugMessage("", "Program %03d: %s", program, text.data());
    }
    if (programChanged)
        dispatch(effSetProgram, 0, startProgram);

    Text label{};
    Text display{};
    for (int32_t parameter = 0; parameter < numParamsM; ++parameter) {
        dispatchText(effGetParamName, parameter, text);
        dispatchText(effGetParamLabel, parameter, label);
        dispatchText(effGetParamDisplay, parameter, display);
        const float value = effectM->getParameter != nullptr ? effectM->getParameter(effectM, parameter) : 0.0f;
        debugMessage("", "Param %03d: %s [%s %s] (normalized = %f)", parameter, text.data(), display.data(),
                     label.data(), static_cast<double>(value));
    }
}

void VstHost::suspend()
{
    debugMessage("", "HOST> Suspend effect...");
    // Sent from version 2 on; older plug-ins get just the mains switch. Processing stops before
    // the mains go off, and resume() mirrors that order.
    if (vstVersionM >= 2)
        dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    resumedM = false;
}

void VstHost::resume()
{
    dispatch(effMainsChanged, 0, 1);
    if (vstVersionM >= 2)
        dispatch(effStartProcess);
    resumedM = true;
}

// Must run before the plug-in is suspended or closed. runningM is cleared first and audioPassM
// read second, in one sequentially consistent order, so a pass that still got the old instance
// shows up here as an odd count, and a pass that begins later reads null.
void VstHost::withdraw() noexcept
{
    runningM.store(nullptr, std::memory_order_seq_cst);
    // Odd: process() is inside a pass that may have read the old instance; the pass ends within one process call.
    const uint64_t pass = audioPassM.load(std::memory_order_seq_cst);
    // Even means no pass is open: after 5 full passes the count is 10, and during the sixth it is
    // 11.
    if ((pass & 1u) == 0)
        return;
    int spins = 0;
    // Any change is enough, even if a new pass has begun already, as that one finds null.
    while (audioPassM.load(std::memory_order_seq_cst) == pass) {
        if (++spins > 64)
            std::this_thread::yield();
    }
}

// Takes no lock, so the audio thread does not wait for control calls. The odd and even count holds
// for one caller at a time. On false, the outputs are left as they were.
bool VstHost::process(float** inputs, float** outputs, int32_t frames) noexcept
{
    // Raised before the load; the other way round, withdraw() could see an even count while the
    // old instance is in use.
    audioPassM.fetch_add(1, std::memory_order_seq_cst);
    AEffect* effect = runningM.load(std::memory_order_seq_cst);
    if (effect != nullptr)
        effect->processReplacing(effect, inputs, outputs, frames);
    audioPassM.fetch_add(1, std::memory_order_seq_cst);
    return effect != nullptr;
}

bool VstHost::start()
{
    ScopedCriticalSection lock(lockM);
    if (effectM == nullptr)
        return false;
    if (!resumedM)
        resume();
    // Published last, once the plug-in is resumed.
    runningM.store(effectM, std::memory_order_seq_cst);
    return true;
}

// A rate given with nothing loaded is dropped, and load() goes back to the default, so set it
// after each load.
void VstHost::setSampleRate(int rate)
{
    ScopedCriticalSection lock(lockM);
    if (effectM == nullptr)
        return;
    sampleRateM = static_cast<float>(rate);
    // Remembered so the plug-in ends up as it was: one that is loaded but not started gets the
    // rate and stays suspended.
    const bool wasRunning = runningM.load() != nullptr;
    const bool wasResumed = resumedM;
    if (wasRunning)
        withdraw();
    if (wasResumed)
        suspend();
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRateM);
    if (wasResumed)
        resume();
    if (wasRunning)
        runningM.store(effectM, std::memory_order_seq_cst);
}

// The window is taken out under the lock, so that just one caller closes it, and closed without
// the lock, because editorClose() needs lockM.
void VstHost::closeEditor()
{
    std::unique_ptr<VstEditorWindow> editor;
    {
        ScopedCriticalSection lock(lockM);
        editor = std::move(editorM);
    }
    if (editor != nullptr)
        editor->close();
}

void VstHost::unload()
{
    // Comes before lockM is taken, while the plug-in can still answer effEditClose.
    closeEditor();
    ScopedCriticalSection lock(lockM);
    if (effectM == nullptr)
        return;
    withdraw();
    suspend();
    unregisterEffect(effectM);
    debugMessage("", "HOST> Close effect...");
    dispatch(effClose);
    libraryM.close();
    effectM = nullptr;
}

void VstHost::setPluginParameter(int32_t index, float value)
{
    ScopedCriticalSection lock(lockM);
    // The plug-in's entry is called directly, so the index is checked here: with 10 parameters, 0
    // to 9 pass and anything else is ignored.
    if (effectM != nullptr && effectM->setParameter != nullptr && index >= 0 && index < numParamsM)
        effectM->setParameter(effectM, index, value);
}

bool VstHost::openEditor()
{
    VstEditorWindow* window = nullptr;
    String title;
    {
        ScopedCriticalSection lock(lockM);
        if (effectM == nullptr || editorM != nullptr)
            return false;
        if ((effectM->flags & effFlagsHasEditor) == 0) {
            debugMessage("", "This plugin does not have an editor!");
            return false;
        }
        // Set before the window opens, so a second call meanwhile returns false.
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
    editorM.reset();
    return false;
}

void VstHost::editorOpen(unsigned long window)
{
    ScopedCriticalSection lock(lockM);
    debugMessage("", "HOST> Open editor...");
    dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
}

bool VstHost::editorRect(int& width, int& height)
{
    ScopedCriticalSection lock(lockM);
    debugMessage("", "HOST> Get editor rect..");
    ERect* rect = nullptr;
    dispatch(effEditGetRect, 0, 0, &rect);
    // Still null when nothing is loaded or the plug-in gave no rectangle. Otherwise the size is
    // the difference of the edges: left 20 and right 660 make a width of 640.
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
    return lastErrorM;
}

bool VstHost::isLoaded() const
{
    ScopedCriticalSection lock(lockM);
    return effectM != nullptr;
}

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
    if (effectM == nullptr || index < 0 || index >= numParamsM)
        return String("");
    dispatchText(effGetParamName, index, text);
    return fromText(text);
}

float VstHost::parameterValue(int32_t index) const
{
    ScopedCriticalSection lock(lockM);
    // A result of 0 can also be a real value, so it does not tell a caller that the index was bad.
    if (effectM == nullptr || effectM->getParameter == nullptr || index < 0 || index >= numParamsM)
        return 0.0f;
    return effectM->getParameter(effectM, index);
}

} // namespace prisk::fx
