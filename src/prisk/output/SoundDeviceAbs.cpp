#include "prisk/output/SoundDeviceAbs.h"

namespace prisk::output
{

bool SoundDeviceAbs::openDefault(int32_t rate)
{
    return open(rate, SampleFormat(PCM_FLOAT));
}

void SoundDeviceAbs::inputConnectedToNode()
{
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
    if (state() == 2)
        stop();
    if (state() == 1)
        close();
    hasInput_.store(false, std::memory_order_release);
}

} // namespace prisk::output
