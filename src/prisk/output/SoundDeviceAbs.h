#pragma once

#include "prisk/output/SoundDeviceIf.h"

#include <atomic>

namespace prisk::output
{

// What both device types share: openDefault(), the has-input flag, and the reaction to their node's connections.
//
// A device calls inputConnectedToNode() from its node's inputConnected() hook and inputDisconnectedFromNode() from
// inputDisconnected(); both run on the thread that changes the graph, while the connection manager holds its lock.
class SoundDeviceAbs : public SoundDeviceIf
{
  public:
    bool openDefault(int32_t rate) override;

    // Set while the device's node has at least one input. Any thread.
    [[nodiscard]] bool hasInput() const noexcept { return hasInput_.load(std::memory_order_acquire); }

  protected:
    // A connection was made: a closed device opens at its current rate and format (44,100 Hz, PCM_FLOAT unless the
    // user set others), an open one starts; the has-input flag is set.
    void inputConnectedToNode();
    // A connection was removed and `remainingInputs` are left: with none, the device stops and closes and the flag is
    // cleared; otherwise nothing changes.
    void inputDisconnectedFromNode(int remainingInputs);

  private:
    std::atomic<bool> hasInput_{false};
};

} // namespace prisk::output
