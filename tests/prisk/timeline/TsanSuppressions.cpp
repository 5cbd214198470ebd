// What ThreadSanitizer is told to excuse in test_timeline (a binary has one list).

#if defined(__SANITIZE_THREAD__)
// The timeline tests make and destroy many cache items and hotspots, and the allocator hands the same addresses to
// new ones. ThreadSanitizer keeps its lock-order graph per address over the whole run, so it joins the order of one
// item (item's hotspot lock, then its new generator hotspot's notification lock, while the analysis starts) with the
// order of an earlier item at the same address (a worker in a finished generator hotspot's notification lock ending
// that analysis, which takes the item's hotspot lock). For one item the two cannot meet: the worker can only enter
// the new hotspot's notification lock after the starting thread has left it and the hotspot lock.
extern "C" const char* __tsan_default_suppressions()
{
    return "deadlock:prisk::cache::CacheItem::stopAnalysis\n";
}
#endif
