#pragma once

// A connection to the X server of the test's own, standing for the desktop: it reads a window's title and asks a
// window to close as a desktop's close button does.

#include <X11/Xlib.h>

#include <string>

namespace engine::fx::test
{

class X11Desktop
{
  public:
    X11Desktop()
        : displayM(XOpenDisplay(nullptr))
    {}
    ~X11Desktop()
    {
        if (displayM != nullptr)
            XCloseDisplay(displayM);
    }
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    [[nodiscard]] bool isOpen() const { return displayM != nullptr; }

    [[nodiscard]] std::string title(unsigned long window) const
    {
        char* name = nullptr;
        if (XFetchName(displayM, window, &name) == 0 || name == nullptr)
            return {};
        std::string text(name);
        XFree(name);
        return text;
    }

    // Sends WM_DELETE_WINDOW; with `destroy`, destroys the window right after, so that its owner's own requests on
    // it fail.
    void close(unsigned long window, bool destroy = false)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(displayM, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(displayM, "WM_DELETE_WINDOW", False));
        XSendEvent(displayM, window, False, NoEventMask, &event);
        if (destroy)
            XDestroyWindow(displayM, window);
        XSync(displayM, False);
    }

  private:
    Display* displayM;
};

} // namespace engine::fx::test
