#include "controllers/mapping/RunningLightAnimation.h"

#include <climits>
#include <cmath>

namespace os::mapping
{

RunningLightAnimation::RunningLightAnimation(LightMessageIf* targetP, const MapLight& lightP,
                                             const ValueAnimation& animationP)
    : animation_(animationP)
    , light_(lightP)
    , target_(targetP)
    , duration_(animationP.duration())
{}

bool RunningLightAnimation::playsOn(LightMessageIf* otherTarget, const MidiLayeredMessage& out) const
{
    return target_ == otherTarget && sameControl(light_.outMessage, out);
}

void RunningLightAnimation::replace(const MapLight& lightP, const ValueAnimation& animationP)
{
    light_ = lightP;
    animation_ = animationP;
    duration_ = animation_.duration();
    // Fewer keys than before: the walk goes on from the last one (and wraps to the first at once).
    if (!animation_.keys.empty() && keyIndex_ >= animation_.keys.size())
        keyIndex_ = animation_.keys.size() - 1;
    // A new non-looping animation plays to its own last key.
    finished_ = false;
}

size_t RunningLightAnimation::keyAt(double elapsed) const
{
    size_t found = 0;
    bool any = false;
    for (size_t i = 0; i < animation_.keys.size(); ++i) {
        const int time = animation_.keys[i].time;
        if (time <= elapsed && (!any || time >= animation_.keys[found].time)) {
            found = i;
            any = true;
        }
    }
    return found;
}

void RunningLightAnimation::step(double elapsed, std::vector<int>& toSend)
{
    const size_t count = animation_.keys.size();
    if (count == 0 || finished_)
        return;
    const size_t target = keyAt(elapsed);
    // The first step sends the key its clock stands at, at once: the first key on a new clock (a one-key animation
    // has no other), the current one when it joins a running clock of its duration.
    if (!started_) {
        started_ = true;
        keyIndex_ = target;
        visit(keyIndex_, elapsed, toSend);
    }
    // Past the target (the period began again): on to the last key and round to the first.
    while (!finished_ && target < keyIndex_) {
        keyIndex_ = keyIndex_ + 1 == count ? 0 : keyIndex_ + 1;
        visit(keyIndex_, elapsed, toSend);
    }
    while (!finished_ && keyIndex_ < target) {
        ++keyIndex_;
        visit(keyIndex_, elapsed, toSend);
    }
}

void RunningLightAnimation::visit(size_t index, double elapsed, std::vector<int>& toSend)
{
    const int value = keyValue(animation_.keys, index, elapsed);
    if (value != lastValue_) {
        toSend.push_back(value);
        lastValue_ = value;
    }
    // A non-looping animation ends with its last key, whenever the walk reaches it.
    if (animation_.loop == 0 && index + 1 == animation_.keys.size())
        finished_ = true;
}

int RunningLightAnimation::keyValue(const std::vector<AnimationKey>& keys, size_t index, double elapsed)
{
    const AnimationKey& key = keys[index];
    if (key.eval != 1)
        return key.value;
    const AnimationKey& next = keys[index + 1 == keys.size() ? 0 : index + 1];
    const double span = std::abs(static_cast<double>(next.time) - key.time);
    if (span == 0.0)
        return key.value;
    const double moved =
        std::trunc((elapsed - key.time) / span * (static_cast<double>(next.value) - static_cast<double>(key.value)));
    const double value = static_cast<double>(key.value) + moved;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

MidiLayeredActionMessage RunningLightAnimation::messageWith(int value) const
{
    MidiLayeredActionMessage message = light_.outMessage;
    message.value = value;
    return message;
}

} // namespace os::mapping
