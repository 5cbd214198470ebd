/*
 * Forwards to a recursive mutex, so every successful entry needs its own leave().
 */
#include "os/thread/CriticalSection.h"

namespace os::thread
{

void CriticalSection::enter()
{
    mutex_.lock();
}

void CriticalSection::leave()
{
    mutex_.unlock();
}

bool CriticalSection::tryEnter()
{
    return mutex_.try_lock();
}

} // namespace os::thread
