#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace platform::input
{

// Turns the raw motion events of several devices into one relative motion.
//
// Relative axes (a mouse) are summed as they come. Absolute axes (a tablet, a virtual machine's pointer) report
// positions: each device's consecutive values give the motion, and its first value only sets the start. Devices not
// described are taken as relative. Fractions are kept for the next take.
class RawMotionTranslator
{
  public:
    enum class AxisMode
    {
        Relative,
        Absolute,
    };

    // Describes a device's horizontal and vertical axes; forgets its last absolute position.
    void setDevice(int device, AxisMode x, AxisMode y);
    // Forgets every device's last absolute position (for example after the devices changed).
    void forgetPositions();
    // One raw event of a device; an axis absent from the event is empty.
    void add(int device, std::optional<double> x, std::optional<double> y);
    // The whole counts summed since the last take.
    void take(int32_t& dx, int32_t& dy);

  private:
    struct Axis
    {
        AxisMode mode = AxisMode::Relative;
        std::optional<double> last;
        double feed(double value);
    };
    struct Device
    {
        Axis x;
        Axis y;
    };

    std::map<int, Device> devices_;
    double sumX_ = 0.0;
    double sumY_ = 0.0;
};

} // namespace platform::input
