/*
 * Runs a plug-in's editor in an X11 window on a thread of its own, and keeps X protocol errors on
 * that window's connection from ending the process. open() starts run() on the thread and blocks
 * on readyM until the window is up or run() has given up; close() clears runningM and blocks on
 * exitedM. In between, run() loops over X events, the failure flag and the editor's idle call. A
 * process-wide list ties each window's connection to its flag, which the error handler sets and
 * the loop reads.
 */
#include "platform/vst/VstEditorWindow.h"

#include "os/file/LogFile.h"
#include "os/thread/Thread.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace platform::vst
{

namespace
{

// Xlib's error handler is one per process, and its default ends the process. Ours marks the editor connection that
// got the error, so that its window closes that editor; errors on other connections go to the handler that was
// there before.
std::mutex& connectionsLock()
{
    static std::mutex lock;
    return lock;
}

// Pairs each editor connection with the failure flag in its run(). Callers hold connectionsLock()
// while they use the list.
std::vector<std::pair<Display*, std::atomic<bool>*>>& connections()
{
    static auto* list = new std::vector<std::pair<Display*, std::atomic<bool>*>>(); // lives to the end
    return *list;
}

XErrorHandler previousHandler = nullptr;
std::atomic<int> protocolErrorCount{0};

int onXError(Display* display, XErrorEvent* event)
{
    std::atomic<bool>* failed = nullptr;
    {
        const std::lock_guard<std::mutex> guard(connectionsLock());
        for (const auto& [connection, flag] : connections()) {
            if (connection == display)
                failed = flag;
        }
    }
    // The lock is already released here, so neither the earlier handler nor the logging runs under
    // it.
    if (failed == nullptr)
        return previousHandler != nullptr ? previousHandler(display, event) : 0;
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    log_message("", "X error on a VST editor window (%s, request %d): the editor is closed", text,
                static_cast<int>(event->request_code));
    // Only a flag is set: an Xlib error handler must not send requests on the display, so the
    // closing is left to run().
    failed->store(true, std::memory_order_release);
    protocolErrorCount.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

void watchConnection(Display* display, std::atomic<bool>* failed)
{
    const std::lock_guard<std::mutex> guard(connectionsLock());
    static bool installed = false;
    // Once for all windows: a second XSetErrorHandler() would return onXError itself as the
    // previous handler, and an error on a foreign connection would then recurse without end.
    if (!installed) {
        previousHandler = XSetErrorHandler(&onXError);
        installed = true;
    }
    connections().emplace_back(display, failed);
}

void forgetConnection(Display* display)
{
    const std::lock_guard<std::mutex> guard(connectionsLock());
    auto& list = connections();
    list.erase(std::remove_if(list.begin(), list.end(), [display](const auto& entry) { return entry.first == display; }),
               list.end());
}

} // namespace

int VstEditorWindow::protocolErrors()
{
    return protocolErrorCount.load(std::memory_order_relaxed);
}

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
    // Set before the thread starts, as run() leaves its loop as soon as it reads false.
    runningM.store(true);
    threadM = std::make_unique<os::thread::Thread>(String("VST Editor"));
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
    // run() posts exitedM on failure too. Taking that post here keeps a later close() from
    // returning on a stale one.
    exitedM.wait(0);
    threadM.reset();
    return false;
}

void VstEditorWindow::close()
{
    if (threadM == nullptr)
        return;
    // The loop notices this after its current client call and poll(). If an X error has ended the
    // loop already, exitedM is posted and the wait returns at once.
    runningM.store(false, std::memory_order_release);
    exitedM.wait(0);
    threadM.reset();
    // Without this reset, a later open() that finds no display would read the old value as
    // success.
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
    std::atomic<bool> failed{false};
    // Comes before the first request, so that an error from creating the window is caught too.
    watchConnection(display, &failed);
    const int screen = DefaultScreen(display);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kMinimumSize, kMinimumSize, 0,
                                              BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, titleM.c_str());
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    XSelectInput(display, window, StructureNotifyMask);
    // The round trip makes the window exist on the server before the plug-in gets its id, which it
    // may use over a connection of its own.
    XSync(display, False);

    clientM.editorOpen(static_cast<unsigned long>(window));
    int width = kMinimumSize;
    int height = kMinimumSize;
    int editorWidth = 0;
    int editorHeight = 0;
    // A 60 by 400 editor gets a 100 by 400 window; without a rectangle the window stays 100 by
    // 100.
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
        // The queue is emptied before poll(), because events Xlib has already read from the socket
        // would not wake it.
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
        if (failed.load(std::memory_order_acquire)) {
            // The connection's state is unknown now: the editor closes and the window serves no more.
            if (editorOpen)
                clientM.editorClose();
            editorOpen = false;
            shownM.store(false, std::memory_order_release);
            break;
        }
        if (editorOpen)
            clientM.editorIdle();
        // Doubles as the idle timer: it returns on socket input or after the timeout, so idle
        // calls can also come sooner.
        pollfd events{ConnectionNumber(display), POLLIN, 0};
        (void)poll(&events, 1, kIdleMilliseconds);
    }
    // Still true only when close() ended the loop with the editor open; the desktop and error
    // paths clear it, so editorClose() is called once.
    if (editorOpen)
        clientM.editorClose();
    shownM.store(false, std::memory_order_release);
    XDestroyWindow(display, window);
    XSync(display, False); // errors of these last requests still reach our handler
    // Must precede XCloseDisplay(): a later connection could get the same address, and the entry
    // points to a flag on this stack.
    forgetConnection(display);
    XCloseDisplay(display);
    exitedM.post(); // last: the owner may delete the thread object now
}

} // namespace platform::vst
