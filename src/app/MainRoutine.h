#pragma once

#include <functional>

class KestroApplication;

namespace app
{

// Runs after the start routine, before the event loop (tests inspect the started program from here).
using AfterStart = std::function<void(KestroApplication&)>;

// The main routine: the sound devices, the command line, the style and the message handler, the application, its
// start routine and its event loop, then the services' shut-down. Returns the exit code: 1 when the start routine
// could not show anything, else the event loop's.
int runMainRoutine(int argc, char** argv, const AfterStart& afterStart = {});

} // namespace app
