#pragma once

// The world of the controller-choice tests: the options of the first deck (or of another section) over a fake device
// list, with the configured defaults and the saved choices cleared in the binary's temporary settings before and
// after each test.

#include "FakeDeviceListModel.h"
#include "engine/ConnectionManager.h"
#include "workspace/GearOptions.h"
#include "workspace/SourceGearRegistry.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestro::test
{

class ControllerChoiceFixture : public ::testing::Test
{
  protected:
    using Row = FakeDeviceListModel::Row;

    ControllerChoiceFixture() { clearSettings(); }
    ~ControllerChoiceFixture() override
    {
        options.reset();
        clearSettings();
    }

    static void clearSettings()
    {
        QSettings settings;
        for (const char* group : {"appconfiguration", "GearTypePlayer_0", "GearTypeMixer_0", "GearTypeBrowser_0",
                                  "GearTypeEffects_0", "GearTypeDummy_0"})
            settings.remove(QString::fromLatin1(group));
    }
    // "appconfiguration/default_control_0", "_1", ... in order.
    static void setDefaults(const QStringList& texts)
    {
        QSettings settings;
        settings.remove(QStringLiteral("appconfiguration"));
        for (qsizetype i = 0; i < texts.size(); ++i)
            settings.setValue(QStringLiteral("appconfiguration/default_control_") + QString::number(i), texts[i]);
    }
    // The saved choice of the first deck as an earlier run left it: (name, selected) per entry, indices in order.
    static void setSaved(const std::vector<std::pair<QString, bool>>& entries)
    {
        QSettings settings;
        settings.remove(QStringLiteral("GearTypePlayer_0"));
        settings.beginGroup(QStringLiteral("GearTypePlayer_0/GearTypePlayer_0_controller"));
        for (size_t i = 0; i < entries.size(); ++i) {
            const QString n = QString::number(i);
            settings.setValue(QStringLiteral("device_index_") + n, static_cast<int>(i));
            settings.setValue(QStringLiteral("device_name_") + n, entries[i].first);
            settings.setValue(QStringLiteral("device_selected_") + n, entries[i].second);
        }
    }

    // New options (the previous ones saved and gone) over a fake list with these rows.
    GearOptions& make(const std::vector<Row>& rows, int section = 1, int typeIndex = 0)
    {
        options.reset();
        model = nullptr;
        options = std::make_unique<GearOptions>(
            learnStateCallback, learningStatusCallback, gearCallback, QStringLiteral("GearTypePlayer_0"), nullptr,
            section, typeIndex, QStringLiteral("{00000000-0000-0000-0000-000000000001}"), &manager, &registry,
            [this, rows](MidilearnStateCallbackIf* learnState, os::mapping::ActionCallbackIf* actions,
                         os::mapping::LearningStatusCallbackIf* learningStatus, int madeSection, int madeIndex) {
                madeWith = {learnState, actions, learningStatus, madeSection, madeIndex};
                model = new FakeDeviceListModel(rows, &journal);
                return model;
            });
        return *options;
    }
    // The gear goes away: its options save the choice.
    void endRun()
    {
        options.reset();
        model = nullptr;
    }

    // A list as one text, "A|B", that a failed comparison prints readably.
    static std::string joined(const QStringList& list) { return list.join(QLatin1Char('|')).toStdString(); }
    [[nodiscard]] std::string selection() const { return joined(model->selectedNames()); }

    // Runs the queued calls.
    static void settle()
    {
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
    }

    // What the options give the maker of their device list.
    struct MakerArguments
    {
        MidilearnStateCallbackIf* learnState = nullptr;
        os::mapping::ActionCallbackIf* actions = nullptr;
        os::mapping::LearningStatusCallbackIf* learningStatus = nullptr;
        int section = -1;
        int typeIndex = -1;
    };

    // The gear's callbacks given to the next options made (null: options without a gear).
    MidilearnStateCallbackIf* learnStateCallback = nullptr;
    os::mapping::LearningStatusCallbackIf* learningStatusCallback = nullptr;
    os::mapping::ActionCallbackIf* gearCallback = nullptr;

    MakerArguments madeWith;
    ConnectionManager manager;
    SourceGearRegistry registry;
    std::unique_ptr<GearOptions> options;
    FakeDeviceListModel* model = nullptr; // owned by the options
    QStringList journal;
};

} // namespace kestro::test
