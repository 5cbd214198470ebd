#pragma once

#include <cstdint>

namespace kestro::test
{

// Audio-thread guard for tests: while a RealtimeScope is alive on a thread, every operator new on that thread is
// counted. The test binary replaces the global operator new and delete (they forward to malloc and free).
//
//   warm up; { RealtimeScope scope; run N periods; }  EXPECT_EQ(RealtimeScope::allocations(), before);
class RealtimeScope
{
  public:
    RealtimeScope();
    ~RealtimeScope();
    RealtimeScope(const RealtimeScope&) = delete;
    RealtimeScope& operator=(const RealtimeScope&) = delete;

    // Allocations made inside any scope on any thread since the process began.
    [[nodiscard]] static uint64_t allocations();
};

} // namespace kestro::test
