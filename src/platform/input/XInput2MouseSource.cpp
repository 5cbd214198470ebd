#include "platform/input/XInput2MouseSource.h"

#include "os/file/LogFile.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace platform::input
{

namespace
{

// Xlib's I/O error handler is process-wide and its default ends the process. Ours lets the displays of the raw motion
// sources fail quietly (their exit handler marks them broken) and hands every other display to the handler before.
std::mutex ownDisplaysLock;
std::set<Display*> ownDisplays;
XIOErrorHandler previousIoErrorHandler = nullptr;

int ioErrorHandler(Display* display)
{
    {
        std::lock_guard<std::mutex> guard(ownDisplaysLock);
        if (ownDisplays.count(display) != 0)
            return 0;
    }
    return previousIoErrorHandler ? previousIoErrorHandler(display) : 0;
}

void ownDisplay(Display* display, bool own)
{
    static std::once_flag installed;
    std::call_once(installed, [] { previousIoErrorHandler = XSetIOErrorHandler(&ioErrorHandler); });
    std::lock_guard<std::mutex> guard(ownDisplaysLock);
    if (own)
        ownDisplays.insert(display);
    else
        ownDisplays.erase(display);
}

// Opens the display and checks for XInput 2.0; the extension's opcode in `opcode`.
Display* openWithXInput2(const char* displayName, int& opcode)
{
    // A busy X server refuses or resets a connection now and then (EAGAIN, ECONNRESET: a third of quick tries on a
    // loaded machine); a few more tries tell that from a display that is not there.
    errno = 0;
    Display* display = XOpenDisplay(displayName);
    for (int attempt = 1; display == nullptr && (errno == EAGAIN || errno == ECONNRESET) && attempt < 10; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        errno = 0;
        display = XOpenDisplay(displayName);
    }
    if (!display)
        return nullptr;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || major < 2) {
        XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

RawMotionTranslator::AxisMode modeOf(int mode)
{
    return mode == XIModeAbsolute ? RawMotionTranslator::AxisMode::Absolute : RawMotionTranslator::AxisMode::Relative;
}

} // namespace

struct XInput2MouseSource::Connection
{
    Display* display = nullptr;
    int opcode = 0;
    bool broken = false; // set by Xlib's I/O error exit handler, on the thread that made the failing call
    ~Connection()
    {
        if (!display)
            return;
        XCloseDisplay(display);
        ownDisplay(display, false);
    }
};

bool XInput2MouseSource::available(const char* displayName)
{
    int opcode = 0;
    Display* display = openWithXInput2(displayName, opcode);
    if (!display)
        return false;
    XCloseDisplay(display);
    return true;
}

std::unique_ptr<XInput2MouseSource> XInput2MouseSource::open(const char* displayName)
{
    auto connection = std::make_unique<Connection>();
    connection->display = openWithXInput2(displayName, connection->opcode);
    if (!connection->display)
        return nullptr;
    ownDisplay(connection->display, true);
    // A broken connection must not end the process (Xlib's default): the handler marks it and returns, and every
    // later call on the display returns at once.
    XSetIOErrorExitHandler(
        connection->display, [](Display*, void* broken) { *static_cast<bool*>(broken) = true; }, &connection->broken);
    const int wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        return nullptr;

    // Raw motion of the master pointers (its source id names the physical device); device changes of any device.
    Display* display = connection->display;
    unsigned char motionBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(motionBits, XI_RawMotion);
    unsigned char hierarchyBits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hierarchyBits, XI_HierarchyChanged);
    XIEventMask masks[2] = {{XIAllMasterDevices, static_cast<int>(sizeof motionBits), motionBits},
                            {XIAllDevices, static_cast<int>(sizeof hierarchyBits), hierarchyBits}};
    XISelectEvents(display, DefaultRootWindow(display), masks, 2);
    XFlush(display);

    std::unique_ptr<XInput2MouseSource> source(new XInput2MouseSource(std::move(connection), wakeFd));
    source->describeDevices();
    return source;
}

XInput2MouseSource::XInput2MouseSource(std::unique_ptr<Connection> connection, int wakeFd)
    : connection_(std::move(connection))
    , wakeFd_(wakeFd)
{}

XInput2MouseSource::~XInput2MouseSource()
{
    connection_.reset();
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

void XInput2MouseSource::describeDevices()
{
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(connection_->display, XIAllDevices, &count);
    for (int i = 0; i < count; ++i) {
        auto x = RawMotionTranslator::AxisMode::Relative;
        auto y = RawMotionTranslator::AxisMode::Relative;
        for (int c = 0; c < devices[i].num_classes; ++c) {
            if (devices[i].classes[c]->type != XIValuatorClass)
                continue;
            const auto* valuator = reinterpret_cast<const XIValuatorClassInfo*>(devices[i].classes[c]);
            if (valuator->number == 0)
                x = modeOf(valuator->mode);
            else if (valuator->number == 1)
                y = modeOf(valuator->mode);
        }
        translator_.setDevice(devices[i].deviceid, x, y);
    }
    if (devices)
        XIFreeDeviceInfo(devices);
}

void XInput2MouseSource::lose(const char* why)
{
    if (!lost_)
        log_message("XInput2", "raw mouse motion ends: %s", why);
    lost_ = true;
}

bool XInput2MouseSource::waitForMotion()
{
    if (lost_ || connection_->broken) {
        lose("the display connection was lost");
        return false;
    }
    Display* display = connection_->display;
    if (XEventsQueued(display, QueuedAlready) > 0)
        return true;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            lose("poll failed");
            return false;
        }
        break;
    }
    if (fds[1].revents & POLLIN) {
        uint64_t value = 0;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &value, sizeof value);
    }
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        lose("the display connection was closed");
        return false;
    }
    return true;
}

void XInput2MouseSource::wake()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

bool XInput2MouseSource::read(int32_t& dx, int32_t& dy)
{
    dx = 0;
    dy = 0;
    if (lost_)
        return false;
    Display* display = connection_->display;
    while (!connection_->broken && XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != connection_->opcode || !XGetEventData(display, cookie))
            continue;
        if (cookie->evtype == XI_RawMotion) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
            std::optional<double> x;
            std::optional<double> y;
            const double* value = raw->raw_values;
            for (int axis = 0; axis < raw->valuators.mask_len * 8; ++axis) {
                if (!XIMaskIsSet(raw->valuators.mask, axis))
                    continue;
                if (axis == 0)
                    x = *value;
                else if (axis == 1)
                    y = *value;
                ++value;
            }
            translator_.add(raw->sourceid, x, y);
        } else if (cookie->evtype == XI_HierarchyChanged) {
            describeDevices();
        }
        XFreeEventData(display, &event.xcookie);
    }
    if (connection_->broken) {
        lose("the display connection was lost");
        return false;
    }
    translator_.take(dx, dy);
    return true;
}

} // namespace platform::input
