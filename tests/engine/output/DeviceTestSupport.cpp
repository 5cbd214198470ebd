/*
 * Generates stereo test signals whose second channel is the negative of the first, and turns what
 * a device recorded back into numbers. A device pulls frames through process(), which carries on
 * from the frame count the previous pull left. playFrames() drains the virtual output that
 * makeDevice() put under the device, and decode() reads the recording. The fixture owns the
 * sources, devices and clock synchronisers, and finds a device's virtual output by the device's
 * address.
 */
#include "DeviceTestSupport.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <thread>

namespace engine::output::test
{

StepSource::StepSource()
{
    setSourceChannels(2);
    pulls_.reserve(4096);
}

int StepSource::process(float* buffer, int bytes) noexcept
{
    const int frames = bytes / 8;
    const int64_t first = next_.load(std::memory_order_relaxed);
    for (int k = 0; k < frames; ++k) {
        buffer[2 * k] = value(first + k);
        buffer[2 * k + 1] = -value(first + k);
    }
    // Appending only below the reserved capacity keeps process() from allocating; later pulls
    // still count in calls_.
    if (pulls_.size() < pulls_.capacity())
        pulls_.push_back(frames);
    next_.store(first + frames);
    calls_.fetch_add(1);
    return bytes;
}

// Copies a plain vector that process() appends to without a lock, so call it once pulling has
// stopped.
std::vector<int> StepSource::pulls() const
{
    return pulls_;
}

SineSource::SineSource(double frequency, double amplitude)
    : radiansPerFrame_(2.0 * std::numbers::pi * frequency / 44100.0)
    , amplitude_(amplitude)
{
    setSourceChannels(2);
}

int SineSource::process(float* buffer, int bytes) noexcept
{
    const int frames = bytes / 8;
    for (int k = 0; k < frames; ++k) {
        // The phase comes from the absolute frame number, not a running sum, so rounding errors do
        // not build up across pulls.
        const auto v = static_cast<float>(amplitude_ * std::sin(radiansPerFrame_ * static_cast<double>(next_ + k)));
        buffer[2 * k] = v;
        buffer[2 * k + 1] = -v;
    }
    next_ += frames;
    return bytes;
}

std::vector<double> decode(const std::vector<unsigned char>& bytes, SampleFormatType format)
{
    std::vector<double> out;
    const unsigned char* p = bytes.data();
    switch (format) {
    case PCM_S16:
        for (size_t i = 0; i + 2 <= bytes.size(); i += 2) {
            int16_t v = 0;
            std::memcpy(&v, p + i, 2);
            out.push_back(v / 32767.0);
        }
        break;
    case PCM_S24:
        for (size_t i = 0; i + 3 <= bytes.size(); i += 3) {
            // Packed samples, low byte first, with the sign in bit 23: bytes FF FF FF give
            // 16777215, and subtracting 16777216 leaves -1.
            int32_t v = p[i] | (p[i + 1] << 8) | (p[i + 2] << 16);
            if ((v & 0x800000) != 0)
                v -= 0x1000000;
            out.push_back(v / 8388607.0);
        }
        break;
    case PCM_S32:
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            int32_t v = 0;
            std::memcpy(&v, p + i, 4);
            out.push_back(v / 2147483647.0);
        }
        break;
    case PCM_FLOAT:
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            float v = 0;
            std::memcpy(&v, p + i, 4);
            out.push_back(v);
        }
        break;
    default:
        ADD_FAILURE() << "no decoder for format " << format;
    }
    return out;
}

bool playFrames(platform::audio::VirtualOutput& output, int64_t frames, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    auto lastProgress = Clock::now();
    while (output.recordedFrames() < frames) {
        int64_t queued = 0;
        if (output.queuedFrames(queued) && queued > 0) {
            // With 1024 frames queued and 300 still missing, 300 are taken. Each take restarts the
            // timeout, so it limits one stall, not the whole playback.
            output.consume(std::min(queued, frames - output.recordedFrames()));
            lastProgress = Clock::now();
        } else {
            if (Clock::now() - lastProgress > std::chrono::milliseconds(timeoutMs))
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }
    return true;
}

DeviceFixture::~DeviceFixture()
{
    devices_.clear(); // unregisters each device, which stops and closes it
    // The manager is given each node while it still exists; sources_ frees them after this body.
    for (auto& node : sources_)
        manager.unregisterItem(node.get());
}

BufferedDevice& DeviceFixture::makeDevice(int channels)
{
    auto virtualOutput = std::make_unique<platform::audio::VirtualOutput>(channels);
    // Taken before the move hands ownership to the device, so the pointer is good only while that
    // device lives.
    platform::audio::VirtualOutput* raw = virtualOutput.get();
    BufferedDevice& device = makeDevice(std::move(virtualOutput), "ALSA: Virtual output");
    outputs_.emplace_back(&device, raw);
    return device;
}

BufferedDevice& DeviceFixture::makeDevice(std::unique_ptr<platform::audio::BufferedOutputIf> output, const char* name)
{
    syncs_.push_back(std::make_unique<DeviceClockSync>());
    devices_.push_back(
        std::make_unique<BufferedDevice>(std::move(output), String(name), &manager, syncs_.back().get()));
    return *devices_.back();
}

// Devices made from a caller's own output are not in outputs_, so asking for one throws.
platform::audio::VirtualOutput& DeviceFixture::output(const BufferedDevice& device)
{
    for (auto& [d, o] : outputs_) {
        if (d == &device)
            return *o;
    }
    throw std::logic_error("no virtual output for this device");
}

} // namespace engine::output::test
