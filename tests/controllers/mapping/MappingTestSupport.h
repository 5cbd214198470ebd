#pragma once

// Shared by the mapping tests: mapping files written into a temporary folder, and a light player stand-in that
// records what the mappings queue.

#include "controllers/mapping/LightFeedback.h"
#include "controllers/mapping/MapLight.h"
#include "controllers/mapping/MapSubmapType.h"
#include "controllers/mapping/Mapping.h"
#include "controllers/mapping/ValueAnimation.h"
#include "controllers/mapping/WheelMode.h"
#include "support/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kestro::test
{

// One queued light request as the player would get it.
struct LightRequest
{
    enum Kind
    {
        LIGHT = 1,
        ANIMATION = 2,
        REMOVE = 3,
        RESEND = 4,
    };
    Kind kind;
    os::mapping::LightMessageIf* target = nullptr;
    os::mapping::Control control;
    os::mapping::MapLight light;
    os::mapping::ValueAnimation animation;
    std::vector<os::mapping::MidiMessage> messages;
    int count = 0;
};

// Installed as the process-wide light receiver for its lifetime.
class RecordingLights : public os::mapping::LightRequestIf
{
  public:
    RecordingLights() { os::mapping::setLightRequests(this); }
    ~RecordingLights() override { os::mapping::setLightRequests(nullptr); }

    void sendLight(os::mapping::LightMessageIf* target, const os::mapping::Control& control,
                   const os::mapping::MapLight& light) override
    {
        LightRequest r{LightRequest::LIGHT, target, control, light, {}, {}, 0};
        add(r);
    }
    void startAnimation(os::mapping::LightMessageIf* target, const os::mapping::MapLight& light,
                        const os::mapping::ValueAnimation& animation) override
    {
        LightRequest r{LightRequest::ANIMATION, target, {}, light, animation, {}, 0};
        add(r);
    }
    void removeTarget(os::mapping::LightMessageIf* target) override
    {
        LightRequest r{LightRequest::REMOVE, target, {}, {}, {}, {}, 0};
        add(r);
    }
    void resendOnLayers(const std::vector<os::mapping::MidiMessage>& messages, int count) override
    {
        LightRequest r{LightRequest::RESEND, nullptr, {}, {}, {}, messages, count};
        add(r);
    }

    std::vector<LightRequest> take()
    {
        std::lock_guard guard(mutex_);
        std::vector<LightRequest> out;
        out.swap(requests_);
        return out;
    }

  private:
    void add(const LightRequest& r)
    {
        std::lock_guard guard(mutex_);
        requests_.push_back(r);
    }
    std::mutex mutex_;
    std::vector<LightRequest> requests_;
};

// A light target that drops what it is sent (the requests are what the tests look at).
struct NullTarget : os::mapping::LightMessageIf
{
    void send(os::mapping::MidiLayeredActionMessage) override {}
};

// A 7-bit control-change binding on controller `note` of channel 1, as a mapping file would give it.
inline os::mapping::Control fader(int note, int action, int mode = os::mapping::WHEELMODE_ABSOLUTE)
{
    os::mapping::MidiControlChange cc;
    cc.action = action;
    cc.msb = {11, 1, note, 0, 0};
    cc.wheelMode = mode;
    cc.steps = 1;
    cc.ticks = 1;
    cc.to = 127;
    cc.max = 127;
    return os::mapping::Control(cc, false);
}

// A temporary folder for mapping files, removed afterwards.
class MappingFolder : public ::testing::Test
{
  protected:
    MappingFolder()
    {
        // A name of its own: parallel test processes of one build can agree on any name made of their seed and an
        // address (the seed follows the clock, the addresses repeat under the sanitizers' allocators).
        folder_ = kestro::test::makeTemporaryFolder("kestro-mapping-");
    }
    ~MappingFolder() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    [[nodiscard]] std::string path(const std::string& name) const { return (folder_ / name).string(); }

    // Writes the bytes to a file of that name and reads a mapping from it.
    std::unique_ptr<os::mapping::Mapping> load(const std::string& bytes, const std::string& name = "m_mapping.xml")
    {
        writeFileBytes(path(name), bytes);
        return open(name);
    }
    [[nodiscard]] std::unique_ptr<os::mapping::Mapping> open(const std::string& name = "m_mapping.xml") const
    {
        return std::make_unique<os::mapping::Mapping>(String::fromUtf8(path(name).c_str(), path(name).size()),
                                                      String("Device"), String("Test"));
    }

  private:
    std::filesystem::path folder_;
};

// A mapping file around the given body: "mapping" with that inner text.
inline std::string mappingXml(const std::string& inner, const std::string& attributes = "")
{
    return "<?xml version=\"1.0\"?>\n<mapping" + attributes + ">" + inner + "</mapping>\n";
}

inline std::string bytesOf(os::mapping::Mapping& mapping)
{
    const QByteArray b = mapping.toBytes();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

} // namespace kestro::test
