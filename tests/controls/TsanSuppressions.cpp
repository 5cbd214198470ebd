// What ThreadSanitizer is told to excuse in test_controls (a binary has one list).

#if defined(__SANITIZE_THREAD__)
// The toolkit is not built with ThreadSanitizer. The QML engine's loader thread compiles and registers types and
// frees what the GUI thread allocated for it, and the event queue hands posted calls between threads, all under the
// toolkit's own futex locks, which ThreadSanitizer cannot see; the event loop wakes threads through GLib's event file
// descriptors. Only the accesses the toolkit's core and QML libraries and GLib make themselves are excused; the
// controls' own code (the routing overview's graph hand-over included) stays checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Qml.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
#endif
