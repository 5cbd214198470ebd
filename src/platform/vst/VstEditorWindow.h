#pragma once

#include "os/thread/Semaphore.h"

#include <atomic>
#include <memory>
#include <string>

namespace os::thread
{
class Thread;
} // namespace os::thread

namespace platform::vst
{

// What a plug-in editor window asks of the plug-in. Every call comes from the window's own thread; the receiver
// serialises them with its other calls into the plug-in.
class VstEditorClient
{
  public:
    virtual ~VstEditorClient() = default;
    // The plug-in opens its editor inside `window` (an X11 window id).
    virtual void editorOpen(unsigned long window) = 0;
    // The size the editor asks for, in pixels; false when it gives none.
    virtual bool editorRect(int& width, int& height) = 0;
    // Periodic idle time for the editor.
    virtual void editorIdle() = 0;
    // The plug-in closes its editor; no editor call follows until the next editorOpen().
    virtual void editorClose() = 0;
};

// A top-level X11 window that hosts a plug-in's editor, with a thread of its own ("Kestro VST Editor") that owns the
// window's display connection: it creates the window, lets the plug-in open its editor in it, sizes it to the
// editor's rectangle (at least kMinimumSize pixels each way), shows it, gives the editor idle time every
// kIdleMilliseconds and serves the window's events. Closing the window from the desktop closes the editor and hides
// the window; it stays this object's window until close().
//
// Without an X display (no DISPLAY, or it cannot be reached) open() fails and the plug-in runs without its editor. An
// X protocol error on the window's connection is logged and closes the editor (the window serves no more and reads as
// not shown); it does not end the process, as Xlib's default handler would.
//
// Threads: open() and close() belong to one owner thread (the GUI thread), which must not hold a lock that the
// client's calls take while it waits inside them.
class VstEditorWindow
{
  public:
    static constexpr int kMinimumSize = 100;
    static constexpr int kIdleMilliseconds = 20;

    explicit VstEditorWindow(VstEditorClient& client);
    ~VstEditorWindow();
    VstEditorWindow(const VstEditorWindow&) = delete;
    VstEditorWindow& operator=(const VstEditorWindow&) = delete;

    // Starts the window's thread and waits until the editor is open and the window shown. False with `error` when
    // there is no display or the thread cannot start; the client was then not called. Once only.
    [[nodiscard]] bool open(const std::string& title, std::string& error);
    // Closes the editor when it is open, destroys the window and ends the thread. Nothing when not open.
    void close();

    // Whether the window is on screen (open, not closed from the desktop).
    [[nodiscard]] bool isShown() const { return shownM.load(std::memory_order_acquire); }
    // The window's id and client size (0 until open() succeeded).
    [[nodiscard]] unsigned long windowId() const { return windowM.load(std::memory_order_acquire); }
    [[nodiscard]] int width() const { return widthM.load(std::memory_order_acquire); }
    [[nodiscard]] int height() const { return heightM.load(std::memory_order_acquire); }

    // How many X protocol errors editor windows of this process had.
    [[nodiscard]] static int protocolErrors();

    // The client size for an editor rectangle: each side at least kMinimumSize.
    [[nodiscard]] static int clientSide(int editorSide)
    {
        return editorSide < kMinimumSize ? kMinimumSize : editorSide;
    }

  private:
    void run();

    VstEditorClient& clientM;
    std::string titleM;
    std::string errorM; // written by the thread before it posts readyM
    std::unique_ptr<os::thread::Thread> threadM;
    os::thread::Semaphore readyM;
    os::thread::Semaphore exitedM;
    std::atomic<bool> runningM{false};
    std::atomic<bool> shownM{false};
    std::atomic<bool> openedM{false};
    std::atomic<unsigned long> windowM{0};
    std::atomic<int> widthM{0};
    std::atomic<int> heightM{0};
};

} // namespace platform::vst
