#pragma once

namespace engine::timeline
{

// What a deck's tempo grid (BpmGrid) tells its timeline: the deck tempo's ratio to the grid's base tempo changed.
// Called on the thread that changed the tempo (GUI, controller, or a cache thread when a clip becomes ready), and once
// from the grid's constructor.
class TimelinePositioningNotificationIf
{
  public:
    virtual ~TimelinePositioningNotificationIf() = default;
    virtual void gridRatioChanged(double ratio) = 0;
};

} // namespace engine::timeline
