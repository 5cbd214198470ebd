// What ThreadSanitizer is told to excuse in test_library (a binary has one list).

#if defined(__SANITIZE_THREAD__)
// A QThread that ends wakes its waiters on a wait condition while holding the toolkit's own futex mutex, which
// ThreadSanitizer cannot see (the toolkit is not built with it): wait() finding the thread finished and the
// QThread's destruction right after then look like a race with that wake-up.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n";
}
#endif
