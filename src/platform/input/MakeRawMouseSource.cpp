/*
 * Picks the motion source at run time; when XInput 2 cannot be opened on xcb, the toolkit source
 * is used, so the result is never null.
 */
#include "platform/input/MakeRawMouseSource.h"

#include "platform/input/ToolkitMouseSource.h"
#include "platform/input/XInput2MouseSource.h"

#include <QGuiApplication>

namespace platform::input
{

std::unique_ptr<RawMouseSourceIf> makeRawMouseSource(QWindow* window)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        if (auto source = XInput2MouseSource::open())
            return source;
    }
    return std::make_unique<ToolkitMouseSource>(window);
}

} // namespace platform::input
