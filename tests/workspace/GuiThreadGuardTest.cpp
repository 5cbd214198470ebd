// The GUI-thread check of the output models and the gear options: every mutator that checks its thread stops the
// program when another thread calls it, naming the operation in its critical line and in the assertion. The queued
// slots (the models' refresh, the options' resync) are called directly from the other thread, as a wrong connection
// would call them.

#include "GearOptionsFixture.h"
#include "OutputModelTestSupport.h"
#include "engine/DeviceClockSync.h"
#include "engine/output/SoundDeviceManager.h"
#include "support/ThreadGuardDeath.h"
#include "workspace/OutputDeviceSettingsTableModel.h"

#include <QMetaObject>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestro::test
{
namespace
{

using ::testing::AllOf;
using ::testing::HasSubstr;

// The gear options of a deck with the mixer and one effects unit as internal outputs, and a device settings table
// over a device manager of its own.
class GuiThreadGuardDeathTest : public GearOptionsFixture,
                                public ::testing::WithParamInterface<GuardCase<GuiThreadGuardDeathTest>>
{
  public:
    // Case names are "<Model>_<operation>": the check names "<Model>::<operation>".
    static std::vector<GuardCase<GuiThreadGuardDeathTest>> cases()
    {
        using Test = GuiThreadGuardDeathTest;
        return {
            {"OutputDeviceSettingsTableModel_setData",
             [](Test& test) { callOffThread([&] { test.settingsTable->setData(0, 1, QStringLiteral("48000 Hz")); }); }},
            {"OutputInternalListModel_setData",
             [](Test& test) {
                 OutputInternalListModel& model = test.internalModel();
                 callOffThread([&] { model.setData(model.index(0, 0), true, Qt::EditRole); });
             }},
            {"OutputInternalListModel_setRowCount",
             [](Test& test) { callOffThread([&] { test.internalModel().setRowCount(2); }); }},
            {"OutputInternalListModel_refresh",
             [](Test& test) {
                 callOffThread(
                     [&] { QMetaObject::invokeMethod(&test.internalModel(), "refresh", Qt::DirectConnection); });
             }},
            {"OutputExternalListModel_setData",
             [](Test& test) {
                 OutputExternalListModel& model = test.external();
                 callOffThread([&] { model.setData(model.index(0, 0), true, Qt::EditRole); });
             }},
            {"OutputExternalListModel_deselectAllBut",
             [](Test& test) { callOffThread([&] { test.external().deselectAllBut(0, 0); }); }},
            {"OutputExternalListModel_setOutputNames",
             [](Test& test) { callOffThread([&] { test.external().setOutputNames({QStringLiteral("Master")}); }); }},
            {"OutputExternalListModel_setSelectedOutputByName",
             [](Test& test) {
                 callOffThread([&] { test.external().setSelectedOutputByName(QStringLiteral("ALSA: Speakers")); });
             }},
            {"GearOptions_addAudioSource",
             [](Test& test) { callOffThread([&] { test.options->addAudioSource(&test.aux); }); }},
            {"GearOptions_connectAudio", [](Test& test) { callOffThread([&] { test.options->connectAudio(0, 0); }); }},
            {"GearOptions_disconnectAudio",
             [](Test& test) { callOffThread([&] { test.options->disconnectAudio(0, 0); }); }},
            {"GearOptions_parseRoutingText",
             [](Test& test) { callOffThread([&] { test.options->parseRoutingText(QStringLiteral("{}")); }); }},
            {"GearOptions_loadControllerSelection",
             [](Test& test) { callOffThread([&] { test.options->loadControllerSelection(); }); }},
            {"GearOptions_setSelectedControllers",
             [](Test& test) { callOffThread([&] { test.options->setSelectedControllers({0}, {}); }); }},
            {"GearOptions_resync",
             [](Test& test) {
                 callOffThread([&] { QMetaObject::invokeMethod(test.options.get(), "resync", Qt::DirectConnection); });
             }},
        };
    }

  protected:
    void SetUp() override
    {
        KESTRO_DEATH_TEST_NEEDS_ASSERTS(kQtAssertsKept);
        addInternal(0);
        addInternal(1);
        make();
        settle();
        devices = makeTestDeviceManager(deviceConnections, clocks);
        settingsTable = std::make_unique<OutputDeviceSettingsTableModel>(nullptr, devices.get());
    }

    ChildTempFolder childTemp;
    ConnectionManager deviceConnections;
    DeviceClockSync clocks;
    std::unique_ptr<SoundDeviceManager> devices;
    std::unique_ptr<OutputDeviceSettingsTableModel> settingsTable;
};

TEST_P(GuiThreadGuardDeathTest, CallFromAnotherThreadStops)
{
    std::string operation = GetParam().operation;
    operation.replace(operation.find('_'), 1, "::");
    // The critical line a build without assertions writes comes first.
    EXPECT_DEATH(GetParam().call(*this),
                 AllOf(HasSubstr(operation + ": called off the GUI thread\n"),
                       HasSubstr("ASSERT failure in " + operation + ": \"called off the GUI thread\"")));
}

INSTANTIATE_TEST_SUITE_P(Guards, GuiThreadGuardDeathTest, ::testing::ValuesIn(GuiThreadGuardDeathTest::cases()),
                         guardCaseName<GuiThreadGuardDeathTest>);

} // namespace
} // namespace kestro::test
