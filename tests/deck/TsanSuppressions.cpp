// What ThreadSanitizer is told to excuse in test_deck (a binary has one list).

#if defined(__SANITIZE_THREAD__)
// A QThread that ends (the deck's clip creator) wakes its waiters on a wait condition while holding the toolkit's own
// futex mutex, which ThreadSanitizer cannot see (the toolkit is not built with it): wait() finding the thread
// finished and the QThread's destruction right after then look like a race with that wake-up.
//
// The deck posts its GUI work from the controller and notification threads: the toolkit allocates the event on the
// posting thread and frees it on the GUI thread, handing it over under its own queue lock, which ThreadSanitizer
// cannot see either. Only the toolkit's own allocations are excused (the work itself crosses under the gear's queue
// lock, which is seen).
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "called_from_lib:libQt6Core.so.6\n";
}
#endif
