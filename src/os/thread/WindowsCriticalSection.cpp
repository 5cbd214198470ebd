/*
 * Passes enter, leave and tryEnter on to one mutex member, tryEnter without waiting.
 */
#include "os/thread/WindowsCriticalSection.h"

namespace os::thread
{

void WindowsCriticalSection::enter()
{
    mutex_.lock();
}

void WindowsCriticalSection::leave()
{
    mutex_.unlock();
}

bool WindowsCriticalSection::tryEnter()
{
    return mutex_.try_lock();
}

} // namespace os::thread
