#include "platform/vst/VstEditorWindow.h"

#include "os/thread/WindowsThread.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

namespace platform::vst
{

VstEditorWindow::VstEditorWindow(VstEditorClient& client)
    : clientM(client)
{}

VstEditorWindow::~VstEditorWindow()
{
    close();
}

bool VstEditorWindow::open(const std::string& title, std::string& error)
{
    if (threadM != nullptr) {
        error = "the editor window is open already";
        return false;
    }
    titleM = title;
    errorM.clear();
    runningM.store(true);
    threadM = std::make_unique<os::thread::WindowsThread>(String("VST Editor"));
    threadM->bind(this, &VstEditorWindow::run);
    if (!threadM->start()) {
        runningM.store(false);
        threadM.reset();
        error = "the editor's thread could not be started";
        return false;
    }
    readyM.wait(0);
    if (openedM.load(std::memory_order_acquire))
        return true;
    error = errorM;
    exitedM.wait(0);
    threadM.reset();
    return false;
}

void VstEditorWindow::close()
{
    if (threadM == nullptr)
        return;
    runningM.store(false, std::memory_order_release);
    exitedM.wait(0);
    threadM.reset();
    openedM.store(false);
}

void VstEditorWindow::run()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        errorM = "no X display to show the plug-in's editor on";
        readyM.post();
        exitedM.post();
        return;
    }
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kMinimumSize, kMinimumSize, 0,
                                              BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, titleM.c_str());
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, StructureNotifyMask);
    XSync(display, False);

    clientM.editorOpen(static_cast<unsigned long>(window));
    int width = kMinimumSize;
    int height = kMinimumSize;
    int editorWidth = 0;
    int editorHeight = 0;
    if (clientM.editorRect(editorWidth, editorHeight)) {
        width = clientSide(editorWidth);
        height = clientSide(editorHeight);
        XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    }
    XMapWindow(display, window);
    XFlush(display);
    windowM.store(static_cast<unsigned long>(window), std::memory_order_release);
    widthM.store(width, std::memory_order_release);
    heightM.store(height, std::memory_order_release);
    shownM.store(true, std::memory_order_release);
    openedM.store(true, std::memory_order_release);
    readyM.post();

    bool editorOpen = true;
    while (runningM.load(std::memory_order_acquire)) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            const bool closeAsked =
                event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow;
            if (closeAsked && editorOpen) {
                clientM.editorClose();
                editorOpen = false;
                XUnmapWindow(display, window);
                XFlush(display);
                shownM.store(false, std::memory_order_release);
            }
        }
        if (editorOpen)
            clientM.editorIdle();
        pollfd events{ConnectionNumber(display), POLLIN, 0};
        (void)poll(&events, 1, kIdleMilliseconds);
    }
    if (editorOpen)
        clientM.editorClose();
    shownM.store(false, std::memory_order_release);
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    exitedM.post(); // last: the owner may delete the thread object now
}

} // namespace platform::vst
