/*
 * Records what a device delivers to a listener and gives the tests a mapping manager on a folder
 * of their own. A test writes a definition, attaches RecordingClient objects to a device and then
 * compares copies of the recorded lists. One mutex guards these lists, because the device delivers
 * on its reader thread while the test reads from another. The fixture ties the folder's lifetime
 * to a single test.
 */
#pragma once

// Shared by the device tests: a client that records what its device hands it, and device definitions written into
// a temporary data folder.

#include "controllers/mapping/ControllerFileNames.h"
#include "controllers/mapping/DeviceDefinition.h"
#include "controllers/mapping/Listener.h"
#include "controllers/mapping/MappingManager.h"
#include "support/FileBytes.h"
#include "support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kestro::test
{

class RecordingClient : public os::hid::Listener
{
  public:
    explicit RecordingClient(const char* mapping, bool takes = false)
        : mapping_(mapping)
        , takes_(takes)
    {}
    // Drops the output while the recorder's members still exist. The tests detach their clients
    // with removeListener before this point.
    ~RecordingClient() override { setOutput(nullptr); }

    void onMessage(const os::mapping::MidiLayeredMessage& message, int, int, const HighResolutionTimestamp&,
                   os::mapping::DeviceDefinition*, bool& handled) override
    {
        std::lock_guard guard(mutex_);
        messages_.push_back(message);
        // Grows in step with messages_: the id at an index belongs to the thread that delivered
        // the message at that index.
        threads_.push_back(std::this_thread::get_id());
        // The flag is only ever raised, so a message already handled elsewhere stays handled when
        // this client takes nothing.
        handled = handled || takes_;
    }
    void lightRequest(const std::vector<os::mapping::MidiMessage>& messages, int count,
                      os::mapping::DeviceDefinition*) override
    {
        std::lock_guard guard(mutex_);
        // Stores the length of the list and the separate count argument, not the messages
        // themselves.
        lightRequests_.push_back({messages.size(), count});
    }
    void emitActivity(const os::mapping::MidiLayeredMessage& message) override
    {
        std::lock_guard guard(mutex_);
        activity_.push_back(message);
    }
    [[nodiscard]] const String& mappingName() const override { return mapping_; }
    [[nodiscard]] int submapType() const override { return 1; }
    [[nodiscard]] int submapTypeIndex() const override { return 0; }

    // Returns a copy made under the lock, so a test can walk through it while the device goes on
    // appending. Two calls in a row may therefore differ in length.
    std::vector<os::mapping::MidiLayeredMessage> messages()
    {
        std::lock_guard guard(mutex_);
        return messages_;
    }
    std::vector<std::thread::id> threads()
    {
        std::lock_guard guard(mutex_);
        return threads_;
    }
    std::vector<os::mapping::MidiLayeredMessage> activity()
    {
        std::lock_guard guard(mutex_);
        return activity_;
    }
    std::vector<std::pair<size_t, int>> lightRequests()
    {
        std::lock_guard guard(mutex_);
        return lightRequests_;
    }

  private:
    String mapping_;
    bool takes_;
    std::mutex mutex_;
    std::vector<os::mapping::MidiLayeredMessage> messages_;
    std::vector<std::thread::id> threads_;
    std::vector<os::mapping::MidiLayeredMessage> activity_;
    std::vector<std::pair<size_t, int>> lightRequests_;
};

// A mapping manager over a temporary data folder, with device definitions written there.
class DeviceData
{
  public:
    DeviceData()
        : folder_(kestro::test::makeTemporaryFolder("kestro-hid-")) // a name no parallel test process can share
        , manager(String::fromUtf8(folder_.c_str(), folder_.string().size()))
    {
        // Opening an output file does not create its folder, so writeDefinition depends on this
        // one being there.
        std::filesystem::create_directories(folder_ / "devices");
    }
    ~DeviceData()
    {
        // With an error code the removal does not throw on file system errors; an exception
        // leaving a destructor would end the process. The manager still exists at this moment,
        // since members are destroyed after the body.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A copy would remove the same folder a second time, while the other object still uses it.
    DeviceData(const DeviceData&) = delete;
    DeviceData& operator=(const DeviceData&) = delete;

    // Writes the definition of the device and mapping ("device" element with this inner text).
    void writeDefinition(const char* device, const char* mapping, const std::string& inner)
    {
        const String name =
            os::mapping::filenames::fileName(String(device), String(mapping), os::mapping::filenames::kDeviceSuffix);
        std::ofstream out(folder_ / "devices" / name.c_str());
        // The inner text is written as it is, without escaping, so it must be well-formed XML.
        out << "<?xml version=\"1.0\"?>\n<device>" << inner << "</device>\n";
    }

  private:
    // Must stay declared before manager: members are initialised in declaration order, and manager
    // is built from this path.
    std::filesystem::path folder_;

  public:
    os::mapping::MappingManager manager;
};

class DeviceDataFolder : public ::testing::Test
{
  protected:
    void writeDefinition(const char* device, const char* mapping, const std::string& inner)
    {
        data.writeDefinition(device, mapping, inner);
    }

    DeviceData data;
    // A shorthand for the tests, bound to data and therefore declared after it.
    os::mapping::MappingManager& manager = data.manager;
};

// A shift button (note 1 on channel 1, pushed) that switches every control to layer 1 while held.
inline const char* const kShift =
    R"(<hwmodin name="Shift"><modswitch type="single"><control command="9" channel="1" note="1" layer="0" )"
    R"(buttontype="push" target="ACTION_NOACTION"/></modswitch><modmap><control mask="all"/></modmap></hwmodin>)";

} // namespace kestro::test
