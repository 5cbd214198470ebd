#pragma once

#include "engine/output/SoundDeviceIf.h"

#include <atomic>
#include <mutex>

namespace engine::output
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
    // Orders the changes of a device's rate and format and the opening and closing its connections cause: each holds
    // it from reading the settings to the end of the open or close, so two changes close together leave the device at
    // what was asked last. Re-entrant; taken before the device's own locks, never on the audio thread. A connection
    // change takes it inside the connection manager's lock: nothing may hold it and then call the manager.
    [[nodiscard]] std::recursive_mutex& configurationOrder() const noexcept { return configurationOrder_; }

    // A connection was made: a closed device opens at its current rate and format (44,100 Hz, PCM_FLOAT unless the
    // user set others), an open one starts; the has-input flag is set.
    void inputConnectedToNode();
    // A connection was removed and `remainingInputs` are left: with none, the device stops and closes (a device that
    // retries a failed reset stops retrying) and the flag is cleared; otherwise nothing changes.
    void inputDisconnectedFromNode(int remainingInputs);

  private:
    std::atomic<bool> hasInput_{false};
    mutable std::recursive_mutex configurationOrder_;
};

} // namespace engine::output
