#pragma once

// The program's command-line options. Each argument, the program path included, is compared exactly (case matters)
// with the option texts; an option may stand anywhere and more than once.
namespace app
{

struct CommandLineOptions
{
    bool softwareRendering = false; // "-noacc": the software scene graph, no OpenGL
    bool clearSettings = false;     // "-clearsettings": every stored setting is cleared at start
    bool exitAfterSetUp = false;    // "-exit": build the application and exit with 0 without starting it
};

[[nodiscard]] CommandLineOptions parseCommandLine(int argc, const char* const* argv);

} // namespace app
