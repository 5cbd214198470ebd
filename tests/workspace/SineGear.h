#pragma once

// A deck-like gear for the output window tests and demos: one sine source registered with a connection manager of
// the caller's, and real gear options over that manager, so that the gear window's output, controller and options
// windows drive real routing.

#include "engine/ConnectionManager.h"
#include "engine/output/DeviceTestSupport.h"
#include "workspace/Gear.h"
#include "workspace/GearOptions.h"
#include "workspace/SourceGearRegistry.h"

namespace kestro::test
{

class SineGear : public Gear
{
  public:
    // The manager and the registry outlive the gear.
    SineGear(int typeIndex, GearFactory* factory, ConnectionManager* connections, SourceGearRegistry* gears)
        : Gear(typeIndex, factory)
        , connections_(connections)
        , gears_(gears)
    {}
    ~SineGear() override
    {
        // Off the gear first: setting the options reads the old ones.
        GearOptions* options = this->options();
        setOptions(nullptr);
        delete options;
        if (registered_)
            connections_->unregisterItem(&sine_);
    }

    [[nodiscard]] GearType gearType() const override { return GEARTYPE_PLAYER; }
    // Registers the source, then makes the options: the outputs listed by then are the ones the models show.
    void initialize() override
    {
        registered_ = connections_->registerItem(this, &sine_, true, true, "Player", kTimelineStage | kTopLevelNode,
                                                 2, 2);
        setOptions(new GearOptions(nullptr, nullptr, nullptr, settingsGroupName(), &sine_, 0, typeIndex(), uuid(),
                                   connections_, gears_));
    }
    void onMidiLearnButton(QString) override {}
    void onMidiLearnButtonCancel(QString) override {}
    void onMidiLearnButtonClear(QString) override {}

    [[nodiscard]] engine::DataReadAbs* source() { return &sine_; }

  private:
    ConnectionManager* connections_;
    SourceGearRegistry* gears_;
    engine::output::test::SineSource sine_{440.0, 0.25};
    bool registered_ = false;
};

} // namespace kestro::test
