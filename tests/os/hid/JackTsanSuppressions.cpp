// What ThreadSanitizer is told to excuse in test_hid_jack (a binary has one list).

#if defined(__SANITIZE_THREAD__)
// libjack's lock-free ring buffer (RtMidi's output queue towards the process thread) orders its reads and writes with
// memory barriers inside the uninstrumented library, which ThreadSanitizer cannot see. The peer client lives in this
// process for the test and exchanges MIDI port buffers with the device's client through libjack's futexes in shared
// memory, which it cannot see either; in the program the peers are other processes.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:jack_ringbuffer_\n"
           "race:Peer::process\n";
}
#endif
