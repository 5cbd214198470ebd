#pragma once

// The workspace with a few gears of the test's own, each bound to a window on the window manager's scene, and
// engine nodes standing for their sources: what the channel models list.

#include "support/WorkspaceFixture.h"
#include "workspace/Gear.h"
#include "workspace/GearWindow.h"
#include "workspace/OutputModelTestSupport.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace kestro::test
{

class ChannelGear : public Gear
{
  public:
    explicit ChannelGear(int typeIndex)
        : Gear(typeIndex, nullptr)
    {}
    [[nodiscard]] GearType gearType() const override { return GEARTYPE_PLAYER; }
    void onMidiLearnButton(QString) override {}
    void onMidiLearnButtonCancel(QString) override {}
    void onMidiLearnButtonClear(QString) override {}
};

class ChannelGearWindow : public GearWindow
{
  public:
    static inline const QUrl kContentUrl{QStringLiteral("qrc:/mixertest/FakeGearContent.qml")};

    ChannelGearWindow(WindowManager* manager, const QColor& colour)
        : GearWindow(manager, kContentUrl, colour)
    {}
    [[nodiscard]] GearType gearType() const override { return GEARTYPE_PLAYER; }
    void changeComponentValue(const QString&, const QVariant&) override {}
};

class ChannelModelTest : public WorkspaceTest
{
  protected:
    struct Channel
    {
        QPointer<ChannelGear> gear;
        QPointer<ChannelGearWindow> window;
        std::unique_ptr<SilentNode> node;
    };

    void TearDown() override
    {
        dropChannels();
        WorkspaceTest::TearDown();
    }

    // Deletes the gears (each leaving its window first), then the windows.
    void dropChannels()
    {
        for (Channel& channel : channels) {
            if (channel.window != nullptr)
                channel.window->setGear(nullptr);
            delete channel.gear.data();
        }
        for (Channel& channel : channels)
            delete channel.window.data();
        channels.clear();
    }

    // A gear named `name` whose window has `colour` and is one of the window manager's windows.
    Channel& addChannel(const QString& name, const QColor& colour)
    {
        Channel& channel = channels.emplace_back();
        channel.gear = new ChannelGear(static_cast<int>(channels.size()) - 1);
        channel.gear->setName(name);
        channel.window = new ChannelGearWindow(&manager(), colour);
        channel.gear->setWindow(channel.window);
        channel.window->setGear(channel.gear);
        manager().addGearWindow(channel.window, false);
        channel.node = std::make_unique<SilentNode>();
        return channel;
    }

    std::vector<Channel> channels;
};

} // namespace kestro::test
