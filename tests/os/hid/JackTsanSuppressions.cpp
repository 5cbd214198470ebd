// What ThreadSanitizer is told to excuse in test_hid_jack besides the libraries' list (tests/tsan-third-party.supp).

#if defined(__SANITIZE_THREAD__)
// The peer client lives in this process for the test and exchanges MIDI port buffers with the device's client
// through libjack's futexes in shared memory, which ThreadSanitizer cannot see; in the program the peers are other
// processes.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:Peer::process\n";
}
#endif
