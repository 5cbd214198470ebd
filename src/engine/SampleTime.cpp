#include "engine/SampleTime.h"

#include <cmath>
#include <limits>

namespace
{

// Truncates toward zero into int32, clipped to its range (counts near the int64 limit hold more days than that).
int32_t toInt32(double value) noexcept
{
    constexpr double high = std::numeric_limits<int32_t>::max();
    constexpr double low = std::numeric_limits<int32_t>::min();
    if (value >= high)
        return std::numeric_limits<int32_t>::max();
    if (value <= low)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The parts of a count: each step removes the whole units of the one before.
struct Split
{
    double days, hours, minutes, seconds, milliseconds;
};

Split split(double count, double rate) noexcept
{
    Split parts{};
    const double s = std::trunc(count);
    parts.days = std::trunc(s / (rate * 86400.0));
    const double s1 = std::trunc(s - parts.days * rate * 86400.0);
    parts.hours = std::trunc(s1 / (rate * 3600.0));
    const double s2 = std::trunc(s1 - parts.hours * rate * 3600.0);
    parts.minutes = std::trunc(s2 / (rate * 60.0));
    const double s3 = std::trunc(s2 - parts.minutes * rate * 60.0);
    parts.seconds = std::trunc(s3 / rate);
    const double s4 = std::trunc(s3 - parts.seconds * rate);
    parts.milliseconds = std::trunc(s4 / (rate / 1000.0));
    return parts;
}

} // namespace

int32_t SampleTime::days() const noexcept
{
    return toInt32(split(countM, rateM).days);
}

int32_t SampleTime::hours() const noexcept
{
    return toInt32(split(countM, rateM).hours);
}

int32_t SampleTime::minutes() const noexcept
{
    return toInt32(split(countM, rateM).minutes);
}

int32_t SampleTime::seconds() const noexcept
{
    return toInt32(split(countM, rateM).seconds);
}

int32_t SampleTime::milliseconds() const noexcept
{
    return toInt32(split(countM, rateM).milliseconds);
}
