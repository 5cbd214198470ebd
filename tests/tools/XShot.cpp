// kestro_xshot: the X11 half of scripts/screenshot.
//
//   kestro_xshot wait [TITLE] [SECONDS]   waits until a top-level window (titled TITLE, when given and not empty)
//                                         is mapped on $DISPLAY; exits 1 when none appears within SECONDS (30)
//   kestro_xshot grab OUT.png             saves the whole screen as a PNG
//   kestro_xshot click X Y [BUTTON]       moves the pointer to X,Y and clicks BUTTON (1 left, the default; 3 right)
//   kestro_xshot drag X1 Y1 X2 Y2         presses the left button at X1,Y1, moves in steps to X2,Y2 and releases
#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace
{
// Asks for the UTF-8 title first and falls back to the older WM_NAME, which XFetchName reads, when
// the first is missing, empty or of another type. Returns an empty string when the window has
// neither.
std::string windowTitle(Display* display, Window window)
{
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::string title;
    // The length counts 32-bit units, so 1024 allows up to 4096 bytes. For 8-bit text count is the
    // number of bytes, and the title is built from it. A property of another type than utf8 comes
    // back with a count of 0 and leaves the title empty, which leads to the fallback below.
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &remaining,
                           &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name != nullptr) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

// Looks only at the direct children of the root window and stops at the first match. A title has
// to match in full, case included; an empty one accepts the first window that passes the checks in
// the loop.
bool hasWindow(Display* display, const std::string& title)
{
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return false;
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        // Input-only windows, unmapped ones and those 1 pixel wide are passed over, so they can't
        // end the wait.
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable ||
            attributes.c_class != InputOutput || attributes.width < 2)
            continue;
        found = title.empty() || windowTitle(display, children[i]) == title;
    }
    // Xlib hands back a null list when the root has no children.
    if (children != nullptr)
        XFree(children);
    return found;
}

// Copies the root window pixel by pixel into a QImage and lets Qt encode the PNG. Returns 0, or 1
// when the screen can't be read or the file can't be written.
int grab(Display* display, const char* out)
{
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "kestro_xshot: cannot read the screen\n");
        return 1;
    }
    QImage result(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The shifts bring 8-bit channels at the masks 0xff0000, 0xff00 and 0xff down to
            // 0..255: the pixel 0x336699 gives 0x33, 0x66 and 0x99.
            line[x] =
                qRgb(static_cast<int>((pixel & image->red_mask) >> 16),
                     static_cast<int>((pixel & image->green_mask) >> 8), static_cast<int>(pixel & image->blue_mask));
        }
    }
    // Frees the pixel data together with the XImage; result holds its own copy by now.
    XDestroyImage(image);
    if (!result.save(QString::fromLocal8Bit(out), "PNG")) {
        std::fprintf(stderr, "kestro_xshot: cannot write %s\n", out);
        return 1;
    }
    return 0;
}
// A pointer move, a short pause (so the program sees the hover first), press and release, as a hand would.
int click(Display* display, int x, int y, unsigned button)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "kestro_xshot: the X server has no XTEST extension\n");
        return 1;
    }
    // Screen -1 means the one the pointer is on; X and Y are absolute positions there.
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    // Xlib buffers requests, so without the sync the pause could pass before the server had seen
    // the move.
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    XTestFakeButtonEvent(display, button, True, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    XTestFakeButtonEvent(display, button, False, CurrentTime);
    XSync(display, False);
    return 0;
}
// A left-button drag in small steps, slow enough for a drag-and-drop to start and follow.
int drag(Display* display, int x1, int y1, int x2, int y2)
{
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        std::fprintf(stderr, "kestro_xshot: the X server has no XTEST extension\n");
        return 1;
    }
    // Syncs before sleeping, so each pause starts after the server has handled the event in front
    // of it.
    const auto pause = [display](int ms) {
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    XTestFakeMotionEvent(display, -1, x1, y1, CurrentTime);
    pause(150);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    pause(100);
    constexpr int kSteps = 30;
    for (int step = 1; step <= kSteps; ++step) {
        // Each point is computed from the start and multiplied before it is divided, so rounding
        // doesn't add up and step 30 lands exactly on X2,Y2. From 100 to 400 the steps are 110,
        // 120 and so on to 400; from 0 to 20 the first is 0 and the second 1.
        XTestFakeMotionEvent(display, -1, x1 + (x2 - x1) * step / kSteps, y1 + (y2 - y1) * step / kSteps, CurrentTime);
        pause(30);
    }
    // The button stays down over the end point a little longer, so the program can handle the last
    // move before the release.
    pause(200);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    pause(50);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const bool isGrab = argc >= 2 && std::strcmp(argv[1], "grab") == 0;
    const bool isWait = argc >= 2 && std::strcmp(argv[1], "wait") == 0;
    const bool isClick = argc >= 2 && std::strcmp(argv[1], "click") == 0;
    const bool isDrag = argc >= 2 && std::strcmp(argv[1], "drag") == 0;
    // The counts include the program name and the command, so click takes 4 or 5 and drag exactly
    // 6. The argv reads further down rely on this check. Exit code 2 marks a wrong call, 1 a
    // failure at run time.
    if (argc < 2 || (isGrab && argc != 3) || (isWait && argc > 4) || (isClick && (argc < 4 || argc > 5)) ||
        (isDrag && argc != 6) || (!isGrab && !isWait && !isClick && !isDrag)) {
        std::fprintf(stderr, "usage: kestro_xshot wait [TITLE] [SECONDS] | kestro_xshot grab OUT.png | "
                             "kestro_xshot click X Y [BUTTON] | kestro_xshot drag X1 Y1 X2 Y2\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "kestro_xshot: cannot open the display\n");
        return 1;
    }
    int result = 0;
    if (isGrab) {
        result = grab(display, argv[2]);
    } else if (isDrag) {
        result = drag(display, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    } else if (isClick) {
        const int button = argc > 4 ? std::atoi(argv[4]) : 1;
        // atoi gives 0 for text that doesn't start with a number, so such a button ends with exit
        // code 2 and no click.
        result = button >= 1 && button <= 5
                     ? click(display, std::atoi(argv[2]), std::atoi(argv[3]), static_cast<unsigned>(button))
                     : 2;
    } else {
        const std::string title = argc > 2 ? argv[2] : "";
        const int seconds = argc > 3 ? std::atoi(argv[3]) : 30;
        // Zero, a negative number or text without a number falls back to 30 seconds. The steady
        // clock keeps the deadline right when the system time changes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds > 0 ? seconds : 30);
        // The look comes before the deadline check, so a window that is already there is found
        // without a pause.
        while (!hasWindow(display, title)) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "kestro_xshot: no window%s%s appeared within %d s\n",
                             title.empty() ? "" : " titled ", title.c_str(), seconds);
                result = 1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    XCloseDisplay(display);
    return result;
}
