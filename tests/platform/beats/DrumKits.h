#pragma once

#include <string>
#include <vector>

// Sampled drum kits for the beat tracker's evaluation, tests and benchmark: real kick, snare and hi-hat recordings
// (a natural attack and a body) from the kits of the hydrogen-drumkits package, installed by scripts/setup for the
// tests and tools only.
namespace kestro::test
{

// One kit: its folder under kDrumKitRoot and the file of each instrument.
struct DrumKit
{
    const char* name;
    const char* folder;
    const char* kick;
    const char* snare;
    const char* closedHat;
    const char* openHat;
};

inline constexpr const char* kDrumKitRoot = "/usr/share/hydrogen/data/drumkits";

// The kits used: an acoustic kit, an electronic house kit, a breaks kit and a small studio kit (in this order).
[[nodiscard]] const std::vector<DrumKit>& sampledKits();

// The instruments' sounds: mono, 44,100 Hz, trimmed to start where they reach a tenth of their peak (the hit starts at
// sample 0), peak 1.
struct KitSounds
{
    std::vector<float> kick;
    std::vector<float> snare;
    std::vector<float> closedHat;
    std::vector<float> openHat;
};

// False (with a message in `error`) when a file is missing or unreadable.
[[nodiscard]] bool loadKit(const DrumKit& kit, KitSounds& sounds, std::string* error = nullptr);

} // namespace kestro::test
