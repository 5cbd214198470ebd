// Runs on a display of its own (ctest starts it under xvfb-run): XTest moves the pointer, the XInput2 source sees the
// raw motion and the raw mouse reader passes it on.
#include "platform/input/XInput2MouseSource.h"
#include "platform/input/MakeRawMouseSource.h"

#include "os/hwaccel/RawMouseReader.h"
#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using os::hwaccel::RawMouseReader;
using platform::input::XInput2MouseSource;

namespace
{

class SummingListener : public os::hwaccel::AcceleratedMouseEventIf
{
  public:
    void mouseEvent(int32_t* dx, int32_t* dy) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        dx_ += *dx;
        dy_ += *dy;
        changed_.notify_all();
    }
    // Waits (bounded) until the totals are reached; false with the totals seen so far otherwise.
    bool waitForTotals(int64_t dx, int64_t dy)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return dx_ == dx && dy_ == dy; });
    }
    int64_t dx_ = 0;
    int64_t dy_ = 0;

  private:
    std::mutex lock_;
    std::condition_variable changed_;
};

TEST(XInput2MouseSource, XTestMotionsReachTheReaderWithTheSameTotals)
{
    ASSERT_TRUE(XInput2MouseSource::available());
    auto source = XInput2MouseSource::open();
    ASSERT_NE(source, nullptr);
    SummingListener listener;
    RawMouseReader reader(std::move(source), &listener);
    ASSERT_TRUE(reader.running());

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The XTest pointer has relative axes; its raw events carry the motion itself.
    XTestFakeRelativeMotionEvent(display, 5, 0, CurrentTime);
    XTestFakeRelativeMotionEvent(display, 0, -7, CurrentTime);
    XTestFakeRelativeMotionEvent(display, 3, 4, CurrentTime);
    XSync(display, False);
    const bool reached = listener.waitForTotals(8, -3);
    reader.stop(); // wakes the thread that waits on the connection
    EXPECT_TRUE(reached) << listener.dx_ << ", " << listener.dy_;
    XCloseDisplay(display);
}

TEST(XInput2MouseSource, ADisplayThatCannotBeOpenedGivesNoSource)
{
    EXPECT_FALSE(XInput2MouseSource::available(":4711"));
    EXPECT_EQ(XInput2MouseSource::open(":4711"), nullptr);
}

TEST(XInput2MouseSource, WakeEndsAWaitWithoutMotion)
{
    auto source = XInput2MouseSource::open();
    ASSERT_NE(source, nullptr);
    source->wake();
    EXPECT_TRUE(source->waitForMotion());
    int32_t dx = 1;
    int32_t dy = 1;
    EXPECT_TRUE(source->read(dx, dy));
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

// An X server of the test's own, so that it can be killed under a running reader.
class OwnServer
{
  public:
    OwnServer()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes the number and then a line end, possibly in two writes: the pipe stays open until the
        // line end arrives (closing it earlier makes the server's second write fail, and the server quits).
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    ~OwnServer() { kill(); }
    void kill()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(XInput2MouseSource, ALostConnectionEndsTheReaderWithoutEndingTheProcess)
{
    OwnServer server;
    ASSERT_FALSE(server.display().empty());
    auto source = XInput2MouseSource::open(server.display().c_str());
    ASSERT_NE(source, nullptr);
    SummingListener listener;
    RawMouseReader reader(std::move(source), &listener);
    server.kill();
    reader.stop(); // the thread has ended its loop, or is woken
    EXPECT_FALSE(reader.running());
    EXPECT_EQ(listener.dx_, 0);
}

TEST(XInput2MouseSource, IsTheChoiceOnTheXcbPlatform)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    int argc = 1;
    char name[] = "test_input_x11";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    QWindow window;
    auto source = platform::input::makeRawMouseSource(&window);
    EXPECT_NE(dynamic_cast<XInput2MouseSource*>(source.get()), nullptr);
}

} // namespace
