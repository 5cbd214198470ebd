#pragma once

#include "os/hwaccel/AcceleratedMouseEventIf.h"
#include "os/hwaccel/RawMouseReader.h"
#include "os/patterns/Singleton.h"
#include "os/thread/Mutex.h"
#include "platform/input/RawMouseSourceIf.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace sw::application
{

// The process-wide owner of the raw mouse reader on the main window: it receives the reader's relative mouse motion
// and passes it on to its listeners (the deck's timeline controller, which turns it into jog movement).
//
// Threads: setWidget(), stopReader() and the destructor run on the GUI thread. mouseEvent() runs on the reader's
// thread ("Raw Mouse") and calls every listener there, in registration order, while holding the listener
// lock; addListener() and removeListener() take the same lock, from any thread. So removeListener() returns only
// after a delivery in progress on another thread has finished, and the listener is never called after it returned:
// a listener may remove itself in its destructor. The lock is recursive: a listener may add or remove listeners
// (itself included) from inside its own call; a listener removed that way is not called again, one added that way
// is called from the next motion on. A listener must not wait for the GUI thread (which may be waiting for the lock).
//
// The process uses instance(); tests may make their own with a motion source of their choice.
class AccelerationHelper : public os::hwaccel::AcceleratedMouseEventIf,
                           public os::patterns::Singleton<AccelerationHelper>
{
  public:
    // Makes the motion source for the main window's widget; a null result leaves the helper without a reader.
    using SourceFactory = std::function<std::unique_ptr<platform::input::RawMouseSourceIf>(QWidget* widget)>;

    // Reads the system's raw motion (platform::input::makeRawMouseSource on the widget's top-level window).
    AccelerationHelper();
    explicit AccelerationHelper(SourceFactory makeSource);
    // Stops the reader before anything else goes.
    ~AccelerationHelper() override;
    AccelerationHelper(const AccelerationHelper&) = delete;
    AccelerationHelper& operator=(const AccelerationHelper&) = delete;

    // Stores the main window's widget, stops and deletes the reader made earlier, then makes a new reader over a
    // motion source for the widget with this helper as its listener. A null widget leaves no reader running.
    void setWidget(QWidget* widget);
    // Stops and deletes the reader (the shut-down of the entry routine); safe to call again.
    void stopReader();

    [[nodiscard]] QWidget* widget() const { return widget_; }
    // The reader that runs now, or null.
    [[nodiscard]] const os::hwaccel::RawMouseReader* reader() const { return reader_.get(); }

    // Calls every listener with the same motion (each gets its own copy of the two values). Reader thread.
    void mouseEvent(int32_t* dx, int32_t* dy) override;

    // Appends the listener (a listener added twice is called twice); null is ignored.
    void addListener(os::hwaccel::AcceleratedMouseEventIf* listener);
    // Removes the first entry holding the listener; one that is not registered changes nothing.
    void removeListener(os::hwaccel::AcceleratedMouseEventIf* listener);

  private:
    SourceFactory makeSource_;
    QPointer<QWidget> widget_;
    std::unique_ptr<os::hwaccel::RawMouseReader> reader_;

    // Guarded by lock_. An entry removed during a delivery is set to null and dropped when the delivery ends.
    std::vector<os::hwaccel::AcceleratedMouseEventIf*> listeners_;
    int deliveryDepth_ = 0;
    bool removedDuringDelivery_ = false;
    os::thread::Mutex lock_;
};

} // namespace sw::application
