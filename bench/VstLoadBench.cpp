// A program that prints its figures: how long the VST effect takes to load a plug-in (library, instances and
// initialisation, as setting "Plugin URL" does on the GUI thread) and to unload it again, per plug-in file.
//
//   vst_load_bench [ROUNDS] [PLUGIN.so ...]    default: 10 rounds of every plug-in in /usr/lib/lxvst

#include "engine/ConnectionManager.h"
#include "engine/fx/VstHost.h"
#include "engine/fx/VstWrapper.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// The steady clock never jumps when the system time is set, and the double-based duration keeps
// fractions of a millisecond.
double millisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Takes its own copy because sorting reorders it. An even count gives the upper of the two middle
// values: with 10 rounds, index 5, the sixth smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 10;
    int first = 1;
    // Only a positive number counts as ROUNDS. A path such as "/tmp/a.so" converts to 0, so it
    // stays in the list as a plug-in and the rounds remain 10.
    if (argc > 1 && std::atoi(argv[1]) > 0) {
        rounds = std::atoi(argv[1]);
        first = 2;
    }
    std::vector<std::string> paths(argv + first, argv + argc);
    if (paths.empty() && std::filesystem::is_directory("/usr/lib/lxvst")) {
        for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/lxvst")) {
            if (entry.path().extension() == ".so")
                paths.push_back(entry.path().string());
        }
        // Directory iteration has no specified order; sorting keeps the rows comparable between
        // runs.
        std::sort(paths.begin(), paths.end());
    }
    if (paths.empty()) {
        std::fprintf(stderr, "vst_load_bench: no plug-ins given and none in /usr/lib/lxvst\n");
        return 1;
    }

    ConnectionManager manager;
    // One wrapper serves every file, so each round ends by loading an empty URL before the next
    // load is timed.
    engine::fx::VstWrapper wrapper(&manager);
    std::printf("%-48s %6s %12s %12s %12s\n", "plug-in", "in/out", "load ms", "unload ms", "first ms");
    for (const std::string& path : paths) {
        std::vector<double> loads;
        std::vector<double> unloads;
        double firstLoad = 0.0;
        bool loaded = false;
        for (int round = 0; round < rounds; ++round) {
            auto start = std::chrono::steady_clock::now();
            loaded = wrapper.loadPlugin(String(path.c_str()));
            const double took = millisecondsSince(start);
            // Shown in its own column, since a first load may have to read the library from disk;
            // it also counts towards the median.
            if (round == 0)
                firstLoad = took;
            loads.push_back(took);
            start = std::chrono::steady_clock::now();
            wrapper.loadPlugin(String(""));
            unloads.push_back(millisecondsSince(start));
        }
        const std::string name = std::filesystem::path(path).filename().string();
        if (!loaded) {
            std::printf("%-48s not loaded: %s\n", name.c_str(), wrapper.pluginError().c_str());
            continue;
        }
        // The last round left nothing loaded, so the plug-in is loaded once more, untimed, and its
        // channel counts are read before it is unloaded again.
        wrapper.loadPlugin(String(path.c_str()));
        const std::string channels =
            std::to_string(wrapper.host().numInputs()) + "/" + std::to_string(wrapper.host().numOutputs());
        wrapper.loadPlugin(String(""));
        std::printf("%-48s %6s %12.2f %12.2f %12.2f\n", name.c_str(), channels.c_str(), median(loads), median(unloads),
                    firstLoad);
    }
    return 0;
}
