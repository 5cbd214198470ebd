#pragma once

#include <cstdint>

namespace os::hwaccel
{

// Listener of raw mouse motion. Called on the raw mouse reader's thread with the relative motion, in the device's
// counts, accumulated since the previous read; never with 0, 0. A listener must not wait for the GUI thread: the GUI
// thread may be waiting for the delivery to end (a listener that removes itself).
class AcceleratedMouseEventIf
{
  public:
    virtual ~AcceleratedMouseEventIf() = default;
    virtual void mouseEvent(int32_t* dx, int32_t* dy) = 0;
};

} // namespace os::hwaccel
