/*
 * Runs the input mix through a VST plug-in whose path is a parameter of the effect. A new path
 * reaches setParameter(), which loads the plug-in, starts it and opens its editor, all under
 * loadLockM. process() does not take that lock: it pulls the mix into the buffer, splits it into
 * left and right blocks for the host and writes the result back. While bypassed, or with no
 * plug-in running, the mix passes through unchanged.
 */
#include "prisk/fx/VstWrapper.h"

#include "os/file/LogFile.h"
#include "prisk/ConnectionManager.h"
#include "prisk/fx/VstHost.h"

#include <algorithm>

namespace prisk::fx
{

using os::thread::ScopedCriticalSection;

namespace
{
// One frame is two 4-byte floats, so 4096 bytes make 512 frames.
constexpr int kStereoFrameBytes = 2 * 4;
} // namespace

VstWrapper::VstWrapper()
    : VstWrapper(ConnectionManager::instance())
{}

VstWrapper::VstWrapper(ConnectionManager* manager)
    : managerM(manager)
    , inLeftM(VstHost::kBlockSize)
    , inRightM(VstHost::kBlockSize)
    , outLeftM(VstHost::kBlockSize)
    , outRightM(VstHost::kBlockSize)
    , hostM(std::make_unique<VstHost>(this))
{
    pluginUrlM.nameM = String("Plugin URL");
    pluginUrlM.idM = kPluginUrlId;
    pluginUrlM.valueTypeM = 6;
    pluginUrlM.textValueM = pluginPathM;
    pluginUrlM.hasTextM = true;
    pluginUrlM.hasIntM = false;
    pluginUrlM.hasDoubleM = false;
    registerParameter(pluginUrlM);
    loadPlugin(pluginPathM);
    openPluginEditor(pluginPathM);
    managerM->registerItem(this, &plainFace(), true, true, String("VstWrapper"), 4, 2, 2);
}

VstWrapper::~VstWrapper()
{
    // Taken out of the manager before the plug-in goes, the reverse of the constructor's order.
    managerM->unregisterItem(&plainFace());
    hostM->unload();
    hostM.reset();
}

void VstWrapper::setParameter(const EffectParameter& parameter)
{
    if (parameter.idM != kPluginUrlId)
        return;
    // The record always holds text: the path.
    EffectParameter record(parameter);
    record.intValueM = 0;
    record.doubleValueM = 0.0;
    record.hasIntM = false;
    record.hasDoubleM = false;
    record.hasTextM = true;
    AudioEffectAbs::setParameter(record);
    // loadPlugin() and openPluginEditor() take this lock again, so it has to be reentrant. Holding
    // it throughout keeps another path from slipping in between the load and the editor.
    ScopedCriticalSection lock(loadLockM);
    pluginPathM = parameter.textValueM;
    loadPlugin(pluginPathM);
    openPluginEditor(pluginPathM);
}

bool VstWrapper::loadPlugin(const String& path)
{
    ScopedCriticalSection lock(loadLockM);
    pluginErrorM = String("");
    if (hostM->isLoaded())
        hostM->unload();
    if (path.isEmpty())
        return false;

    std::vector<VstShellEntry> entries(kShellCapacity);
    const int found = hostM->checkShell(path, entries.data(), kShellCapacity);
    // Of several plug-ins in a shell file the first one found is loaded; an id of 0 is passed when
    // none was found.
    if (!hostM->load(path, found > 0 ? entries[0].id : 0)) {
        pluginErrorM = hostM->lastError();
        log_message("", "VST plug-in not loaded: %s", pluginErrorM.c_str());
        return false;
    }
    // Has to follow load(), which resets the rate, and precedes start().
    hostM->setSampleRate(static_cast<int>(sampleRate()));
    const int inputs = hostM->numInputs();
    const int outputs = hostM->numOutputs();
    // process() passes two channel pointers per direction, so a plug-in with more channels would
    // read past those arrays.
    if (inputs > 2 || outputs > 2) {
        hostM->unload();
        pluginErrorM = path;
        pluginErrorM += ": the plug-in has ";
        pluginErrorM += inputs;
        pluginErrorM += " inputs and ";
        pluginErrorM += outputs;
        pluginErrorM += " outputs; at most 2 of each are supported";
        log_message("", "VST plug-in not loaded: %s", pluginErrorM.c_str());
        return false;
    }
    return hostM->start();
}

bool VstWrapper::openPluginEditor(const String& path)
{
    ScopedCriticalSection lock(loadLockM);
    // A missing editor is just noted; the plug-in stays loaded and goes on processing.
    if (hostM->isLoaded() && !hostM->openEditor())
        debugMessage("", "EDITOR NOT FOUND! exporting parameter names...");
    return hostM != nullptr;
}

String VstWrapper::pluginError() const
{
    ScopedCriticalSection lock(loadLockM);
    return pluginErrorM;
}

void VstWrapper::setPluginParameter(int32_t index, float value)
{
    hostM->setPluginParameter(index, value);
}

void VstWrapper::pluginParameterChanged(int32_t, float) {}

int VstWrapper::process(float* buffer, int bytes) noexcept
{
    const int result = DataReadAbs::read(buffer, bytes);
    if (isBypassed() != 0 || !hostM->isRunning())
        return result;
    const int frames = bytes / kStereoFrameBytes;
    float* inputs[2] = {inLeftM.data(), inRightM.data()};
    float* outputs[2] = {outLeftM.data(), outRightM.data()};
    for (int done = 0; done < frames;) {
        const int count = std::min(frames - done, static_cast<int>(VstHost::kBlockSize));
        float* block = buffer + 2 * done;
        for (int i = 0; i < count; ++i) {
            // Outputs begin as a copy of the input, so with a one-output plug-in the right channel
            // keeps the mix.
            inLeftM[i] = outLeftM[i] = block[2 * i];
            inRightM[i] = outRightM[i] = block[2 * i + 1];
        }
        if (!hostM->process(inputs, outputs, count))
            break; // taken away meanwhile: the rest stays the input mix
        for (int i = 0; i < count; ++i) {
            block[2 * i] = outLeftM[i];
            block[2 * i + 1] = outRightM[i];
        }
        done += count;
    }
    return result;
}

} // namespace prisk::fx
