/*
 * Turns the program's arguments into switches that start as false; an argument that matches none
 * of the known texts is passed over without an error, as is a null entry.
 */
#include "app/CommandLine.h"

#include <cstring>

namespace app
{

CommandLineOptions parseCommandLine(int argc, const char* const* argv)
{
    CommandLineOptions options;
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr)
            continue;
        if (std::strcmp(argv[i], "-noacc") == 0)
            options.softwareRendering = true;
        else if (std::strcmp(argv[i], "-clearsettings") == 0)
            options.clearSettings = true;
        else if (std::strcmp(argv[i], "-exit") == 0)
            options.exitAfterSetUp = true;
    }
    return options;
}

} // namespace app
