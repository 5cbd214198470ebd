// kestro_play_tone: plays a 2 s, 440 Hz tone through a buffered output device, so that a person at a desktop can hear
// the output path work. Not run by the test suite.
//
//   kestro_play_tone            the first ALSA output ("default", which reaches PipeWire / PulseAudio)
//   kestro_play_tone --list     lists the outputs
//   kestro_play_tone N          output number N of the list
#include "engine/ConnectionManager.h"
#include "engine/DataReadAbs.h"
#include "engine/output/BufferedDevice.h"
#include "engine/output/SoundDeviceManager.h"
#include "os/thread/Thread.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

namespace
{

// A stereo tone with a 10 ms fade in and out, silent after its length.
class Tone : public engine::DataReadAbs
{
  public:
    Tone(double frequency, double seconds)
        : step_(2.0 * std::numbers::pi * frequency / 44100.0)
        , length_(static_cast<int64_t>(seconds * 44100.0))
    {
        setSourceChannels(2);
    }
    int process(float* buffer, int bytes) noexcept override
    {
        const int frames = bytes / 8;
        constexpr double kFade = 441.0;
        for (int k = 0; k < frames; ++k, ++next_) {
            double v = 0.0;
            if (next_ < length_) {
                const double edge = std::min<double>(next_, length_ - next_);
                v = 0.25 * std::min(1.0, edge / kFade) * std::sin(step_ * static_cast<double>(next_));
            }
            buffer[2 * k] = static_cast<float>(v);
            buffer[2 * k + 1] = static_cast<float>(v);
        }
        return bytes;
    }

  private:
    double step_;
    int64_t length_;
    int64_t next_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<engine::output::SoundDeviceIf*> devices;
    SoundDeviceManager::instance()->getDevices(devices);
    if (devices.empty()) {
        std::fprintf(stderr, "no output device found\n");
        return 1;
    }
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
        for (size_t i = 0; i < devices.size(); ++i)
            std::printf("%zu  %s\n", i, devices[i]->name().c_str());
        return 0;
    }
    const size_t index = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 0;
    if (index >= devices.size()) {
        std::fprintf(stderr, "no output %zu (see --list)\n", index);
        return 1;
    }
    auto* device = dynamic_cast<engine::output::BufferedDevice*>(devices[index]);
    if (device == nullptr) {
        std::fprintf(stderr, "output %zu is not a buffered output device\n", index);
        return 1;
    }

    Tone tone(440.0, 2.0);
    ConnectionManager* connections = ConnectionManager::instance();
    connections->registerItem(&tone, &tone, false, true, "Tone", kUserEffect, 0, 2);
    std::printf("playing 2 s at 440 Hz on %s\n", device->name().c_str());
    if (!connections->connect(&tone, device) || device->state() != 2) {
        std::fprintf(stderr, "the device did not start (state %d)\n", device->state());
        connections->unregisterItem(&tone);
        return 1;
    }
    std::printf("%d Hz, %s, %d channels, buffer %d frames\n", device->sampleRate(),
                sampleFormatToString(device->sampleFormat().getType()).c_str(), device->channels(),
                device->bufferSize());
    os::thread::sleep(2300);
    connections->unregisterItem(&tone);
    std::printf("done; underruns: %llu\n", static_cast<unsigned long long>(device->underrunCount()));
    for (engine::output::SoundDeviceIf* d : devices)
        d->close();
    return 0;
}
