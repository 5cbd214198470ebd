#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace kestro::test
{

// Runs the main thread's event loop and polls `condition` every millisecond until it holds or `timeout` passes;
// returns its last value.
bool eventuallyWithEvents(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));

} // namespace kestro::test
