/*
 * Runs a thread that reads motion from a source and hands it to a listener. readLoop either blocks
 * in the source or polls it, and deliver filters each reading. The source must outlive the thread,
 * so stop releases it last; the listener is not owned and must live until stop returns.
 */
#include "os/hwaccel/RawMouseReader.h"

namespace os::hwaccel
{

RawMouseReader::RawMouseReader(std::unique_ptr<platform::input::RawMouseSourceIf> source,
                               AcceleratedMouseEventIf* listener)
    : RawMouseReader(std::move(source), listener,
                     listener ? std::make_unique<os::thread::Thread>("Raw Mouse") : nullptr)
{}

RawMouseReader::RawMouseReader(std::unique_ptr<platform::input::RawMouseSourceIf> source,
                               AcceleratedMouseEventIf* listener, std::unique_ptr<os::thread::Thread> thread)
    : source_(std::move(source))
    , listener_(listener)
{
    if (!source_ || !listener_ || !thread)
        return;
    eventDriven_ = source_->eventDriven();
    thread_ = std::move(thread);
    thread_->bind(this, &RawMouseReader::readLoop);
    // Set before the start, since readLoop ends as soon as it reads false.
    running_.store(true);
    if (!thread_->start()) {
        // No thread will ever post the finished semaphore: stay inert.
        running_.store(false);
        thread_.reset();
    }
}

RawMouseReader::~RawMouseReader()
{
    stop();
}

void RawMouseReader::stop()
{
    if (thread_) {
        // Cleared before the wake; in the other order the thread could wake, still see true and
        // block again.
        running_.store(false);
        source_->wake();
        finished_.wait(0);
        thread_.reset();
    }
    source_.reset();
}

void RawMouseReader::readLoop()
{
    while (running_.load()) {
        if (eventDriven_) {
            if (!source_->waitForMotion())
                break; // the source is gone; stop() still finds the semaphore posted
            // A wake from stop also ends the wait, so the flag is tested before delivering.
            if (!running_.load())
                break;
            deliver();
        } else {
            deliver();
            os::thread::sleep(kPollMilliseconds);
        }
    }
    finished_.post();
}

void RawMouseReader::deliver()
{
    int32_t dx = 0;
    int32_t dy = 0;
    if (!source_->read(dx, dy))
        return; // nothing trustworthy to pass on
    if (dx == 0 && dy == 0)
        return;
    listener_->mouseEvent(&dx, &dy);
}

} // namespace os::hwaccel
