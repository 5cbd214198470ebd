// What ThreadSanitizer is told to excuse in test_timeline_view (a binary has one list).

#if defined(__SANITIZE_THREAD__)
// The toolkit is not built with ThreadSanitizer: its event queue hands posted calls and queued signals between
// threads under its own futex locks, which ThreadSanitizer cannot see, while the allocations and copies the queue
// makes go through interceptors it does see. Only the accesses the toolkit's library makes itself are excused; the
// view's own code stays checked, and its posts take a lock of their own so that the hand-over is seen.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n";
}
#endif
