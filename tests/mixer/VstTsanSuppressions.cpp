// What ThreadSanitizer is told to excuse in test_vst_plugins (a binary has one list).

#if defined(__SANITIZE_THREAD__)
// The toolkit is not built with ThreadSanitizer. The QML engine's loader thread (the plug-in list's test) compiles
// and registers types and frees what the GUI thread allocated for it, under the toolkit's own futex locks, which
// ThreadSanitizer cannot see; a QThread that ends wakes its waiters the same way. Only the accesses the toolkit's
// core and QML libraries and GLib make themselves are excused; the scan thread's hand-over to the GUI thread (a
// semaphore of ours) stays checked.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QWaitCondition::~QWaitCondition\n"
           "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Qml.so.6\n"
           "called_from_lib:libglib-2.0.so.0\n";
}
#endif
