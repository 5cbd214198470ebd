#pragma once

// Shared by the mapper tests: a mapper over a real mapping in a temporary data folder, a device output that records
// what reaches it (the active layer set per test), and callbacks that record actions, activity and learn reports.

#include "MappingTestSupport.h"

#include "controllers/mapping/Actions.h"
#include "controllers/mapping/Listener.h"
#include "controllers/mapping/Mapper.h"
#include "controllers/mapping/MapperCallbacks.h"
#include "controllers/mapping/MappingManager.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace kestro::test
{

// The device's container as a mapper sees it: one active layer for every control.
class RecordingOutput : public os::hid::MidiLayeredOutputIf
{
  public:
    bool send(const os::mapping::MidiLayeredMessage& message) override
    {
        std::lock_guard guard(mutex_);
        sent_.push_back(message);
        return true;
    }
    bool isLayerActive(os::hid::Listener*, const os::mapping::MidiLayeredMessage& message) override
    {
        return message.layer == activeLayer;
    }
    std::vector<os::mapping::MidiLayeredMessage> sent()
    {
        std::lock_guard guard(mutex_);
        return sent_;
    }

    std::atomic<int> activeLayer{0};

  private:
    std::mutex mutex_;
    std::vector<os::mapping::MidiLayeredMessage> sent_;
};

class RecordingCallback : public os::mapping::ActionCallbackIf
{
  public:
    void handleAction(os::mapping::Control control) override
    {
        std::lock_guard guard(mutex_);
        actions_.push_back(control);
    }
    void midiActivity(os::mapping::MidiLayeredActionMessage message) override
    {
        std::lock_guard guard(mutex_);
        activity_.push_back(message);
    }
    std::vector<os::mapping::Control> actions()
    {
        std::lock_guard guard(mutex_);
        return actions_;
    }
    std::vector<os::mapping::MidiLayeredActionMessage> activity()
    {
        std::lock_guard guard(mutex_);
        return activity_;
    }

  private:
    std::mutex mutex_;
    std::vector<os::mapping::Control> actions_;
    std::vector<os::mapping::MidiLayeredActionMessage> activity_;
};

// Records each learn report; ends the record unless told not to.
class RecordingReceiver : public os::mapping::LearningStatusCallbackIf
{
  public:
    struct Report
    {
        int action;
        int stepSum;
        os::mapping::Control learned;
    };
    void onLearningStatus(os::mapping::Mapper* mapper, os::mapping::LearnRecord* record) override
    {
        {
            std::lock_guard guard(mutex_);
            reports_.push_back(Report{record->action, record->stepSum, record->learnedControl()});
        }
        if (endRecord)
            mapper->removeLearnRecord(record);
    }
    std::vector<Report> reports()
    {
        std::lock_guard guard(mutex_);
        return reports_;
    }

    bool endRecord = true;

  private:
    std::mutex mutex_;
    std::vector<Report> reports_;
};

// A mapper of the deck with index 0 over the mapping "Test" of "Pad" in a temporary data folder.
class MapperFixture : public MappingFolder
{
  protected:
    MapperFixture()
        : manager(String::fromUtf8(path("data").c_str(), path("data").size()))
    {
        mapper = makeMapper(os::mapping::MAPSUBMAP_PLAYER, 0, callback);
    }
    ~MapperFixture() override
    {
        if (mapper)
            mapper->setOutput(nullptr);
    }

    std::unique_ptr<os::mapping::Mapper> makeMapper(int type, int index, os::mapping::ActionCallbackIf& receiver)
    {
        auto made = std::make_unique<os::mapping::Mapper>(&receiver, String("Pad"), String("Test"), type, index,
                                                          nullptr, &manager);
        made->setOutput(&output);
        return made;
    }

    // One message through the mapper as its device delivers it; returns the shared activity flag.
    bool deliver(const os::mapping::MidiLayeredMessage& message, os::mapping::Mapper* to = nullptr)
    {
        bool handled = false;
        os::mapping::Mapper& m = to != nullptr ? *to : *mapper;
        m.onMessage(message, m.submapType(), m.submapTypeIndex(), HighResolutionTimestamp::now(), nullptr, handled);
        return handled;
    }
    void deliverAll(const std::vector<os::mapping::MidiLayeredMessage>& messages)
    {
        for (const auto& m : messages)
            deliver(m);
    }

    std::vector<os::mapping::Control> bound(int action)
    {
        std::vector<os::mapping::Control> out;
        mapper->findControls(action, mapper->submapType(), mapper->submapTypeIndex(), out);
        return out;
    }

    RecordingLights lights;
    os::mapping::MappingManager manager;
    RecordingOutput output;
    RecordingCallback callback;
    std::unique_ptr<os::mapping::Mapper> mapper;
};

// A push button on a note of channel 1.
inline os::mapping::Control noteButton(int note, int action, int layer = 0)
{
    os::mapping::MidiButton button;
    button.action = action;
    button.buttonType = os::mapping::MidiButton::PUSH;
    button.downDown = {9, 1, note, 127, layer};
    button.upDown = {9, 1, note, 0, layer};
    return os::mapping::Control(button, false);
}

} // namespace kestro::test
