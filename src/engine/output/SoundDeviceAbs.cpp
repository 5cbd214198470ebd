#include "engine/output/SoundDeviceAbs.h"

namespace engine::output
{

bool SoundDeviceAbs::openDefault(int32_t rate)
{
    return open(rate, SampleFormat(PCM_FLOAT));
}

void SoundDeviceAbs::inputConnectedToNode()
{
    // The rate is read under the order a concurrent change holds: the device opens at the rate asked last.
    std::lock_guard<std::recursive_mutex> order(configurationOrder_);
    if (state() == 0) {
        // The device keeps what was set in the settings while it was closed.
        (void)open(sampleRate(), sampleFormat());
    }
    if (state() == 1)
        start();
    hasInput_.store(true, std::memory_order_release);
}

void SoundDeviceAbs::inputDisconnectedFromNode(int remainingInputs)
{
    if (remainingInputs > 0)
        return;
    std::lock_guard<std::recursive_mutex> order(configurationOrder_);
    if (state() == 2)
        stop();
    // Also when closed: a device retrying a failed reset (its server went away) ends its retries with its last input.
    close();
    hasInput_.store(false, std::memory_order_release);
}

} // namespace engine::output
