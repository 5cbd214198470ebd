/*
 * Runs one VST plug-in as an effect on an interleaved stereo stream. A new path in the URL
 * parameter makes the wrapper unload the old plug-in, load the new one, pick a channel routing and
 * start it, all under the load lock. The audio path takes no lock: it opens a pass on the host,
 * and the routing is replaced only while no plug-in runs. Parameter changes the plug-in reports
 * travel the other way, through atomic slots and a bit mask that a reader collects.
 */
#include "engine/fx/VstWrapper.h"

#include "engine/ConnectionManager.h"
#include "engine/fx/VstChannelRouting.h"
#include "engine/fx/VstHost.h"
#include "os/file/LogFile.h"

#include <algorithm>

namespace engine::fx
{

using os::thread::ScopedCriticalSection;

namespace
{
constexpr int kStereoFrameBytes = 2 * 4;
} // namespace

VstWrapper::VstWrapper()
    : VstWrapper(ConnectionManager::instance())
{}

VstWrapper::VstWrapper(ConnectionManager* manager)
    : managerM(manager)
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
    // Unregistered first, then unloaded while the other members still exist, because a closing
    // plug-in can still report parameter changes to this object.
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
    // Held over both calls, which take it again, so that no other load comes between the new path,
    // its plug-in and its editor.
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
    reportedMaskM.store(0, std::memory_order_release); // reports of the plug-in that went
    if (path.isEmpty())
        return false;

    if (!hostM->loadFirst(path)) {
        pluginErrorM = hostM->lastError();
        log_message("", "VST plug-in not loaded: %s", pluginErrorM.c_str());
        return false;
    }
    hostM->setSampleRate(static_cast<int>(sampleRate()));
    const int inputs = hostM->numInputs();
    const int outputs = hostM->numOutputs();
    const VstChannelRouting::Layout layout = VstChannelRouting::layoutFor(inputs, outputs);
    // Setting the error is enough to refuse: it skips the loop below and leads to the shared
    // unload.
    if (layout == VstChannelRouting::Layout::Instrument) {
        pluginErrorM = path;
        pluginErrorM += " is an instrument, not an effect";
    }
    for (int i = 1; pluginErrorM.isEmpty() && i < VstChannelRouting::instancesFor(layout); ++i) {
        if (!hostM->addInstance())
            pluginErrorM = hostM->lastError();
    }
    // A failed addInstance() leaves the first instance loaded, so it has to be unloaded here.
    if (!pluginErrorM.isEmpty()) {
        hostM->unload();
        log_message("", "VST plug-in not loaded: %s", pluginErrorM.c_str());
        return false;
    }
    // No plug-in runs here: the audio thread does not read the routing.
    routingM = std::make_unique<VstChannelRouting>(inputs, outputs, VstHost::kBlockSize);
    // Must follow the routing's creation: process() dereferences routingM as soon as it sees
    // running instances.
    return hostM->start();
}

bool VstWrapper::openPluginEditor(const String& path)
{
    ScopedCriticalSection lock(loadLockM);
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

void VstWrapper::pluginParameterChanged(int32_t index, float value)
{
    if (index < 0 || index >= kReportedParameters)
        return;
    // The value goes in before its bit, whose release pairs with the acquire in
    // takeReportedParameters(). Index 3 sets mask bit 8; a repeated report before collection
    // overwrites the earlier value.
    reportedM[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
    reportedMaskM.fetch_or(1u << index, std::memory_order_release);
}

// Fetches and clears the mask in one step, so a report arriving afterwards sets its bit again for
// the next call. Entries of `values` whose bit is clear are left untouched.
uint32_t VstWrapper::takeReportedParameters(ReportedValues& values)
{
    const uint32_t mask = reportedMaskM.exchange(0, std::memory_order_acquire);
    for (int index = 0; index < kReportedParameters; ++index) {
        if ((mask & (1u << index)) != 0)
            values[static_cast<size_t>(index)] = reportedM[static_cast<size_t>(index)].load(std::memory_order_relaxed);
    }
    return mask;
}

int VstWrapper::process(float* buffer, int bytes) noexcept
{
    const int result = DataReadAbs::read(buffer, bytes);
    if (isBypassed() != 0)
        return result;
    // Opened before routingM is read: while the pass sees instances, unload() waits, so the
    // routing cannot be replaced.
    const VstHost::AudioPass pass(*hostM);
    if (pass.instances() == 0)
        return result;
    VstChannelRouting& routing = *routingM;
    const int instances = std::min(pass.instances(), routing.instances());
    const int frames = bytes / kStereoFrameBytes;
    // Works in place in blocks the host accepts: 4800 bytes are 600 frames, run as 512 and then
    // 88, the second starting at float 1024.
    for (int done = 0; done < frames;) {
        const int count = std::min(frames - done, static_cast<int>(VstHost::kBlockSize));
        float* block = buffer + 2 * done;
        routing.takeInput(block, count);
        for (int instance = 0; instance < instances; ++instance)
            pass.process(instance, routing.inputs(instance), routing.outputs(instance), count);
        routing.giveOutput(block, count);
        done += count;
    }
    return result;
}

} // namespace engine::fx
