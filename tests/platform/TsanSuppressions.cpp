// What ThreadSanitizer is told to excuse in test_platform (a binary has one list).

#if defined(__SANITIZE_THREAD__)
// Two JACK clients in one process hand port buffers to each other through libjack's futexes in shared memory, which
// ThreadSanitizer cannot see; in the program the other clients live in other processes. Only the recorder's reads of
// those buffers are excused. The stalled-server test leaves its client's threads to the server on purpose.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:kestro::test::JackRecorder::processEntry\n"
           "thread:playUntilAbandoned\n";
}
#endif
