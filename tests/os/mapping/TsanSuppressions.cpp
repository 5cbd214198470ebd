// What ThreadSanitizer is told to excuse in test_mapping (a binary has one list).

#if defined(__SANITIZE_THREAD__)
// The QML engine runs its type loader on a thread of its own and hands work to it under the toolkit's own locks,
// which ThreadSanitizer cannot see (the toolkit is not built with it): moving the loader to its thread and tearing it
// down then look like races. Nothing of this project runs there.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:QObject::moveToThread\n"
           "race:QWaitCondition::~QWaitCondition\n";
}
#endif
