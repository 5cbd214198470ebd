#pragma once

// The world of the gear options tests: a connection manager of the test's own with two sound devices ("ALSA:
// Speakers", "JACK: USB Speakers"), internal outputs owned by test gears in the test's own registry (an effects node
// mixes the inputs it disables, as an effects unit does), a deck source, and "appconfiguration" cleared in the
// binary's temporary settings.

#include "OutputModelTestSupport.h"
#include "TestGear.h"
#include "engine/ConnectionManager.h"
#include "workspace/GearOptions.h"
#include "workspace/OutputExternalListModel.h"
#include "workspace/OutputInternalListModel.h"
#include "workspace/SourceGearRegistry.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace kestro::test
{

// An internal output that mixes its disabled inputs itself (the consumer count keeps them).
class MixingNode : public SilentNode
{
  public:
    [[nodiscard]] bool readsDisabledInputs() const noexcept override { return true; }
};

class GearOptionsFixture : public ::testing::Test
{
  protected:
    static constexpr size_t kInternal = 4; // "Mixer", "Effects 1", "Effects 2", "Effects 3"

    GearOptionsFixture()
    {
        clearDefaults();
        addDevice(speakers, "ALSA: Speakers", kOutputDevice | kTopLevelNode, 2);
        addDevice(usb, "JACK: USB Speakers", kOutputDevice, 8);
        manager.registerItem(&deckGear, &deck, true, true, "Player", kTimelineStage | kTopLevelNode, 2, 2);
        manager.registerItem(&deckGear, &aux, false, true, "Aux", kBuiltInStage, 0, 2);
    }
    ~GearOptionsFixture() override
    {
        options.reset();
        for (SilentNode* node : registered)
            manager.unregisterItem(node);
        manager.unregisterItem(&deck);
        manager.unregisterItem(&aux);
        clearDefaults();
    }

    static void clearDefaults()
    {
        QSettings settings;
        settings.remove(QStringLiteral("appconfiguration"));
    }
    static void setDefault(int i, const QString& value)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("appconfiguration/default_audio_") + QString::number(i), value);
    }

    // `name` in UTF-8.
    void addDevice(SilentNode& node, const char* name, int flags, int channels)
    {
        manager.registerItem(this, &node, true, false, String::fromUtf8(name, std::strlen(name)), flags, channels, 0);
        registered.push_back(&node);
    }
    // Registers internal output i (0 the mixer, then the effects units), owned by its gear.
    void addInternal(size_t i)
    {
        registry[&internal[i]] = &internalGears[i];
        manager.registerItem(&internalGears[i], &internal[i], true, true, internalNames[i],
                             kInternalOutput | kTopLevelNode, 2, 2);
        registered.push_back(&internal[i]);
    }
    void removeInternal(size_t i)
    {
        manager.unregisterItem(&internal[i]);
        registry.erase(&internal[i]);
    }

    GearOptions& make(engine::DataReadAbs* first)
    {
        options = std::make_unique<GearOptions>(nullptr, nullptr, nullptr, QStringLiteral("GearTypePlayer_0"), first, 1,
                                                0, deckGear.uuid(), &manager, &registry);
        return *options;
    }
    GearOptions& make() { return make(&deck); }

    // Lets the queued model and resynchronisation calls run.
    static void settle()
    {
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
    }

    OutputExternalListModel& external() { return *options->outputExternalListModel(); }
    OutputInternalListModel& internalModel() { return *options->outputInternalListModel(); }
    [[nodiscard]] bool externalSelected(int row, int column) { return external().isOutputSelected(row, column); }
    [[nodiscard]] bool internalSelected(int row, int column) { return internalModel().isOutputSelected(row, column); }

    // The destination channels of every connection from `source` to `target` in the manager.
    std::vector<std::vector<int>> routes(engine::DataReadAbs* source, const engine::DataReadAbs* target)
    {
        ConnectionItem item;
        std::vector<std::vector<int>> found;
        if (!manager.copyItem(source, item))
            return found;
        for (const ItemConnection& connection : item.outputs) {
            if (connection.node == target)
                found.push_back(connection.destinationChannels);
        }
        return found;
    }
    // The nodes `source` feeds, in connection order.
    std::vector<const engine::DataReadAbs*> targets(engine::DataReadAbs* source)
    {
        ConnectionItem item;
        std::vector<const engine::DataReadAbs*> found;
        if (manager.copyItem(source, item)) {
            for (const ItemConnection& connection : item.outputs)
                found.push_back(connection.node);
        }
        return found;
    }

    ConnectionManager manager;
    SourceGearRegistry registry;
    TestGear deckGear{GEARTYPE_PLAYER, 0, nullptr};
    SilentNode deck;
    SilentNode aux;
    SilentNode speakers;
    SilentNode usb;
    std::array<MixingNode, kInternal> internal;
    std::array<TestGear, kInternal> internalGears{
        TestGear{GEARTYPE_MIXER, 0, nullptr}, TestGear{GEARTYPE_EFFECTS, 0, nullptr},
        TestGear{GEARTYPE_EFFECTS, 1, nullptr}, TestGear{GEARTYPE_EFFECTS, 2, nullptr}};
    const std::array<const char*, kInternal> internalNames{"Mixer", "Effects 1", "Effects 2", "Effects 3"};
    std::vector<SilentNode*> registered;
    std::unique_ptr<GearOptions> options;
};

} // namespace kestro::test
