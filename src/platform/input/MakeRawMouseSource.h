#pragma once

#include "platform/input/RawMouseSourceIf.h"

#include <memory>

class QWindow;

namespace platform::input
{

// The best motion source for a window: XInput 2 raw motion when the application runs on X (the "xcb" platform) and
// the server has XInput 2.0 or later, else the toolkit's mouse moves over the window.
std::unique_ptr<RawMouseSourceIf> makeRawMouseSource(QWindow* window);

} // namespace platform::input
