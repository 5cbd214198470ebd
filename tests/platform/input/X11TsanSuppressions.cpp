// What ThreadSanitizer is told to excuse in test_input_x11 (a binary has one list).

#if defined(__SANITIZE_THREAD__)
// Closing a display whose server has gone: Xlib's I/O error path leaves its display lock released, and the sync of
// XCloseDisplay releases it again. Inside Xlib, on one thread, and only after the connection is lost.
extern "C" const char* __tsan_default_suppressions()
{
    return "mutex:XSync\n";
}
#endif
