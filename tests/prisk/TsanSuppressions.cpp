// What ThreadSanitizer is told to excuse in test_prisk (a binary has one list).

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer builds its lock-order graph over the whole run. While the graph is rewired, two shared nodes are
// read nested in one order at one time and in the other order later (their history locks nest as the pull goes
// up the chain), which it reports as a possible deadlock. The two orders never meet at one time: the manager
// refuses a loop, and the commit that removes the old order waits until every reader of it has left, before the
// connection that makes the new order can be published.
extern "C" const char* __tsan_default_suppressions()
{
    return "deadlock:prisk::DataReadAbs::pullInput\n";
}
#endif
