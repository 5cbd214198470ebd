#pragma once

// libjack passes port buffers from one client's cycle to the next through futexes in shared memory, which
// ThreadSanitizer cannot see. When a test runs its own JACK client (a recorder, a peer controller) in the program's
// process, its reads and writes of those buffers look like races with the device's client; in the program the other
// clients live in other processes. A test client touches JACK's buffers only while an UnseenHandOver lives.

#include "common/ThreadEnd.h"

namespace kestro::test
{

using UnseenHandOver = common::UnseenAccesses;

} // namespace kestro::test
