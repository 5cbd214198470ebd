// What ThreadSanitizer is told to excuse in test_prisk (a binary has one list).

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer builds its lock-order graph over the whole run. While the graph is rewired, two shared nodes are
// read nested in one order at one time and in the other order later (their history locks nest as the pull goes
// up the chain), which it reports as a possible deadlock. The two orders never meet at one time: the manager
// refuses a loop, and the commit that removes the old order waits until every reader of it has left, before the
// connection that makes the new order can be published.
//
// The JACK tests run a recording client in the same process as the device's client: the two hand port buffers to
// each other through libjack's futexes in shared memory, which ThreadSanitizer cannot see (in the program the other
// clients live in other processes). Only the recorder's reads of those buffers are excused.
extern "C" const char* __tsan_default_suppressions()
{
    return "deadlock:prisk::DataReadAbs::pullInput\n"
           "race:kestro::test::JackRecorder::processEntry\n";
}
#endif
