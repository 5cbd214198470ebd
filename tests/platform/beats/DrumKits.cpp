#include "platform/beats/DrumKits.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace kestro::test
{

namespace
{

constexpr double kRate = 44100.0;
// A hit starts at its first sample above this share of its peak (-20 dB): recordings begin with a little silence or
// noise, and some with a few milliseconds of lead-in a few per cent strong (the breaks kit's kick and snare) that
// nobody hears as the hit.
constexpr float kStartShare = 0.1f;

bool loadSound(const std::string& path, std::vector<float>& sound, std::string* error)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        if (error)
            *error = "cannot open " + path;
        return false;
    }
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t read = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    if (read <= 0 || info.channels <= 0) {
        if (error)
            *error = "cannot read " + path;
        return false;
    }
    std::vector<float> mono(static_cast<size_t>(read));
    for (size_t i = 0; i < mono.size(); ++i) {
        float sum = 0.0f;
        for (int c = 0; c < info.channels; ++c)
            sum += interleaved[i * static_cast<size_t>(info.channels) + static_cast<size_t>(c)];
        mono[i] = sum / static_cast<float>(info.channels);
    }
    // Other rates (none of the kits used) by linear interpolation: enough for a drum hit.
    if (info.samplerate != static_cast<int>(kRate)) {
        const double step = info.samplerate / kRate;
        std::vector<float> resampled;
        for (double at = 0.0; at + 1.0 < static_cast<double>(mono.size()); at += step) {
            const auto i = static_cast<size_t>(at);
            const auto f = static_cast<float>(at - static_cast<double>(i));
            resampled.push_back(mono[i] * (1.0f - f) + mono[i + 1] * f);
        }
        mono = std::move(resampled);
    }
    float peak = 0.0f;
    for (float v : mono)
        peak = std::max(peak, std::fabs(v));
    if (peak <= 0.0f) {
        if (error)
            *error = "silent " + path;
        return false;
    }
    const auto start =
        std::find_if(mono.begin(), mono.end(), [&](float v) { return std::fabs(v) >= kStartShare * peak; });
    sound.assign(start, mono.end());
    for (float& v : sound)
        v /= peak;
    return true;
}

} // namespace

const std::vector<DrumKit>& sampledKits()
{
    static const std::vector<DrumKit> kits = {
        {"acoustic", "ColomboAcousticDrumkit", "bassdrum-4mics-br-stereo-normal3.flac",
         "snare-opaque-normal-mic-normal_shot2.flac", "hihat-closed-1.flac", "hihat-open-1.flac"},
        {"house", "HardElectro1", "PowR_BD_1.flac", "PowR_SN_1.flac", "CHH_1.flac", "Hard_Hse_OHH_1.flac"},
        {"breaks", "VariBreaks", "VP Kick 1.flac", "VP Snare 1.flac", "VP Hat 1 Cl.flac", "VP Hat 1 Op.flac"},
        {"studio", "Millo-Drums_v.1", "bd1.flac", "snare1.flac", "closehihat3.flac", "openhat2.flac"},
    };
    return kits;
}

bool loadKit(const DrumKit& kit, KitSounds& sounds, std::string* error)
{
    const std::string folder = std::string(kDrumKitRoot) + "/" + kit.folder + "/";
    return loadSound(folder + kit.kick, sounds.kick, error) && loadSound(folder + kit.snare, sounds.snare, error) &&
           loadSound(folder + kit.closedHat, sounds.closedHat, error) &&
           loadSound(folder + kit.openHat, sounds.openHat, error);
}

} // namespace kestro::test
