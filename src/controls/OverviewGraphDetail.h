#pragma once

#include "controls/OverviewGraph.h"

#include <algorithm>

// Constants and helpers shared by the overview graph's model and layout files.
namespace sw::application
{
namespace overview_detail
{
constexpr int kRow = 50;
constexpr int kBoxHeight = 36;
constexpr int kChannelStep = 36;

inline bool contains(const std::vector<int>& list, int value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

inline QString toQString(const String& text)
{
    return QString::fromUtf8(text.c_str());
}

inline std::vector<OverviewChannelPoint> channelPoints(const std::vector<int>& channels, int x, int y)
{
    std::vector<OverviewChannelPoint> points;
    points.reserve(channels.size());
    for (int channel : channels)
        points.push_back({channel, QPoint(x, y + kChannelStep * channel)});
    return points;
}
} // namespace overview_detail

} // namespace sw::application
