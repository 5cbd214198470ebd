#pragma once

// Shared by the controller UI tests: the application, a device manager the test drives, the gear's side of the
// callbacks, and a fixture with real controllers on a virtual MIDI backend.

#include "FakeDeviceManager.h"
#include "controllers/devices/ControllerDevice.h"
#include "controllers/devices/DeviceTestSupport.h"
#include "controllers/mapping/LearnRecord.h"
#include "controllers/mapping/Mapper.h"
#include "mappingui/DeviceListModel.h"
#include "platform/controllers/VirtualMidiBackend.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestro::test
{

inline QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "test_mappingui";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() != nullptr ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
    return *app;
}

// The gear's side: actions, activity, learn results and learn states, with the threads they came on.
class GearSide : public os::mapping::ActionCallbackIf,
                 public os::mapping::LearningStatusCallbackIf,
                 public MidilearnStateCallbackIf
{
  public:
    void handleAction(os::mapping::Control control) override
    {
        std::lock_guard guard(mutex_);
        actions.push_back(control.action());
        actionThreads.push_back(std::this_thread::get_id());
    }
    void midiActivity(os::mapping::MidiLayeredActionMessage message) override
    {
        std::lock_guard guard(mutex_);
        activity.push_back(message.action);
    }
    void onLearningStatus(os::mapping::Mapper* mapper, os::mapping::LearnRecord* record) override
    {
        // As a gear does: the learn ends inside the report.
        if (afterLearn)
            afterLearn(record->action);
        {
            std::lock_guard guard(mutex_);
            learned.push_back(record->action);
        }
        (void)mapper;
    }
    void setLearnState(os::mapping::Control control, int state) override
    {
        std::lock_guard guard(mutex_);
        learnStates.push_back({control.action(), state});
    }
    void onMidilearnStateRangeClear(os::mapping::Actions first, os::mapping::Actions last) override
    {
        std::lock_guard guard(mutex_);
        clears.push_back({first, last});
    }
    template <typename T> T read(const T& field)
    {
        std::lock_guard guard(mutex_);
        return field;
    }

    // Set before the learn starts; called on the device thread.
    std::function<void(int action)> afterLearn;
    std::vector<int> actions;
    std::vector<std::thread::id> actionThreads;
    std::vector<int> activity;
    std::vector<int> learned;
    std::vector<std::pair<int, int>> learnStates;
    std::vector<std::pair<int, int>> clears;

  private:
    std::mutex mutex_;
};

// Real controllers on a virtual MIDI backend, listed by a device manager the test drives, over a mapping manager in a
// temporary data folder.
class ControllerFixture : public DeviceDataFolder
{
  protected:
    void SetUp() override { application(); }

    // A MIDI controller with an input port (what it plays) and an output port (its lights).
    os::hid::ControllerDevice* controller(const char* name, bool announce = false)
    {
        const std::string in = midi.addInput(std::string(name));
        outputs.push_back(midi.addOutput(std::string(name)));
        auto device = std::make_unique<os::hid::ControllerDevice>(false, &midi, nullptr, &manager);
        device->setPath(String(name));
        device->setProductName(String(name));
        device->setPortIdentity(in);
        inputs.push_back(in);
        devices.push_back(std::move(device));
        fake.add(devices.back().get(), announce);
        return devices.back().get();
    }
    std::unique_ptr<DeviceListModel> model(GearSide* gear = nullptr, int section = 1)
    {
        auto m = std::make_unique<DeviceListModel>(nullptr, gear, gear, gear, section, 0, &fake, &manager);
        tester = std::make_unique<QAbstractItemModelTester>(m.get(),
                                                           QAbstractItemModelTester::FailureReportingMode::Warning);
        return m;
    }
    static QStringList names(const DeviceListModel& m) { return m.rowNames(); }
    static QString mappingFile(os::mapping::MappingManager& manager, const char* device, const char* name)
    {
        return QString::fromUtf8(manager.mappingFilePath(String(device), String(name)).c_str());
    }

    platform::controllers::VirtualMidiBackend midi;
    FakeDeviceManager fake;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::vector<std::unique_ptr<os::hid::ControllerDevice>> devices;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace kestro::test
