#include "controls/AccelerationHelper.h"

#include "platform/input/MakeRawMouseSource.h"

#include <algorithm>
#include <mutex>

namespace sw::application
{

namespace
{
std::unique_ptr<platform::input::RawMouseSourceIf> systemSource(QWidget* widget)
{
    QWidget* top = widget->window();
    top->winId(); // the native window exists from here on
    return platform::input::makeRawMouseSource(top->windowHandle());
}
} // namespace

AccelerationHelper::AccelerationHelper()
    : AccelerationHelper(&systemSource)
{}

AccelerationHelper::AccelerationHelper(SourceFactory makeSource)
    : makeSource_(std::move(makeSource))
{}

AccelerationHelper::~AccelerationHelper()
{
    stopReader();
}

void AccelerationHelper::setWidget(QWidget* widget)
{
    widget_ = widget;
    // Never under lock_: the reader's thread may be waiting for it inside mouseEvent(), and stopping waits for that
    // thread.
    reader_.reset();
    if (widget == nullptr || !makeSource_)
        return;
    std::unique_ptr<platform::input::RawMouseSourceIf> source = makeSource_(widget);
    if (source)
        reader_ = std::make_unique<os::hwaccel::RawMouseReader>(std::move(source), this);
}

void AccelerationHelper::stopReader()
{
    reader_.reset();
}

void AccelerationHelper::mouseEvent(int32_t* dx, int32_t* dy)
{
    std::lock_guard<os::thread::Mutex> guard(lock_);
    ++deliveryDepth_;
    // Listeners appended by a listener during this delivery wait for the next motion.
    const std::size_t count = listeners_.size();
    for (std::size_t i = 0; i < count; ++i) {
        os::hwaccel::AcceleratedMouseEventIf* listener = listeners_[i];
        if (listener == nullptr)
            continue;
        int32_t x = *dx;
        int32_t y = *dy;
        listener->mouseEvent(&x, &y);
    }
    if (--deliveryDepth_ == 0 && removedDuringDelivery_) {
        std::erase(listeners_, nullptr);
        removedDuringDelivery_ = false;
    }
}

void AccelerationHelper::addListener(os::hwaccel::AcceleratedMouseEventIf* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<os::thread::Mutex> guard(lock_);
    listeners_.push_back(listener);
}

void AccelerationHelper::removeListener(os::hwaccel::AcceleratedMouseEventIf* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<os::thread::Mutex> guard(lock_);
    const auto found = std::find(listeners_.begin(), listeners_.end(), listener);
    if (found == listeners_.end())
        return;
    // Only the delivering thread itself can get here during a delivery (it holds the lock): keep the indices of the
    // loop under way valid.
    if (deliveryDepth_ > 0) {
        *found = nullptr;
        removedDuringDelivery_ = true;
    } else {
        listeners_.erase(found);
    }
}

} // namespace sw::application
